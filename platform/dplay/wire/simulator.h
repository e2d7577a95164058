// The loss and delay simulator: decides what becomes of each datagram this process
// receives, and holds the delayed ones until they are due.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/dplay/settings.h"

namespace dplay {

struct HeldDatagram {
  uint32_t host = 0;  // source address as ENet keeps it
  uint16_t port = 0;
  std::vector<uint8_t> bytes;
};

class Simulator {
 public:
  enum class Fate { Pass, Drop, Held };
  explicit Simulator(uint64_t seed);
  Fate admit(const SimulatorSettings& s, uint32_t host, uint16_t port, const uint8_t* data,
             size_t size, uint64_t nowMs);
  // The earliest held datagram if it is due.
  bool takeDue(uint64_t nowMs, HeldDatagram* out);
  size_t dueCount(uint64_t nowMs) const;
  size_t held() const { return held_.size(); }

 private:
  uint32_t next();
  uint64_t state_;
  std::multimap<uint64_t, HeldDatagram> held_;
};

}  // namespace dplay

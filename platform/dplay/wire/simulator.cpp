/*
 * Decides whether a datagram passes, is lost or waits in a map sorted by due time. admit files the
 * delayed ones, and takeDue hands back one per call, so a caller repeats it until it returns
 * false. Both need times from the same clock.
 */
#include "platform/dplay/wire/simulator.h"

namespace dplay {
namespace {
constexpr size_t kMaxHeld = 4096;
}

// A zero state would stay zero through every shift and xor, so seed 0 is replaced.
Simulator::Simulator(uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}

uint32_t Simulator::next() {
  // xorshift64*: plenty for deciding which datagrams a test loses.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return uint32_t((state_ * 0x2545F4914F6CDD1Dull) >> 32);
}

Simulator::Fate Simulator::admit(const SimulatorSettings& s, uint32_t host, uint16_t port,
                                 const uint8_t* data, size_t size, uint64_t nowMs) {
  if (s.blocks(port)) return Fate::Drop;
  if (s.lossPercent && next() % 100 < s.lossPercent) return Fate::Drop;
  if (!s.delayMs && !s.jitterMs) return Fate::Pass;
  if (held_.size() >= kMaxHeld) return Fate::Drop;
  uint64_t due = nowMs + s.delayMs;
  // The + 1 includes the upper end: delay 50 and jitter 20 give 50 to 70 ms, so datagrams can
  // overtake each other.
  if (s.jitterMs) due += next() % (s.jitterMs + 1);
  HeldDatagram d;
  d.host = host;
  d.port = port;
  d.bytes.assign(data, data + size);
  held_.emplace(due, std::move(d));
  return Fate::Held;
}

bool Simulator::takeDue(uint64_t nowMs, HeldDatagram* out) {
  if (held_.empty() || held_.begin()->first > nowMs) return false;
  *out = std::move(held_.begin()->second);
  held_.erase(held_.begin());
  return true;
}

size_t Simulator::dueCount(uint64_t nowMs) const {
  size_t n = 0;
  for (auto it = held_.begin(); it != held_.end() && it->first <= nowMs; ++it) ++n;
  return n;
}

}  // namespace dplay

// Rules shared by the session object's files for ids and counters taken on another
// machine's word.
#pragma once

#include <cstdint>

#include "platform/dplay/dplay.h"

namespace dplay {

// Counters move up by at most this much on another machine's word, and never reach
// kIdCeiling: ids 0 and 0xFFFFFFFF are never given out.
constexpr uint32_t kMaxIdStep = 4096;
constexpr uint32_t kIdCeiling = 0x7FFFFFFF;
// Player requests kept for a host that is not host yet, or is taking over.
constexpr size_t kMaxDeferredCreates = 256;

inline bool usableId(uint32_t id) { return id != 0 && id < kIdCeiling; }

inline void raiseCounter(DPID& counter, uint32_t seen) {
  if (seen > counter && seen - counter <= kMaxIdStep && seen <= kIdCeiling) counter = seen;
}

}  // namespace dplay

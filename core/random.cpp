#include "core/random.h"

namespace {
uint32_t g_state = 1;

int nextRandom() {
  g_state = g_state * 214013u + 2531011u;
  return int((g_state >> 16) & 0x7fff);
}
}  // namespace

void seedRandom(uint32_t seed) { g_state = seed; }

int randomRange(int lo, int hi) {
  const int r = nextRandom();
  // An empty or inverted range has no value to give; lo keeps callers in bounds.
  if (hi <= lo) return lo;
  // The width in 64 bits: hi - lo overflows an int for wide ranges.
  return int(lo + int64_t(r) % (int64_t(hi) - lo));
}

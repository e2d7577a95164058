// The game's random numbers: a 32-bit linear congruential generator yielding 0..32767.
#pragma once

#include <cstdint>

// lo + (r mod (hi - lo)) for the generator's next value r; lies in lo..hi - 1.
int randomRange(int lo, int hi);
// Sets the generator's state (GetTickCount at every game start).
void seedRandom(uint32_t seed);

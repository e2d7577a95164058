// The test program only: one line "CurrentControls 0xNN" on stderr whenever the controls
// the game reads from the keyboard change. It sees only the reads the game makes anyway:
// one a frame in play, which it counts for the state dump.
#pragma once

#include <cstdint>

void TraceControls(uint32_t controls);

// The keyboard reads so far: the frames played.
uint32_t FramesRead();

// Frames shown no faster than the display refreshes. A renderer that waits for vertical
// sync sets the pace itself; one that cannot (a software renderer, a virtual X server)
// would show frames back to back and spin a core, so every present to a window waits
// here until nearly one refresh period has passed since the previous one returned.
#pragma once

#include "platform/win/types.h"

namespace ddraw_impl {

// Waits, if need be, before a present to the window; call NotePresented after it. Does
// nothing for a window that has no SDL window (the tests' windows).
void PacePresent(HWND window);
void NotePresented();

// The least time between two presents, in microseconds, for a display of `refreshHz`
// (60 Hz when unknown or beyond belief): a little under one period, so that a renderer
// that waits for vertical sync still meets every refresh.
long long PacingFloorMicros(int refreshHz);

}  // namespace ddraw_impl

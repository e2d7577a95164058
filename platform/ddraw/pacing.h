// Frames shown no faster than the display refreshes. A renderer that waits for vertical
// sync paces the presents itself; for one that cannot (a software renderer, a virtual X
// server) the wait happens here, so that play does not spin a core.
#pragma once

#include "platform/win/types.h"

namespace ddraw_impl {

// Waits, if need be, until one refresh period has passed since the last paced present to
// the window. Does nothing for a window whose renderer waits for vertical sync, or that
// has no SDL window (the tests' windows).
void PacePresent(HWND window);

// The period to pace to, in microseconds: one refresh at `refreshHz`, or at 60 Hz when
// the rate is unknown (0 or less) or beyond belief.
long long PacingPeriodMicros(int refreshHz);

}  // namespace ddraw_impl

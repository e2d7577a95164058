// Frames shown at the display's rate. A renderer that waits for vertical sync sets the pace
// itself; one that cannot (a software renderer, a virtual X server) would show frames back
// to back and spin a core. So after every present to a window the caller waits for the
// next frame's turn on a fixed schedule, one refresh period apart. The wait comes after the
// present, never between the frame's keyboard read and its present, so what the keyboard
// gave reaches the screen in the same frame.
#pragma once

#include "platform/win/types.h"

namespace ddraw_impl {

// Waits, after a present to the window, until the next frame's turn. Does nothing for a
// window that has no SDL window (the tests' windows) unless a test has set the clock: then
// such a window is paced at 60 Hz.
void PaceAfterPresent(HWND window);

// The clock the schedule reads and sleeps on, in microseconds; tests substitute a fake.
class PacingClock {
 public:
  virtual ~PacingClock() = default;
  virtual long long NowMicros() = 0;
  virtual void SleepUntilMicros(long long when) = 0;
};
// Null puts the steady clock back. Either way the schedule starts afresh.
void SetPacingClock(PacingClock* clock);

// One refresh period, in microseconds, of a display of `refreshHz` (60 Hz when the rate is
// unknown or beyond belief).
long long RefreshPeriodMicros(int refreshHz);

// The schedule's step after a present that returned at the clock's now: the next frame
// begins one period after this one began; a frame that ended later than that begins the
// next at once and the schedule keeps its times, so that the rate stays the display's; a
// frame a whole period or more late starts the schedule afresh from now. Sleeps until then.
void WaitForNextFrame(int refreshHz);

}  // namespace ddraw_impl

#include "platform/ddraw/pacing.h"

#include <SDL.h>

#include <chrono>
#include <thread>

#include "platform/win/native.h"

namespace ddraw_impl {
namespace {

constexpr int kDefaultHz = 60;
constexpr int kLowestHz = 20;
constexpr int kHighestHz = 1000;

class SteadyClock : public PacingClock {
 public:
  long long NowMicros() override {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void SleepUntilMicros(long long when) override {
    using namespace std::chrono;
    std::this_thread::sleep_until(steady_clock::time_point(microseconds(when)));
  }
};

SteadyClock g_steady;
PacingClock* g_clock = &g_steady;
bool g_scheduled = false;      // a frame has begun on the schedule
long long g_frameStart = 0;    // when the current frame's turn began

int RefreshRate(SDL_Window* window) {
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return mode.refresh_rate;
}

}  // namespace

long long RefreshPeriodMicros(int refreshHz) {
  if (refreshHz < kLowestHz || refreshHz > kHighestHz) refreshHz = kDefaultHz;
  return 1000000LL / refreshHz;
}

void SetPacingClock(PacingClock* clock) {
  g_clock = clock ? clock : &g_steady;
  g_scheduled = false;
}

void WaitForNextFrame(int refreshHz) {
  const long long period = RefreshPeriodMicros(refreshHz);
  const long long now = g_clock->NowMicros();
  const long long next = g_frameStart + period;
  if (!g_scheduled || now >= next + period) {
    // The first frame, or one late by a whole period or more (a stall, a dialog, a title
    // screen between games): the schedule starts afresh rather than run frames back to back.
    g_scheduled = true;
    g_frameStart = now;
    return;
  }
  g_frameStart = next;
  if (now < next) g_clock->SleepUntilMicros(next);
}

void PaceAfterPresent(HWND window) {
  SDL_Window* native = platform::NativeWindowOf(window);
  if (native)
    WaitForNextFrame(RefreshRate(native));
  else if (g_clock != &g_steady)
    WaitForNextFrame(kDefaultHz);
}

}  // namespace ddraw_impl

#include "platform/ddraw/pacing.h"

#include <SDL.h>

#include <chrono>
#include <thread>

#include "platform/win/native.h"

namespace ddraw_impl {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDefaultHz = 60;
constexpr int kHighestHz = 1000;

Clock::time_point g_nextPresent{};

// 0 when the window's renderer waits for vertical sync itself, else the display's rate.
int RateToPace(SDL_Window* window) {
  SDL_Renderer* renderer = SDL_GetRenderer(window);
  if (!renderer) return 0;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC))
    return 0;
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return -1;
  return mode.refresh_rate > 0 ? mode.refresh_rate : -1;
}

}  // namespace

long long PacingPeriodMicros(int refreshHz) {
  if (refreshHz <= 0 || refreshHz > kHighestHz) refreshHz = kDefaultHz;
  return 1000000LL / refreshHz;
}

void PacePresent(HWND window) {
  SDL_Window* native = platform::NativeWindowOf(window);
  if (!native) return;
  const int rate = RateToPace(native);
  if (rate == 0) return;
  const auto period = std::chrono::microseconds(PacingPeriodMicros(rate));
  const Clock::time_point now = Clock::now();
  if (now < g_nextPresent) {
    std::this_thread::sleep_until(g_nextPresent);
    g_nextPresent += period;
  } else {
    // Late (or the first frame): start the cadence again from now, without a burst.
    g_nextPresent = now + period;
  }
}

}  // namespace ddraw_impl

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
constexpr long long kLeastSlackMicros = 1000;

Clock::time_point g_lastPresent{};
bool g_paced = false;

int RefreshRate(SDL_Window* window) {
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return mode.refresh_rate;
}

}  // namespace

long long PacingFloorMicros(int refreshHz) {
  if (refreshHz <= 0 || refreshHz > kHighestHz) refreshHz = kDefaultHz;
  const long long period = 1000000LL / refreshHz;
  // The slack keeps a vertical-sync wait from being missed by a late wake-up.
  long long slack = period / 8;
  if (slack < kLeastSlackMicros) slack = kLeastSlackMicros;
  return period > slack ? period - slack : 0;
}

void PacePresent(HWND window) {
  SDL_Window* native = platform::NativeWindowOf(window);
  g_paced = native != nullptr;
  if (!g_paced) return;
  const auto due = g_lastPresent + std::chrono::microseconds(PacingFloorMicros(RefreshRate(native)));
  if (Clock::now() < due) std::this_thread::sleep_until(due);
}

void NotePresented() {
  if (g_paced) g_lastPresent = Clock::now();
}

}  // namespace ddraw_impl

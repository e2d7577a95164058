// Test hooks of the window layer: windows without SDL, injected input and focus, and what
// the program showed. Only tests include this.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace platform::testing {

// Replaces SDL with a backend that keeps windows in memory only. The screen is
// screenW x screenH with the given work area. Frees every window and class first.
void UseHeadlessWindows(int screenW = 1024, int screenH = 768, RECT workArea = {0, 0, 1024, 768});
// Frees every window, class and pending message of this thread (between tests).
void ResetWindows();

// Input as the system would deliver it to the window with the keyboard focus: the key
// down, the character a letter, digit or Space key types, the key up.
void PressKey(int vk, bool alt = false, bool shift = false);
// Text typed into the window with the keyboard focus: one WM_CHAR per character.
void TypeText(const std::string& utf8);
// A controller button (VK_GAMEPAD_*) pressed and let go.
void PressPadButton(int vk);
// Whether F11 made the native window fullscreen.
bool Fullscreen(HWND top);
// The system gives or takes the keyboard focus of a top-level window.
void SystemFocus(HWND top, bool focused);
// The player clicks a window's close box.
void ClickCloseBox(HWND top);
// The player resizes the client area.
void ResizeClient(HWND top, int width, int height);

// timeGetTime returns `now` until ReleaseTime; the other clocks run on.
void HoldTime(DWORD now);
void ReleaseTime();

// Whether timer `id` of the window is running.
bool HasTimer(HWND hwnd, uintptr_t id);

// The last picture shown in a window, with the rectangles it was shown with.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  RECT src{}, dst{};
  int presents = 0;
};
const Picture* LastPicture(HWND top);

// Called once each modal box or dialog is up; by default Enter is pressed in it.
void SetModalHook(std::function<void(HWND dialog)> hook);
struct ShownBox {
  std::string caption;
  std::string text;  // message boxes: the text
  HWND owner = nullptr;
  std::vector<std::string> controlTexts;  // dialogs: their controls' texts in order
};
// Every modal box and dialog shown since the last ResetWindows, oldest first.
const std::vector<ShownBox>& ShownBoxes();

}  // namespace platform::testing

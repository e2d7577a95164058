// Inside the window layer: the backend that turns windows into SDL windows (or into
// nothing, for tests), and the keyboard state it reports. Only platform/ includes this.
#pragma once

#include <memory>
#include <string>

#include "platform/win/types.h"

struct SDL_Window;

namespace platform {

// Every method is called on the main thread, except wake().
class Backend {
 public:
  virtual ~Backend() = default;
  // Whether windows can be shown; prints one line on stderr the first time it fails.
  virtual bool available() = 0;
  // Makes and frees the native window of a top-level window; false when it cannot be made.
  virtual bool createNative(HWND hwnd) = 0;
  virtual void destroyNative(HWND hwnd) = 0;
  // Applies style, text, icon, visibility, size and position of a top-level window.
  virtual void syncNative(HWND hwnd) = 0;
  // Raises the window and asks the system for its keyboard focus.
  virtual void focusNative(HWND hwnd) = 0;
  // Shows a picture in the client area (see PresentToWindow); false when it cannot.
  virtual bool present(HWND hwnd, const uint32_t* pixels, int width, int height, int pitch,
                       const RECT& src, const RECT& dst) = 0;
  // Draws the window again: its last picture and any open dialogs over it.
  virtual void redraw(HWND hwnd) = 0;
  // Turns waiting native events into messages; waits up to `ms` for one.
  virtual void pump(DWORD ms) = 0;
  // From any thread: ends a wait in pump().
  virtual void wake() = 0;
  // The whole screen, and the part of it that windows may use.
  virtual RECT screen() = 0;
  virtual RECT workArea() = 0;
  // Whether the system's keyboard focus is in this top-level window.
  virtual bool hasSystemFocus(HWND hwnd) = 0;
  // The SDL window behind a top-level window; null when there is none.
  virtual SDL_Window* sdlWindow(HWND hwnd) = 0;
  // Dialog units: average character width and height of the dialog font, in pixels.
  virtual void baseUnits(int pointSize, int* x, int* y) = 0;
  // Width and height of one line of text in the dialog font.
  virtual void measure(const std::string& text, int pointSize, int* w, int* h) = 0;
  // The system clipboard's text ("" when it holds none).
  virtual std::string clipboardText() = 0;
  virtual void setClipboardText(const std::string& text) = 0;
  // Text input (and an input method) for an edit field at this rectangle of the host
  // window's client area; off when `on` is false.
  virtual void textInput(HWND host, bool on, const RECT& where) = 0;
  // What an input method is composing and has not yet given as text ("" when nothing).
  virtual std::string composition() = 0;
  // Borderless fullscreen on the window's display, the display mode unchanged; or windowed.
  virtual void setFullscreen(HWND hwnd, bool on) = 0;
  virtual bool fullscreen(HWND hwnd) = 0;
};

// The backend in use: SDL unless a test replaced it.
Backend& backend();
// Replaces the backend (tests); null restores SDL.
void SetBackend(std::unique_ptr<Backend> b);
std::unique_ptr<Backend> MakeSdlBackend();
// True when windows were asked for and the window system could not be opened.
bool WindowSystemMissing();

// The VK_ code of an SDL key; 0 for a key the layer does not name.
int VirtualKeyFromSdl(int sdlKeycode, int sdlScancode);
// The modifier keys held at the last key event, as the backends report them.
enum : int { kModShift = 1, kModCtrl = 2, kModAlt = 4 };
// With the modifiers of a key: the Alt held is AltGr, or the right Alt that may stand for it.
constexpr int kModAltGr = 8;
int HeldModifiers();
void SetHeldModifiers(int mods);

// Input as every backend delivers it (key_input.cpp). The window with the keyboard focus,
// or the active one, if it lives in the native window `top`; null otherwise.
HWND InputTarget(HWND top);
// A key of the native window `top` for `target`: F11 switches `top` between windowed and
// fullscreen and goes no further; any other key is posted as WM_(SYS)KEYDOWN or -UP.
void DeliverKey(HWND top, HWND target, int vk, bool down, bool repeat, int mods, int scancode);
// Text that the last key typed: WM_CHAR for each character, or WM_SYSCHAR, which no field
// takes, when that key was held with Alt (not AltGr, nor with Ctrl: Ctrl+Alt is AltGr).
void DeliverText(HWND target, const std::string& utf8);
// A controller button (VK_GAMEPAD_*) pressed or let go while the program has the focus.
// Start is Enter for the game window alone; the d-pad and A go to the focus in a dialog,
// which moves the focus and presses with them; nothing else reaches a window.
void DeliverPadButton(int vk, bool down);

}  // namespace platform

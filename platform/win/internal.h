// Inside the window layer: window objects, per-thread queues and the backend that turns
// them into SDL windows (or into nothing, for tests). Only platform/win includes this.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/dialog.h"
#include "platform/win/message.h"
#include "platform/win/system.h"
#include "platform/win/window.h"

struct SDL_Window;

namespace platform {

struct Dialog;
struct Icon;

// What the layer keeps for each window. Fields are touched only on the owner thread;
// the table of live windows is guarded by windowTableMutex().
struct WindowData {
  std::string className;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string text;
  HWND owner = nullptr;  // owner of a popup or dialog; parent of a control
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  DWORD threadId = 0;
  RECT frame = {0, 0, 0, 0};  // outer rectangle; screen coordinates (controls: parent client)
  bool visible = false;
  bool enabled = true;
  bool invalid = false;  // needs WM_PAINT
  bool destroying = false;
  int controlId = 0;
  int checked = 0;             // buttons: BST_CHECKED state of check boxes and radios
  Dialog* dialog = nullptr;    // for a dialog window: its state
  void* native = nullptr;      // backend data
  std::vector<HWND> children;  // controls, in template order
};

// Window metrics of our frames: the outer size a style adds around the client area.
struct FrameMetrics {
  int left, top, right, bottom;
};
FrameMetrics MetricsFor(DWORD style, DWORD exStyle);

// The live-window table (recursive: lookups may nest).
std::recursive_mutex& windowTableMutex();
WindowData* Lookup(HWND hwnd);                      // null for an unknown or freed window
std::vector<HWND> WindowsOfThread(DWORD threadId);  // top-level windows and their controls
RECT ClientRectOnScreen(HWND hwnd);

// Thread queues.
struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  std::function<void()> task;  // a call to run on the owner thread instead of a message
};

struct Timer {
  HWND hwnd;
  uintptr_t id;
  UINT period;
  TIMERPROC proc;
  DWORD due;
  bool pending;  // a WM_TIMER for it waits to be taken
};

struct ThreadQueue {
  DWORD threadId = 0;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<SentMessage*> incoming;  // cross-thread sends waiting to be handled here
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  int emptyPeeks = 0;
};

// Thread ids: a new thread is given its id before it starts.
DWORD NewThreadId();
void AdoptThreadId(DWORD id);
// The main thread runs the SDL windows; the program's entry (or the first thread to
// create a window) is it.
void SetMainThread();

ThreadQueue& CurrentQueue();
ThreadQueue* QueueOf(DWORD threadId);  // null when that thread has no queue
DWORD MainThreadId();
bool OnMainThread();
// Runs `task` on the main thread and waits for it (at once when already there).
void RunOnMainThread(const std::function<void()>& task);
// Appends a message to a thread's queue and wakes it.
void PostToThread(DWORD threadId, const MSG& msg);
// Handles cross-thread sends waiting for this thread.
void HandleIncomingSends();
// Waits until something arrives for this thread or `ms` pass (pumps SDL on the main thread).
void WaitForWork(DWORD ms);

// Activation and focus, as the system keeps them.
HWND ActiveWindow();
void SetActive(HWND hwnd);  // sends WM_ACTIVATE to the old and the new active window
void SetFocusWindow(HWND hwnd);
HWND FocusWindow();
HWND TopLevelOf(HWND hwnd);
// The innermost open modal dialog owned (directly or not) by a top-level window.
HWND TopDialogOf(HWND topLevel);

// Creation of child controls inside a dialog.
HWND CreateControl(HWND dialog, const std::string& className, const std::string& text, DWORD style,
                   DWORD exStyle, const RECT& rect, int id);
// Enters a new window into the table of live windows.
void RegisterWindow(HWND hwnd);
void FreeWindow(HWND hwnd);
// Frees every window and class (tests).
void ResetWindowTables();

// Icons loaded from group-icon resources: images by size, 0xAARRGGBB rows top to bottom.
struct IconImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
struct Icon {
  std::vector<IconImage> images;
  const IconImage* best(int size) const;
};
Icon* IconOf(HICON icon);
// Parses a whole .ico file; null when damaged.
HICON ParseIcon(const uint8_t* data, size_t size);

// The backend: SDL windows, or nothing at all for tests.
class Backend {
 public:
  virtual ~Backend() = default;
  // Whether windows can be shown; prints one line on stderr the first time it fails.
  virtual bool available() = 0;
  virtual bool createNative(HWND hwnd) = 0;
  virtual void destroyNative(HWND hwnd) = 0;
  // Applies style, text, icon, visibility, size and position of a top-level window.
  virtual void syncNative(HWND hwnd) = 0;
  // Raises the window and asks the system for its keyboard focus.
  virtual void focusNative(HWND hwnd) = 0;
  virtual bool present(HWND hwnd, const uint32_t* pixels, int width, int height, int pitch,
                       const RECT& src, const RECT& dst) = 0;
  // Draws the window again: its last picture and any open dialogs over it.
  virtual void redraw(HWND hwnd) = 0;
  // Turns waiting native events into messages; waits up to `ms` for one.
  virtual void pump(DWORD ms) = 0;
  // From any thread: ends a wait in pump().
  virtual void wake() = 0;
  virtual RECT screen() = 0;
  virtual RECT workArea() = 0;
  // Whether the system's keyboard focus is in this top-level window.
  virtual bool hasSystemFocus(HWND hwnd) = 0;
  virtual SDL_Window* sdlWindow(HWND hwnd) = 0;
  // Dialog units: average character width and height of the dialog font, in pixels.
  virtual void baseUnits(int pointSize, int* x, int* y) = 0;
  // Width and height of one line of text in the dialog font.
  virtual void measure(const std::string& text, int pointSize, int* w, int* h) = 0;
};

Backend& backend();
// Replaces the backend (tests); null restores SDL.
void SetBackend(std::unique_ptr<Backend> b);
std::unique_ptr<Backend> MakeSdlBackend();

// Key codes and the modifier keys held at the last key event.
int VirtualKeyFromSdl(int sdlKeycode, int sdlScancode);
enum : int { kModShift = 1, kModCtrl = 2, kModAlt = 4 };
int HeldModifiers();
void SetHeldModifiers(int mods);

// Dialogs: the modal state and its keyboard handling.
struct Dialog {
  DLGPROC proc = nullptr;
  bool ended = false;
  intptr_t result = 0;
  int pointSize = 9;
  int baseX = 6, baseY = 13;
  HWND pressed = nullptr;  // push button held down by the mouse
  bool messageBox = false;
};
// Routes keyboard and mouse messages for a dialog and its controls; true when used.
bool DialogMessage(HWND dialog, const MSG& msg);
// Called once a modal box is up (tests answer it; by default nothing happens).
void ModalShown(HWND dialog);
// A message box that had no window to be drawn in (tests record it).
void BoxWithoutWindow(const std::string& caption, const std::string& text);
// The push button that Enter presses: the focused push button, else the default one.
HWND DefaultButton(HWND dialog);
// Where a dialog is drawn: the native top-level window it belongs to.
HWND HostOf(HWND dialog);
// Button, static, group box... : the kind of a control.
enum class ControlKind { Other, PushButton, DefPushButton, CheckBox, Radio, GroupBox, Text, Icon };
ControlKind KindOf(const WindowData* control);
// The text with its "&" mnemonic marker taken out; *mnemonic gets the marked character's
// byte offset in the result, or -1.
std::string StripMnemonic(const std::string& text, int* mnemonic);

}  // namespace platform

struct HWND__ : platform::WindowData {};
struct HICON__ : platform::Icon {};

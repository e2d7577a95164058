// Inside the window layer: what it keeps for each window, the table of live windows,
// activation and focus. Only platform/ includes this.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/window.h"

namespace platform {

struct Dialog;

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
  int checked = 0;              // buttons: BST_CHECKED state of check boxes and radios
  Dialog* dialog = nullptr;     // for a dialog window: its state
  std::shared_ptr<void> state;  // edit, list box, tree view: the control's own state
  void* native = nullptr;       // backend data
  std::vector<HWND> children;   // controls, in template order
};

// Window metrics of our frames: the outer size a style adds around the client area.
struct FrameMetrics {
  int left, top, right, bottom;
};
FrameMetrics MetricsFor(DWORD style, DWORD exStyle);
// A top-level window: not a control or a page (no WS_CHILD).
inline bool IsTopLevel(const WindowData* d) { return !(d->style & WS_CHILD); }
// Sends WM_SIZE with the client area's size, or WM_MOVE with its origin on the screen.
void SendSize(HWND hwnd);
void SendMove(HWND hwnd);

// The live-window table (recursive: lookups may nest).
std::recursive_mutex& windowTableMutex();
// The record of a live window; null for a null, unknown or freed handle.
WindowData* Lookup(HWND hwnd);
// The windows of a thread, top-level windows and their controls, in creation order.
std::vector<HWND> WindowsOfThread(DWORD threadId);
// A window's client area in screen coordinates.
RECT ClientRectOnScreen(HWND hwnd);
// Draws the native window holding hwnd again; on the main thread only, elsewhere
// nothing happens.
void Repaint(HWND hwnd);

// Activation and focus, as the system keeps them.
HWND ActiveWindow();
void SetActive(HWND hwnd);  // sends WM_ACTIVATE to the old and the new active window
void SetFocusWindow(HWND hwnd);
HWND FocusWindow();
// The top-level window a window or control belongs to (itself when it is one); null
// for an unknown window.
HWND TopLevelOf(HWND hwnd);
// The innermost open modal dialog owned (directly or not) by a top-level window.
HWND TopDialogOf(HWND topLevel);

// A child control inside a dialog, with the procedure of its class when that class is
// registered (RegisterControlClass); then it gets WM_CREATE.
HWND CreateControl(HWND dialog, const std::string& className, const std::string& text, DWORD style,
                   DWORD exStyle, const RECT& rect, int id);
// Enters a new window into the table of live windows.
void RegisterWindow(HWND hwnd);
void FreeWindow(HWND hwnd);
// Frees every window and class (tests).
void ResetWindowTables();

}  // namespace platform

struct HWND__ : platform::WindowData {};

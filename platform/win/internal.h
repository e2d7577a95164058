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
  std::shared_ptr<void> state; // edit, list box, tree view: the control's own state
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
  // The system clipboard's text ("" when it holds none).
  virtual std::string clipboardText() = 0;
  virtual void setClipboardText(const std::string& text) = 0;
  // Text input (and an input method) for an edit field at this rectangle of the host
  // window's client area; off when `on` is false.
  virtual void textInput(HWND host, bool on, const RECT& where) = 0;
  // What an input method is composing and has not yet given as text ("" when nothing).
  virtual std::string composition() = 0;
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
  LRESULT msgResult = 0;   // DWL_MSGRESULT: the answer to a WM_NOTIFY
  bool page = false;       // a property sheet page: a child dialog inside the sheet
};
// The controls of a dialog in focus order: those of a visible child dialog (a page of a
// property sheet) stand in its place.
std::vector<HWND> DialogControls(HWND dialog);
// A control's rectangle in the client coordinates of the dialog that routes its input.
RECT ControlRectIn(HWND control, HWND dialog);
// Draws the window holding hwnd again (on the main thread; elsewhere nothing happens).
void Repaint(HWND hwnd);
// Runs `call` on the thread that owns hwnd and waits for it (at once on that thread).
void RunOnOwner(HWND hwnd, const std::function<void()>& call);

// Drawing surface handed to the controls that paint themselves.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void fill(int x, int y, int w, int h, uint32_t rgb) = 0;
  // A sunken well (raised = false) or a raised button face.
  virtual void edge(int x, int y, int w, int h, bool raised) = 0;
  // One line of text, clipped to the box; `prefix` underlines an "&" mnemonic.
  virtual void text(const std::string& s, int x, int y, int w, int h, uint32_t rgb, bool prefix) = 0;
  virtual int textWidth(const std::string& s) = 0;
  virtual int lineHeight() = 0;
  virtual void dots(int x, int y, int w, int h) = 0;  // the focus rectangle
  // A picture of 0x00RRGGBB pixels, rows top to bottom.
  virtual void picture(const uint32_t* rgb, int w, int h, int x, int y) = 0;
  virtual void clip(int x, int y, int w, int h) = 0;
  virtual void unclip() = 0;
};
// Colours of the classic desktop.
constexpr uint32_t kColourFace = 0xD4D0C8, kColourWindow = 0xFFFFFF, kColourShadow = 0x808080;
constexpr uint32_t kColourText = 0x000000, kColourGrey = 0x808080;
constexpr uint32_t kColourSelection = 0x0A246A, kColourSelText = 0xFFFFFF;

// The window classes of the controls that own their state, keys and painting.
struct ControlClass {
  const char* name;
  WNDPROC proc;
  // Draws the control at (x, y) of the canvas.
  void (*paint)(HWND control, Canvas& canvas, int x, int y, bool focused);
};
const ControlClass* ControlClassOf(const std::string& className);
LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PaintEdit(HWND hwnd, Canvas& canvas, int x, int y, bool focused);
LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PaintListBox(HWND hwnd, Canvas& canvas, int x, int y, bool focused);
LRESULT TreeViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PaintTreeView(HWND hwnd, Canvas& canvas, int x, int y, bool focused);
// Sends a control's notice to its dialog: WM_COMMAND with `code` and the control's id.
void NotifyParent(HWND control, WORD code);
// The dialog font's pixel size of a control's text (dialog point size of its dialog).
int PointSizeOf(HWND control);
// The pictures of a picture list, for the tree view: 0x00RRGGBB rows top to bottom.
struct PictureList {
  int width = 0, height = 0;
  std::vector<std::vector<uint32_t>> pictures;
};
PictureList* PictureListOf(void* handle);
struct DialogTemplate;
// A dialog from a template, owned by `owner` (its parent when the template has WS_CHILD);
// its procedure runs on thread `threadId` (0: this thread). No WM_INITDIALOG yet.
HWND BuildDialog(const DialogTemplate& t, HWND owner, DLGPROC proc, DWORD threadId);
// Shows a built dialog modally over `owner` until EndDialog; frees it; returns the result.
intptr_t RunModal(HWND dialog, HWND owner);
bool LoadDialogTemplate(HINSTANCE instance, LPCSTR name, DialogTemplate* out);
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

// Window classes and windows: creation and destruction, the table of live windows,
// visibility, activation and focus, styles and text, painting and the default handling of
// messages. Their rectangles, moving and sizing are in window_geometry.cpp.
#include <algorithm>
#include <deque>
#include <cstring>
#include <map>
#include <unordered_set>

#include "platform/win/backend.h"
#include "platform/win/control_class.h"
#include "platform/win/dialog_state.h"
#include "platform/win/icon.h"
#include "platform/win/native.h"
#include "platform/win/queue.h"
#include "platform/win/window_data.h"

namespace platform {
namespace {

// `wc` is a plain copy, so its lpszClassName still points into the caller's memory; `name` is the
// copy that windows take their class name from.
struct WindowClass {
  WNDCLASSA wc;
  std::string name;
};

std::map<std::string, WindowClass>& classes() {
  static std::map<std::string, WindowClass> table;
  return table;
}
// Guards classes(). It is not recursive, so it must not be held while a window procedure runs: a
// handler that registers a class would deadlock.
std::mutex g_classMutex;

// Membership here is what makes a handle valid. Lookup tests the pointer against this set before
// anyone follows it, so a stale handle is rejected without reading its memory.
std::unordered_set<HWND>& liveWindows() {
  static std::unordered_set<HWND> table;
  return table;
}
// The same windows as liveWindows(), oldest first; TopDialogOf depends on that order.
// RegisterWindow and FreeWindow change both tables together under windowTableMutex().
std::vector<HWND>& creationOrder() {
  static std::vector<HWND> order;
  return order;
}

// Read these through ActiveWindow and FocusWindow, which turn a handle that is no longer live into
// null.
HWND g_active = nullptr;
HWND g_focus = nullptr;

// Asks the backend to draw the top-level window holding hwnd again (text or state of a
// dialog changed).
void redrawTop(HWND hwnd) {
  HWND top = TopLevelOf(hwnd);
  WindowData* d = Lookup(top);
  if (!d) return;
  // Dialogs are drawn inside their owner's window.
  while (d && d->dialog && d->owner) {
    top = TopLevelOf(d->owner);
    d = Lookup(top);
  }
  if (d && d->native) backend().redraw(top);
}

}  // namespace

// Off the main thread the request is dropped, not queued for later.
void Repaint(HWND hwnd) {
  if (OnMainThread()) redrawTop(hwnd);
}

// Recursive because TopDialogOf holds it while calling Lookup and TopLevelOf, which lock it again.
std::recursive_mutex& windowTableMutex() {
  static std::recursive_mutex m;
  return m;
}

// The lock ends with the call, so the result only says that the window was live at that moment.
// After sending a message, whose handler may destroy windows, look the handle up again.
WindowData* Lookup(HWND hwnd) {
  if (!hwnd) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(windowTableMutex());
  return liveWindows().count(hwnd) ? static_cast<WindowData*>(hwnd) : nullptr;
}

// Returns a copy, so a caller such as DestroyWindow can free windows while walking the list.
std::vector<HWND> WindowsOfThread(DWORD threadId) {
  std::lock_guard<std::recursive_mutex> lock(windowTableMutex());
  std::vector<HWND> out;
  for (HWND w : creationOrder())
    if (w->threadId == threadId) out.push_back(w);
  return out;
}

// Climbs the owner links, for example from a control to its dialog. A dead or null handle anywhere
// on the way gives null.
HWND TopLevelOf(HWND hwnd) {
  WindowData* d = Lookup(hwnd);
  while (d && !IsTopLevel(d)) {
    hwnd = d->owner;
    d = Lookup(hwnd);
  }
  return d ? hwnd : nullptr;
}

HWND ActiveWindow() { return Lookup(g_active) ? g_active : nullptr; }
HWND FocusWindow() { return Lookup(g_focus) ? g_focus : nullptr; }

// g_active changes before any message goes out, so handlers already see the new window, and a
// nested call for the same window returns at once. Each step repeats Lookup because a handler may
// have destroyed either window.
void SetActive(HWND hwnd) {
  if (hwnd == g_active) return;
  HWND old = g_active;
  g_active = hwnd;
  if (Lookup(old))
    SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, LPARAM(reinterpret_cast<intptr_t>(hwnd)));
  if (Lookup(hwnd))
    SendMessageA(hwnd, WM_ACTIVATE, WA_ACTIVE, LPARAM(reinterpret_cast<intptr_t>(old)));
  if (Lookup(old)) redrawTop(old);
  if (Lookup(hwnd)) redrawTop(hwnd);
}

// Works like SetActive: state first, then the messages, each carrying the other window's handle.
// It neither checks that the window is enabled nor activates its top-level window; SetFocus does
// both.
void SetFocusWindow(HWND hwnd) {
  if (hwnd == g_focus) return;
  HWND old = g_focus;
  g_focus = hwnd;
  if (Lookup(old)) SendMessageA(old, WM_KILLFOCUS, WPARAM(reinterpret_cast<uintptr_t>(hwnd)), 0);
  if (Lookup(hwnd)) SendMessageA(hwnd, WM_SETFOCUS, WPARAM(reinterpret_cast<uintptr_t>(old)), 0);
  if (Lookup(old)) redrawTop(old);
  if (Lookup(hwnd)) redrawTop(hwnd);
}

HWND TopDialogOf(HWND topLevel) {
  std::lock_guard<std::recursive_mutex> lock(windowTableMutex());
  HWND found = nullptr;
  // The most recently created open dialog owned by this window (or by one of its dialogs).
  for (HWND w : creationOrder()) {
    if (!w->dialog || w->destroying || !w->visible) continue;
    // Climbs past owners that are dialogs themselves. If dialog A belongs to main window M and
    // dialog B to A, both resolve to M, and B, created later, overwrites A as the result.
    HWND owner = w->owner;
    while (owner && Lookup(owner) && Lookup(owner)->dialog) owner = Lookup(owner)->owner;
    if (TopLevelOf(owner) == topLevel) found = w;
  }
  return found;
}

// The control is registered and added to the dialog's children before WM_CREATE, so its procedure
// can already be reached through both. DestroyWindow frees controls by way of that children list.
HWND CreateControl(HWND dialog, const std::string& className, const std::string& text, DWORD style,
                   DWORD exStyle, const RECT& rect, int id) {
  auto* w = new HWND__;
  w->className = className;
  w->style = style | WS_CHILD;
  w->exStyle = exStyle;
  w->text = text;
  w->owner = dialog;
  w->threadId = GetCurrentThreadId();
  w->frame = rect;
  w->visible = (style & WS_VISIBLE) != 0;
  w->enabled = !(style & WS_DISABLED);
  w->controlId = id;
  if (const ControlClass* k = ControlClassOf(className)) w->proc = k->proc;
  RegisterWindow(w);
  if (WindowData* d = Lookup(dialog)) d->children.push_back(w);
  if (w->proc) SendMessageA(w, WM_CREATE, 0, 0);
  return w;
}

// Must come before the first message to a window, since Lookup returns null for it until then.
void RegisterWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(windowTableMutex());
  liveWindows().insert(hwnd);
  creationOrder().push_back(hwnd);
}

// The handle goes dead at once, but the memory is released later: when the 257th window is freed,
// the first one is deleted and 256 stay behind.
void FreeWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(windowTableMutex());
  liveWindows().erase(hwnd);
  auto& order = creationOrder();
  order.erase(std::remove(order.begin(), order.end(), hwnd), order.end());
  if (g_active == hwnd) g_active = nullptr;
  if (g_focus == hwnd) g_focus = nullptr;
  // A freed window is kept a while so that a stale handle never names a new window.
  static auto* freed = new std::deque<HWND>;  // lives as long as the program
  freed->push_back(hwnd);
  if (freed->size() > 256) {
    HWND old = freed->front();
    freed->pop_front();
    delete old->dialog;  // a dialog's state goes with the window's own memory
    delete old;
  }
}

// Works on a copy of the list because FreeWindow erases from the original. Unlike DestroyWindow it
// sends no messages, so window procedures do not hear of it.
void ResetWindowTables() {
  std::vector<HWND> all;
  {
    std::lock_guard<std::recursive_mutex> lock(windowTableMutex());
    all = creationOrder();
  }
  for (HWND w : all) {
    if (w->native) backend().destroyNative(w);
    FreeWindow(w);
  }
  std::lock_guard<std::mutex> lock(g_classMutex);
  classes().clear();
  g_active = g_focus = nullptr;
}

}  // namespace platform

using namespace platform;

// Returns 0 on failure, which includes a name already taken; the first registration stays in
// force. On success the result is the number of classes so far, so the first class gets 1 and the
// second 2.
WORD RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || IS_INTRESOURCE(wc->lpszClassName)) return 0;
  std::lock_guard<std::mutex> lock(g_classMutex);
  const std::string name = wc->lpszClassName;
  if (classes().count(name)) return 0;
  classes()[name] = {*wc, name};
  return WORD(classes().size());
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU, HINSTANCE instance, LPVOID) {
  WindowClass cls;
  {
    std::lock_guard<std::mutex> lock(g_classMutex);
    if (!className || IS_INTRESOURCE(className) || !classes().count(className)) return nullptr;
    // Copied so that the lock can be dropped before WM_CREATE runs the program's code.
    cls = classes()[className];
  }
  if (style & WS_CHILD) return nullptr;  // games make top-level windows; controls come from dialogs
  SetMainThread();
  if (!OnMainThread() || !backend().available()) return nullptr;

  auto* w = new HWND__;
  w->className = cls.name;
  w->proc = cls.wc.lpfnWndProc;
  // Visibility lives in `visible`, not in the style bits; GetWindowLongA adds WS_VISIBLE back. The
  // window starts hidden so that ShowWindow below sees a change and sends the first size, move and
  // activation messages.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->text = title ? title : "";
  w->owner = parent;
  w->instance = instance;
  w->icon = cls.wc.hIcon;
  w->threadId = GetCurrentThreadId();
  if (x == CW_USEDEFAULT) x = 0;
  if (y == CW_USEDEFAULT) y = 0;
  // A missing or non-positive size falls back to 640 x 480: position (100, 50) with a default
  // width and height 0 gives the frame {100, 50, 740, 530}.
  if (width == CW_USEDEFAULT || width <= 0) width = 640;
  if (height == CW_USEDEFAULT || height <= 0) height = 480;
  w->frame = {x, y, x + width, y + height};
  RegisterWindow(w);
  // On failure only the registration is undone. No WM_DESTROY is sent, because WM_CREATE has not
  // been sent yet.
  if (!backend().createNative(w)) {
    FreeWindow(w);
    return nullptr;
  }
  SendMessageA(w, WM_CREATE, 0, 0);
  if (style & WS_VISIBLE) ShowWindow(w, SW_SHOW);
  return w;
}

BOOL DestroyWindow(HWND hwnd) {
  WindowData* d = Lookup(hwnd);
  if (!d || d->destroying) return FALSE;
  // Stops re-entry: a handler that calls DestroyWindow on this window again gets FALSE. It also
  // makes TopDialogOf skip the window from here on.
  d->destroying = true;
  // Owned dialogs go first, as they would with their owner.
  for (HWND w : WindowsOfThread(d->threadId))
    if (w != hwnd && w->dialog && w->owner == hwnd && !w->destroying) DestroyWindow(w);
  // Focus and activation are given up while the window is still live, so it receives WM_KILLFOCUS
  // and the inactive WM_ACTIVATE before WM_DESTROY. Focus on one of its controls counts as its
  // own.
  HWND focus = FocusWindow();
  if (focus && TopLevelOf(focus) == hwnd) SetFocusWindow(nullptr);
  if (ActiveWindow() == hwnd) SetActive(nullptr);
  SendMessageA(hwnd, WM_DESTROY, 0, 0);
  // The window hears WM_DESTROY before its controls do, so its handler can still read them. The
  // loop runs over a copy because handlers may change the list.
  for (HWND c : std::vector<HWND>(d->children)) {
    SendMessageA(c, WM_DESTROY, 0, 0);
    FreeWindow(c);
  }
  d->children.clear();
  ThreadQueue* q = QueueOf(d->threadId);
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    // Done after the WM_DESTROY handlers, so a timer they start for this window goes too.
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                   [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                    q->timers.end());
  }
  if (d->native) backend().destroyNative(hwnd);
  if (d->owner && d->dialog) redrawTop(d->owner);
  FreeWindow(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return Lookup(hwnd) ? TRUE : FALSE; }

// Returns whether the window was visible before, not whether the call worked: the first showing of
// a window returns FALSE. WM_SHOWWINDOW, size, move and activation follow only a change from
// hidden to visible.
BOOL ShowWindow(HWND hwnd, int cmd) {
  WindowData* d = Lookup(hwnd);
  if (!d) return FALSE;
  const bool wasVisible = d->visible;
  if (cmd == SW_HIDE) {
    d->visible = false;
    if (d->native) backend().syncNative(hwnd);
    if (ActiveWindow() == hwnd) SetActive(nullptr);
    redrawTop(hwnd);
    return wasVisible;
  }
  d->visible = true;
  d->invalid = true;
  if (!IsTopLevel(d)) {
    redrawTop(hwnd);
    return wasVisible;
  }
  if (d->native) backend().syncNative(hwnd);
  if (!wasVisible) {
    SendMessageA(hwnd, WM_SHOWWINDOW, TRUE, 0);
    SendSize(hwnd);
    SendMove(hwnd);
  }
  if (cmd == SW_MINIMIZE) return wasVisible;
  if (d->enabled && !wasVisible) {
    SetActive(hwnd);
    HWND focus = FocusWindow();
    // A WM_ACTIVATE handler may already have put the focus on a control inside this window; that
    // choice is kept.
    if (!focus || TopLevelOf(focus) != hwnd) SetFocusWindow(hwnd);
    if (d->native) backend().focusNative(hwnd);
  }
  return wasVisible;
}

BOOL UpdateWindow(HWND hwnd) {
  WindowData* d = Lookup(hwnd);
  if (!d) return FALSE;
  // Sent directly, without passing through the queue. The window stays invalid until BeginPaint
  // clears the flag.
  if (d->invalid && d->visible) SendMessageA(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

HWND SetFocus(HWND hwnd) {
  if (WindowData* w = Lookup(hwnd);
      w && w->threadId != GetCurrentThreadId() && w->threadId == MainThreadId()) {
    HWND r = nullptr;
    // The inner call finds the thread ids equal and takes the ordinary path below, so it does not
    // forward again.
    RunOnMainThread([&] { r = SetFocus(hwnd); });
    return r;
  }
  HWND old = FocusWindow();
  WindowData* d = Lookup(hwnd);
  if (!hwnd) {
    SetFocusWindow(nullptr);
    return old;
  }
  // Null here means refusal, but the same value is returned on success when no window had the
  // focus before.
  if (!d || !d->enabled) return nullptr;
  HWND top = TopLevelOf(hwnd);
  WindowData* t = Lookup(top);
  // Focusing a window of a visible top-level window activates that window.
  if (t && t->visible) {
    // Activation comes first so that the focus requested here wins over one set by a WM_ACTIVATE
    // handler.
    SetActive(top);
    if (t->native) backend().focusNative(top);
  }
  SetFocusWindow(hwnd);
  return old;
}

HWND GetFocus() { return FocusWindow(); }
HWND GetActiveWindow() { return ActiveWindow(); }

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  WindowData* d = Lookup(hwnd);
  if (!d) return FALSE;
  if (d->threadId != GetCurrentThreadId() && d->threadId == MainThreadId()) {
    BOOL r = FALSE;
    RunOnMainThread([&] { r = EnableWindow(hwnd, enable); });
    return r;
  }
  // The result is the earlier state: disabling an enabled window returns FALSE, and enabling it
  // again returns TRUE. WM_ENABLE goes out only when the state changes.
  const bool wasDisabled = !d->enabled;
  if (d->enabled != (enable != FALSE)) {
    d->enabled = enable != FALSE;
    SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    redrawTop(hwnd);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  WindowData* d = Lookup(hwnd);
  return d && d->enabled ? TRUE : FALSE;
}

LONG GetWindowLongA(HWND hwnd, int index) {
  WindowData* d = Lookup(hwnd);
  if (!d) return 0;
  if (index == GWL_STYLE) return LONG(d->style | (d->visible ? WS_VISIBLE : 0));
  if (index == GWL_EXSTYLE) return LONG(d->exStyle);
  return 0;
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  WindowData* d = Lookup(hwnd);
  if (!d) return 0;
  const LONG old = GetWindowLongA(hwnd, index);
  if (index == GWL_STYLE) {
    // WS_VISIBLE is dropped, so writing back a value from GetWindowLongA cannot show or hide the
    // window; ShowWindow does that.
    d->style = DWORD(value) & ~WS_VISIBLE;
  } else if (index == GWL_EXSTYLE) {
    d->exStyle = DWORD(value);
  } else if (index == DWL_MSGRESULT && d->dialog) {
    // What the dialog answers to the notice it is handling.
    const LONG before = LONG(d->dialog->msgResult);
    d->dialog->msgResult = value;
    return before;
  } else {
    return 0;
  }
  if (d->native) backend().syncNative(hwnd);
  return old;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  WindowData* d = Lookup(hwnd);
  if (!d) return FALSE;
  if (d->threadId != GetCurrentThreadId() && d->threadId == MainThreadId()) {
    BOOL ok = FALSE;
    RunOnMainThread([&] { ok = SetWindowTextA(hwnd, text); });
    return ok;
  }
  d->text = text ? text : "";
  // A control hears of its new text (an edit field resets its caret and reports it).
  if (d->proc && (d->style & WS_CHILD) && ControlClassOf(d->className))
    d->proc(hwnd, WM_SETTEXT, 0, LPARAM(reinterpret_cast<intptr_t>(text)));
  if (d->native) backend().syncNative(hwnd);
  redrawTop(hwnd);
  return TRUE;
}

int GetWindowTextA(HWND hwnd, LPSTR buf, int cchMax) {
  if (!buf || cchMax <= 0) return 0;
  // Ended first, so the buffer holds an empty string even when the window does not exist.
  buf[0] = '\0';
  WindowData* d = Lookup(hwnd);
  if (!d) return 0;
  if (d->threadId != GetCurrentThreadId() && d->threadId == MainThreadId()) {
    int n = 0;
    RunOnMainThread([&] { n = GetWindowTextA(hwnd, buf, cchMax); });
    return n;
  }
  // Cuts to the buffer less its terminator, then backs up to the start of a UTF-8 character. With
  // the six bytes of "あい" and cchMax 6, n starts at 5, steps over two continuation bytes to 3, and
  // only "あ" is copied.
  size_t n = std::min(d->text.size(), size_t(cchMax - 1));
  while (n > 0 && n < d->text.size() && (uint8_t(d->text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buf, d->text.data(), n);
  buf[n] = '\0';
  return int(n);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  WindowData* d = Lookup(hwnd);
  if (!d || !ps) return nullptr;
  d->invalid = false;
  // The handle merely has to be non-null. The paint rectangle is the whole client area, as no
  // smaller invalid region is tracked.
  ps->hdc = reinterpret_cast<HDC>(hwnd);  // nothing draws through it on this platform
  ps->fErase = FALSE;
  GetClientRect(hwnd, &ps->rcPaint);
  SendMessageA(hwnd, WM_ERASEBKGND, WPARAM(reinterpret_cast<uintptr_t>(ps->hdc)), 0);
  return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT*) { return Lookup(hwnd) ? TRUE : FALSE; }

// Alt+F4 passes through here in steps: WM_SYSKEYDOWN posts WM_SYSCOMMAND, which sends WM_CLOSE,
// which destroys the window. A window procedure can stop the close at any step by not passing that
// message on.
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are reserved for the system, so they are masked off:
      // 0xF063 compares as 0xF060, SC_CLOSE.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4) PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
  }
  return 0;
}

// Cached by resource, so repeated loads return the same handle. The lock is held while parsing,
// which keeps two threads from parsing one icon twice; a failed parse is not remembered and is
// tried again.
HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  static std::mutex cacheMutex;
  static auto* cache = new std::map<HRSRC, HICON>;  // icons live as long as the program
  HRSRC res = FindResourceA(instance, name, RT_GROUP_ICON);
  if (!res) return nullptr;
  std::lock_guard<std::mutex> lock(cacheMutex);
  auto it = cache->find(res);
  if (it != cache->end()) return it->second;
  HICON icon = ParseIcon(static_cast<const uint8_t*>(LockResource(LoadResource(instance, res))),
                         SizeofResource(instance, res));
  if (icon) (*cache)[res] = icon;
  return icon;
}

// Every request gets the same non-null placeholder, the address of a static.
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) {
  static int arrow;
  return reinterpret_cast<HCURSOR>(&arrow);
}

// Indexes 0 to 7 each give a distinct non-null address that serves only as an identity; anything
// else gives null.
HGDIOBJ GetStockObject(int object) {
  static int stock[8];
  if (object < 0 || object >= 8) return nullptr;
  return &stock[object];
}

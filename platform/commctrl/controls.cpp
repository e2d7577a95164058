// What the control classes share: the table of classes that own their procedures, which
// InitCommonControls registers with the window layer, the notices they send their dialog,
// calls made from a thread that does not own them, and GetParent.
#include "platform/commctrl/commctrl.h"
#include "platform/commctrl/controls.h"
#include "platform/win/dialog_state.h"
#include "platform/win/queue.h"
#include "platform/win/window_data.h"

namespace platform {
namespace {

constexpr ControlClass kClasses[] = {
    {"BUTTON", ButtonProc, nullptr},
    {"EDIT", EditProc, PaintEdit},
    {"LISTBOX", ListBoxProc, PaintListBox},
    {"SysTreeView32", TreeViewProc, PaintTreeView},
};

}  // namespace

void NotifyParent(HWND control, WORD code) {
  WindowData* c = Lookup(control);
  if (!c || !c->owner) return;
  SendMessageA(c->owner, WM_COMMAND, (WPARAM(code) << 16) | WORD(c->controlId),
               LPARAM(reinterpret_cast<intptr_t>(control)));
}

int PointSizeOf(HWND control) {
  WindowData* c = Lookup(control);
  WindowData* d = c ? Lookup(c->owner) : nullptr;
  return d && d->dialog ? d->dialog->pointSize : 9;
}

void RunOnOwner(HWND hwnd, const std::function<void()>& call) {
  WindowData* d = Lookup(hwnd);
  if (d && d->threadId != GetCurrentThreadId() && d->threadId == MainThreadId()) {
    RunOnMainThread(call);
    return;
  }
  call();
}

}  // namespace platform

using namespace platform;

void InitCommonControls() {
  for (const ControlClass& c : kClasses) RegisterControlClass(&c);
}

HWND GetParent(HWND hwnd) {
  WindowData* d = Lookup(hwnd);
  return d && (d->style & WS_CHILD) ? d->owner : nullptr;
}

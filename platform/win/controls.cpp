// What the control classes share: the table of classes that own their procedures, the
// notices they send their dialog, and calls made from a thread that does not own them.
#include <cstring>

#include "platform/win/commctrl.h"
#include "platform/win/internal.h"

namespace platform {

const ControlClass* ControlClassOf(const std::string& name) {
  static const ControlClass classes[] = {
      {"BUTTON", ButtonProc, nullptr},
      {"EDIT", EditProc, PaintEdit},
      {"LISTBOX", ListBoxProc, PaintListBox},
      {"SysTreeView32", TreeViewProc, PaintTreeView},
  };
  for (const ControlClass& c : classes)
    if (strcasecmp(c.name, name.c_str()) == 0) return &c;
  return nullptr;
}

void NotifyParent(HWND control, WORD code) {
  WindowData* c = Lookup(control);
  if (!c || !c->owner) return;
  // The notice code goes in the high word and the control's id in the low one: code 0x300 from
  // control 1001 (0x3E9) gives 0x030003E9.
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
  // Only a call from another thread on a window of the main thread is carried over; the rest run
  // in place, including a call for a window that is gone.
  if (d && d->threadId != GetCurrentThreadId() && d->threadId == MainThreadId()) {
    RunOnMainThread(call);
    return;
  }
  call();
}

std::vector<HWND> DialogControls(HWND dialog) {
  std::vector<HWND> out;
  WindowData* d = Lookup(dialog);
  if (!d) return out;
  for (HWND c : d->children) {
    // A visible page's controls take the page's own place in the order, and a hidden page adds
    // none.
    if (c->dialog) {
      if (!c->visible) continue;
      for (HWND inner : DialogControls(c)) out.push_back(inner);
      continue;
    }
    out.push_back(c);
  }
  return out;
}

RECT ControlRectIn(HWND control, HWND dialog) {
  WindowData* c = Lookup(control);
  if (!c) return {0, 0, 0, 0};
  RECT r = c->frame;
  // Each frame is relative to its owner, so the offsets add up: a control at (5, 5) on a page at
  // (10, 30) is at (15, 35) in the dialog.
  for (HWND p = c->owner; p && p != dialog;) {
    WindowData* d = Lookup(p);
    if (!d) break;
    r.left += d->frame.left;
    r.right += d->frame.left;
    r.top += d->frame.top;
    r.bottom += d->frame.top;
    p = d->owner;
  }
  return r;
}

}  // namespace platform

using namespace platform;

HWND GetParent(HWND hwnd) {
  WindowData* d = Lookup(hwnd);
  // Without WS_CHILD the owner is not a parent, so the answer is null.
  return d && (d->style & WS_CHILD) ? d->owner : nullptr;
}

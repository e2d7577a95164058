// Modal dialogs and message boxes: built from dialog templates, laid out in dialog units
// of the dialog font, run in a modal loop that hands keys and clicks to the dialog's
// routing (dialog_input.cpp), and drawn by the backend inside their owner's window.
#include <algorithm>
#include <cstdio>

#include "platform/win/backend.h"
#include "platform/win/dialog_state.h"
#include "platform/win/dialog_template.h"
#include "platform/win/queue.h"
#include "platform/win/window_data.h"

namespace platform {
namespace {

// Rounds to the nearest whole number, halves away from zero; half of `den` takes the sign of `v`
// because the division truncates. mulDiv(7, 6, 4) is (42 + 2) / 4 = 11, and -7 gives -11.
int mulDiv(int v, int num, int den) { return (v * num + (v >= 0 ? den / 2 : -den / 2)) / den; }

LRESULT DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowData* d = Lookup(hwnd);
  if (!d || !d->dialog) return 0;
  if (msg == WM_NOTIFY) {
    // A notice is answered with what the procedure left in DWL_MSGRESULT.
    d->dialog->msgResult = 0;
    if (d->dialog->proc && d->dialog->proc(hwnd, msg, wParam, lParam)) {
      // The procedure may have destroyed the dialog, so `d` is looked up again before msgResult is
      // read.
      d = Lookup(hwnd);
      return d && d->dialog ? d->dialog->msgResult : 0;
    }
    return 0;
  }
  if (d->dialog->proc && d->dialog->proc(hwnd, msg, wParam, lParam)) return TRUE;
  switch (msg) {
    case WM_CLOSE:
      // The close box of a dialog means Cancel; the dialog procedure decides.
      PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a WM_SYSCOMMAND belong to the system and are masked off before
      // comparing. The close then takes the WM_CLOSE path, so the procedure sees it first and gets
      // IDCANCEL if it does not answer.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
      return 0;
  }
  return 0;
}

// Shows `dialog` modally over `owner` and runs until EndDialog.
intptr_t runModal(HWND dialog, HWND owner) {
  WindowData* d = Lookup(dialog);
  HWND ownerTop = TopLevelOf(owner);
  // Remembered so that an owner some outer dialog had already disabled stays disabled when this
  // one closes.
  const bool ownerWasEnabled = ownerTop && IsWindowEnabled(ownerTop);
  // A box opened over another dialog gives the focus back to it when it closes.
  const HWND previousActive = ActiveWindow(), previousFocus = FocusWindow();
  if (ownerTop) EnableWindow(ownerTop, FALSE);
  d->visible = true;
  SetActive(dialog);
  FocusFirstControl(dialog);
  if (HWND host = HostOf(dialog)) backend().redraw(host);
  ModalShown(dialog);

  // Lookup comes first because `d` may be read only while the dialog is still registered; a
  // handler can destroy it. If WM_INITDIALOG already called EndDialog, the loop body does not run
  // and that result is returned.
  while (Lookup(dialog) && !d->dialog->ended) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      WaitForWork(50);
      continue;
    }
    if (msg.message == WM_QUIT) {
      // Leave the quit for the outer loop, as a modal loop must.
      PostQuitMessage(int(msg.wParam));
      break;
    }
    if (DialogMessage(dialog, msg)) continue;
    // Input for the disabled owner, or for anything outside the box, goes nowhere.
    const bool input = (msg.message >= WM_KEYDOWN && msg.message <= WM_SYSCHAR) ||
                       (msg.message >= WM_MOUSEMOVE && msg.message <= WM_LBUTTONUP);
    // Only keys and mouse messages are dropped; others, such as timers, are still dispatched to
    // their windows while the box is open.
    if (input) continue;
    DispatchMessageA(&msg);
  }

  // -1 means the dialog was destroyed without coming through the end of this loop.
  intptr_t result = Lookup(dialog) ? d->dialog->result : -1;
  if (Lookup(dialog)) {
    d->dialog->ended = true;
    // Found before DestroyWindow, since HostOf starts from the dialog's own window data.
    HWND host = HostOf(dialog);
    if (ownerTop && ownerWasEnabled) EnableWindow(ownerTop, TRUE);
    DestroyWindow(dialog);  // its state goes with the window's memory, modal or not
    WindowData* back = Lookup(previousActive);
    if (back && back->dialog && previousActive != dialog && !back->destroying) {
      // Activation is taken back only while the host has the system's focus (or there is no host),
      // so a box that closes while the player is in another program does not make
      // WindowHasForeground true. The keyboard focus inside the program is restored either way.
      if (!host || backend().hasSystemFocus(host)) SetActive(previousActive);
      SetFocusWindow(Lookup(previousFocus) ? previousFocus : previousActive);
    } else if (ownerTop && Lookup(ownerTop)) {
      if (!host || backend().hasSystemFocus(host)) SetActive(ownerTop);
      SetFocusWindow(ownerTop);
    }
    if (host && Lookup(host)) backend().redraw(host);
  } else if (ownerTop && ownerWasEnabled && Lookup(ownerTop)) {
    // The dialog is already gone, so only the owner's enabled state is put back; activation and
    // focus are left as they are.
    EnableWindow(ownerTop, TRUE);
  }
  return result;
}

// A dialog window and its controls from a template; centred over the owner's client area.
HWND buildDialog(const DialogTemplate& t, HWND owner, DLGPROC proc, DWORD threadId = 0) {
  auto* state = new Dialog;
  state->proc = proc;
  state->pointSize = t.pointSize > 0 ? t.pointSize : 9;
  backend().baseUnits(state->pointSize, &state->baseX, &state->baseY);
  const int bx = state->baseX, by = state->baseY;

  auto* w = new HWND__;
  w->className = "#32770";
  w->proc = DialogWindowProc;
  // WS_CHILD without an owner is not honoured: such a template becomes a popup.
  const bool child = (t.style & WS_CHILD) && owner;
  if (child) {
    // A page: a child without frame or caption, placed by its sheet.
    w->style = (t.style | WS_CHILD) & ~(WS_VISIBLE | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME |
                                        WS_BORDER | WS_THICKFRAME);
    state->page = true;
  } else {
    // WS_VISIBLE is dropped here as it is for a page; a modal dialog is made visible by runModal,
    // after WM_INITDIALOG has been sent.
    w->style = (t.style | WS_POPUP) & ~(WS_VISIBLE | WS_CHILD);
  }
  w->exStyle = child ? 0 : t.exStyle;
  w->text = t.caption;
  w->owner = owner;
  w->threadId = threadId ? threadId : GetCurrentThreadId();
  w->dialog = state;
  // A horizontal unit is a quarter of the average character width, a vertical one an eighth of its
  // height. With a 6 by 13 font, 90 by 14 units become 135 by 23 pixels.
  const int cw = mulDiv(t.cx, bx, 4), ch = mulDiv(t.cy, by, 8);
  const FrameMetrics m = MetricsFor(w->style, w->exStyle);
  const int fw = cw + m.left + m.right, fh = ch + m.top + m.bottom;
  if (child) {
    w->frame = {0, 0, cw, ch};
  } else {
    RECT area = backend().screen();
    if (HWND host = TopLevelOf(owner)) area = ClientRectOnScreen(host);
    // A dialog larger than the area starts at its top left corner instead of being centred: in 640
    // pixels a width of 300 is moved in by 170, a width of 800 by 0.
    const int left = area.left + std::max(0, int(area.right - area.left - fw) / 2);
    const int top = area.top + std::max(0, int(area.bottom - area.top - fh) / 2);
    w->frame = {left, top, left + fw, top + fh};
  }
  RegisterWindow(w);
  // The owner of a page must be a live window, as its list of children is written to here.
  if (child) Lookup(owner)->children.push_back(w);

  for (const DialogControl& c : t.controls) {
    // Right and bottom edges are converted as positions, not as sizes, so that neighbours meet
    // exactly. With a base width of 6, a control at x 1 of width 1 spans pixels 2 to 3 and the
    // next one, at x 2, starts at 3; a width converted alone would round to 2 and overlap it.
    RECT r = {mulDiv(c.x, bx, 4), mulDiv(c.y, by, 8), mulDiv(c.x + c.cx, bx, 4),
              mulDiv(c.y + c.cy, by, 8)};
    CreateControl(w, c.className, c.text, c.style, c.exStyle, r, c.id);
  }
  return w;
}

int messageBoxOnThisThread(HWND owner, LPCSTR text, LPCSTR caption) {
  const std::string body = text ? text : "";
  const std::string title = caption ? caption : "";
  HWND host = owner ? TopLevelOf(owner) : nullptr;
  if (host) {
    HWND h = host;
    while (Lookup(h) && Lookup(h)->dialog) h = TopLevelOf(Lookup(h)->owner);
    host = h;
  }
  if (!host || !Lookup(host) || !Lookup(host)->native) {
    // No window to draw the box in: the text still reaches the player.
    std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
    BoxWithoutWindow(title, body);
    // A live window that merely has no native one goes on, and the box is still built and run.
    if (!host || !Lookup(host)) return 0;
  }

  // Size the box to its text, in dialog units of the dialog font.
  int bx = 6, by = 13;
  backend().baseUnits(9, &bx, &by);
  int textW = 0, textH = 0;
  size_t start = 0;
  int lines = 0;
  // `<=` lets an empty text count as one line, and a newline at the end as one more empty line.
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    int w = 0, h = 0;
    backend().measure(body.substr(start, end - start), 9, &w, &h);
    textW = std::max(textW, w);
    textH = std::max(textH, h);
    ++lines;
    start = end + 1;
  }
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.caption = title;
  t.pointSize = 9;
  const int textDluW = std::min(std::max(textW * 4 / bx + 4, 60), 260);
  const int textDluH = std::max(lines * textH * 8 / by, 8) + 2;
  t.cx = std::max(textDluW + 20, 90);
  t.cy = textDluH + 14 + 14 + 10;
  DialogControl label;
  label.className = "STATIC";
  label.style = WS_CHILD | WS_VISIBLE | SS_LEFT;
  label.x = 10;
  label.y = 10;
  label.cx = textDluW;
  label.cy = textDluH;
  label.text = body;
  DialogControl ok;
  ok.className = "BUTTON";
  ok.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
  ok.cx = 50;
  ok.cy = 14;
  ok.x = (t.cx - ok.cx) / 2;
  ok.y = t.cy - ok.cy - 7;
  ok.id = IDOK;
  ok.text = "OK";
  t.controls = {label, ok};

  auto proc = [](HWND dlg, UINT msg, WPARAM wParam, LPARAM) -> intptr_t {
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
      // The only button answers Enter, Space, Esc and the close box alike.
      EndDialog(dlg, IDOK);
      return TRUE;
    }
    return msg == WM_INITDIALOG ? TRUE : FALSE;
  };
  HWND dlg = buildDialog(t, host, proc);
  Lookup(dlg)->dialog->messageBox = true;
  SendMessageA(dlg, WM_INITDIALOG, 0, 0);
  return int(runModal(dlg, host));
}

}  // namespace

HWND BuildDialog(const DialogTemplate& t, HWND owner, DLGPROC proc, DWORD threadId) {
  return buildDialog(t, owner, proc, threadId);
}
intptr_t RunModal(HWND dialog, HWND owner) { return runModal(dialog, owner); }
bool LoadDialogTemplate(HINSTANCE instance, LPCSTR name, DialogTemplate* out) {
  HRSRC res = FindResourceA(instance, name, RT_DIALOG);
  return res && ReadDialogTemplate(static_cast<const uint8_t*>(LockResource(LoadResource(instance, res))),
                                   SizeofResource(instance, res), out);
}

intptr_t DialogBoxFromTemplate(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param) {
  intptr_t result = -1;
  auto run = [&] {
    HWND dlg = buildDialog(t, owner, proc);
    // Sent once the controls exist and before the dialog is shown, so the procedure can fill them
    // in unseen.
    SendMessageA(dlg, WM_INITDIALOG, 0, param);
    result = runModal(dlg, owner);
  };
  // With no main thread recorded yet, the box runs on the calling thread. `run` uses this call's
  // locals by reference, so RunOnMainThread must not return before it has finished.
  if (MainThreadId() == 0 || OnMainThread())
    run();
  else
    RunOnMainThread(run);
  return result;
}

std::vector<HWND> DialogControls(HWND dialog) {
  std::vector<HWND> out;
  WindowData* d = Lookup(dialog);
  if (!d) return out;
  for (HWND c : d->children) {
    if (c->dialog) {
      // The controls of a visible page are listed in place of the page, those of a hidden page not
      // at all. A hidden control that is not a page stays in the list.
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
  // Frames are relative to their parent, so each page on the way up adds its offset: a control at
  // left 10 on a page at left 20 is at 30 in the dialog.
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

ControlKind KindOf(const WindowData* c) {
  if (!c) return ControlKind::Other;
  if (c->className == "BUTTON" || c->className == "Button") {
    switch (c->style & BS_TYPEMASK) {
      case BS_PUSHBUTTON:
        return ControlKind::PushButton;
      case BS_DEFPUSHBUTTON:
        return ControlKind::DefPushButton;
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
        return ControlKind::CheckBox;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        return ControlKind::Radio;
      case BS_GROUPBOX:
        return ControlKind::GroupBox;
      default:
        return ControlKind::PushButton;
    }
  }
  if (c->className == "STATIC" || c->className == "Static")
    return (c->style & SS_TYPEMASK) == SS_ICON ? ControlKind::Icon : ControlKind::Text;
  return ControlKind::Other;
}

HWND HostOf(HWND dialog) {
  HWND h = dialog;
  // Follows owners up to the first window that is not a dialog; the bound of 16 steps ends the
  // walk even if the owners form a ring.
  for (int guard = 0; guard < 16; ++guard) {
    WindowData* d = Lookup(h);
    if (!d) return nullptr;
    if (!d->dialog) return d->native ? h : nullptr;
    h = TopLevelOf(d->owner);
  }
  return nullptr;
}

}  // namespace platform

using namespace platform;

// The style argument is ignored: the box has a single OK button. With no live owner window the
// text goes to stderr and the result is 0.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT) {
  int result = 0;
  if (MainThreadId() == 0 || OnMainThread()) {
    SetMainThread();
    return messageBoxOnThisThread(owner, text, caption);
  }
  RunOnMainThread([&] { result = messageBoxOnThisThread(owner, text, caption); });
  return result;
}

intptr_t DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  // The template is only read here; the box itself runs on the main thread.
  HRSRC res = FindResourceA(instance, name, RT_DIALOG);
  DialogTemplate t;
  if (!res ||
      !ReadDialogTemplate(static_cast<const uint8_t*>(LockResource(LoadResource(instance, res))),
                          SizeofResource(instance, res), &t))
    return -1;
  return DialogBoxFromTemplate(t, owner, proc, param);
}

// Stays on the calling thread and runs no loop: it returns once WM_INITDIALOG is handled, and
// nothing here makes the dialog visible.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  DialogTemplate t;
  if (!LoadDialogTemplate(instance, name, &t)) return nullptr;
  HWND dlg = buildDialog(t, parent, proc);
  SendMessageA(dlg, WM_INITDIALOG, 0, param);
  return dlg;
}

// Only marks the dialog as ended and wakes its thread; runModal destroys it afterwards, so a
// procedure can go on using its window after this call. A second call replaces the result.
BOOL EndDialog(HWND dialog, intptr_t result) {
  WindowData* d = Lookup(dialog);
  if (!d || !d->dialog) return FALSE;
  d->dialog->ended = true;
  d->dialog->result = result;
  ThreadQueue* q = QueueOf(d->threadId);
  q->cv.notify_all();
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  WindowData* d = Lookup(dialog);
  if (!d) return nullptr;
  // Searches direct children only, so a control on a page is found through the page's handle, not
  // the sheet's.
  for (HWND c : d->children)
    if (c->controlId == id) return c;
  return nullptr;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SetWindowTextA(c, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buf, int cchMax) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) {
    // A missing control leaves an empty string, so the caller can read the buffer without checking
    // the result.
    if (buf && cchMax > 0) buf[0] = '\0';
    return 0;
  }
  return UINT(GetWindowTextA(c, buf, cchMax));
}

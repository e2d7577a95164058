// The wizard property sheet: a dialog that shows one page dialog at a time above a row of
// Back, Next (or Finish) and Cancel buttons. The sheet lives on the main thread, which
// draws it and routes its input; each page belongs to the thread that called
// PropertySheetA, so its procedure runs there, and the sheet's notices reach it as sent
// messages. Pages are made when they are first shown.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/commctrl/commctrl.h"
#include "platform/win/dialog_state.h"
#include "platform/win/dialog_template.h"
#include "platform/win/icon.h"
#include "platform/win/queue.h"
#include "platform/win/window_data.h"

namespace platform {
namespace {

enum : int { kBack = 0x3023, kNext = 0x3024, kFinish = 0x3025 };
constexpr int kMargin = 7, kButtonW = 50, kButtonH = 14, kGap = 7;  // dialog units

// desc is a copy whose pointers still lead to the caller's data, which must stay valid while the
// sheet runs. window is null until activate first shows the page.
struct Page {
  PROPSHEETPAGEA desc;
  std::string title;
  DialogTemplate form;
  HWND window = nullptr;
};

// Lives on the stack of runSheet. The map below holds a plain pointer to it, so runSheet takes the
// entry out before it returns.
struct Sheet {
  DWORD pageThread = 0;
  std::vector<Page> pages;
  int current = -1;
  DWORD buttons = 0;
  int pageX = 0, pageY = 0;  // where pages sit in the sheet's client area, pixels
};

// Guards the map alone. sheetOf gives the lock back before its caller uses the Sheet, so no lock
// is held while messages are sent.
std::mutex g_mutex;
std::map<HWND, Sheet*>& sheets() {
  static std::map<HWND, Sheet*> all;
  return all;
}

Sheet* sheetOf(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = sheets().find(hwnd);
  return it == sheets().end() ? nullptr : it->second;
}

// Rounds to the nearest for values that are not negative: 7 units at a base of 6 give (42 + 2) / 4
// = 11 pixels.
int mulDiv(int v, int num, int den) { return (v * num + den / 2) / den; }

// Sends a property-sheet notice to the page and returns its answer.
LRESULT notify(HWND sheet, Sheet* s, UINT code) {
  if (s->current < 0) return 0;
  NMHDR hdr{sheet, 0, code};
  return SendMessageA(s->pages[size_t(s->current)].window, WM_NOTIFY, 0, LPARAM(&hdr));
}

void applyButtons(HWND sheet, Sheet* s) {
  HWND back = GetDlgItem(sheet, kBack), next = GetDlgItem(sheet, kNext),
       finish = GetDlgItem(sheet, kFinish);
  WindowData *b = Lookup(back), *n = Lookup(next), *f = Lookup(finish);
  if (!b || !n || !f) return;
  // PSWIZB_DISABLEDFINISH shows Finish too, but greyed. Next and Finish share one place, so
  // exactly one of them is visible.
  const bool finishShown = s->buttons & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH);
  b->enabled = (s->buttons & PSWIZB_BACK) != 0;
  n->visible = !finishShown;
  n->enabled = (s->buttons & PSWIZB_NEXT) != 0;
  f->visible = finishShown;
  f->enabled = (s->buttons & PSWIZB_FINISH) != 0;
  // Enter presses Next, or Finish where Finish stands in its place.
  n->style = (n->style & ~BS_TYPEMASK) | (finishShown ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON);
  f->style = (f->style & ~BS_TYPEMASK) | (finishShown ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
  // A button that went away or went grey gives the focus to the one that stands there.
  HWND focus = FocusWindow();
  WindowData* fw = Lookup(focus);
  // Checked after the buttons have their new state. A focus whose owner is not the sheet is left
  // where it is.
  if (fw && fw->owner == sheet && (!fw->visible || !fw->enabled)) {
    HWND to = finishShown ? finish : next;
    if (!Lookup(to)->enabled) to = GetDlgItem(sheet, IDCANCEL);
    SetFocusWindow(to);
  }
  Repaint(sheet);
}

// Labels, frames and icons are passed over even with WS_TABSTOP set. On null, activate falls back
// to Next.
HWND firstTabStop(HWND page) {
  for (HWND c : DialogControls(page)) {
    WindowData* w = Lookup(c);
    const ControlKind k = KindOf(w);
    if (w->visible && w->enabled && (w->style & WS_TABSTOP) && k != ControlKind::GroupBox &&
        k != ControlKind::Text && k != ControlKind::Icon)
      return c;
  }
  return nullptr;
}

// Builds the page if needed, hides the old one, then shows the new. A failed build returns before
// anything changes, so the old page stays. An index out of range, such as the -1 that step passes
// for Back on page 0, is ignored.
void activate(HWND sheet, Sheet* s, int index) {
  if (index < 0 || index >= int(s->pages.size()) || index == s->current) return;
  Page& p = s->pages[size_t(index)];
  if (!p.window) {
    p.window = BuildDialog(p.form, sheet, p.desc.pfnDlgProc, s->pageThread);
    if (!p.window) return;
    WindowData* w = Lookup(p.window);
    // right and bottom are read as the page's size, which holds while its frame starts at 0, 0.
    // Once moved, a page 300 wide at pageX 11 ends at 311.
    const int pw = int(w->frame.right), ph = int(w->frame.bottom);
    w->frame = {s->pageX, s->pageY, s->pageX + pw, s->pageY + ph};
    // Sent once in a page's life, so coming back to a page does not set it up again. The pages
    // vector no longer grows by now, so the address of desc stays valid.
    SendMessageA(p.window, WM_INITDIALOG, 0, LPARAM(&p.desc));
  }
  if (s->current >= 0) {
    if (WindowData* old = Lookup(s->pages[size_t(s->current)].window)) old->visible = false;
  }
  // Must come before PSN_SETACTIVE, since notify sends to the current page.
  s->current = index;
  WindowData* w = Lookup(p.window);
  if (!w) return;
  w->visible = true;
  SetWindowTextA(sheet, p.title.c_str());
  HWND first = firstTabStop(p.window);
  SetFocusWindow(first ? first : GetDlgItem(sheet, kNext));
  if (WindowData* f = Lookup(first); f && f->className == "EDIT")
    SendMessageA(first, EM_SETSEL, 0, -1);
  notify(sheet, s, PSN_SETACTIVE);
  Repaint(sheet);
}

// Pages named by a string have no number to compare and cannot be found this way. The -1 makes
// activate do nothing.
int pageById(Sheet* s, LRESULT id) {
  for (size_t i = 0; i < s->pages.size(); ++i)
    if (IS_INTRESOURCE(s->pages[i].desc.pszTemplate) &&
        LRESULT(reinterpret_cast<uintptr_t>(s->pages[i].desc.pszTemplate)) == id)
      return int(i);
  return -1;
}

// Next and Back: -1 stays, 0 takes the neighbouring page, a dialog id goes to that page.
void step(HWND sheet, Sheet* s, UINT code, int by) {
  const LRESULT answer = notify(sheet, s, code);
  if (answer == -1) return;
  const int to = answer == 0 ? s->current + by : pageById(s, answer);
  activate(sheet, s, to);
}

void finish(HWND sheet, Sheet* s, UINT code, intptr_t result) {
  if (notify(sheet, s, code) != 0) return;  // the page keeps the wizard open
  EndDialog(sheet, result);
}

intptr_t SheetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Sheet* s = sheetOf(hwnd);
  if (!s) return FALSE;
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case PSM_SETWIZBUTTONS:
      s->buttons = DWORD(lParam);
      applyButtons(hwnd, s);
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wParam)) {
        case kBack:
          if (s->buttons & PSWIZB_BACK) step(hwnd, s, PSN_WIZBACK, -1);
          return TRUE;
        case kNext:
          if (s->buttons & PSWIZB_NEXT) step(hwnd, s, PSN_WIZNEXT, 1);
          return TRUE;
        case kFinish:
          if (s->buttons & PSWIZB_FINISH) finish(hwnd, s, PSN_WIZFINISH, 1);
          return TRUE;
        case IDCANCEL:
          finish(hwnd, s, PSN_QUERYCANCEL, 0);
          return TRUE;
      }
      return FALSE;
    case WM_DESTROY: {
      // The pages go with the sheet, each with its own controls.
      for (Page& p : s->pages) {
        if (!p.window) continue;
        HWND page = p.window;
        p.window = nullptr;
        // The page is unlinked from the sheet's children before it is destroyed, so the sheet's
        // own teardown does not come to it a second time.
        if (WindowData* d = Lookup(hwnd))
          d->children.erase(std::remove(d->children.begin(), d->children.end(), page),
                            d->children.end());
        // Fetched while the window data still exists and deleted after DestroyWindow, so messages
        // during the destruction can still use it.
        Dialog* state = Lookup(page) ? Lookup(page)->dialog : nullptr;
        DestroyWindow(page);
        delete state;
      }
      return TRUE;
    }
  }
  return FALSE;
}

DialogControl button(int id, const char* text, int x, int y) {
  DialogControl c;
  c.className = "BUTTON";
  c.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  c.id = id;
  c.text = text;
  c.x = x;
  c.y = y;
  c.cx = kButtonW;
  c.cy = kButtonH;
  return c;
}

intptr_t runSheet(const PROPSHEETHEADERA* h, DWORD pageThread) {
  Sheet s;
  s.pageThread = pageThread;
  int width = 0, height = 0, pointSize = 9;
  // Every template is loaded before a window exists, so a bad page fails the call with no window
  // to undo.
  for (UINT i = 0; i < h->nPages; ++i) {
    Page p;
    p.desc = h->ppsp[i];
    if (!LoadDialogTemplate(p.desc.hInstance ? p.desc.hInstance : h->hInstance, p.desc.pszTemplate,
                            &p.form))
      return -1;
    p.form.style = (p.form.style | WS_CHILD) & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU);
    p.title = (p.desc.dwFlags & PSP_USETITLE) && p.desc.pszTitle ? p.desc.pszTitle : p.form.caption;
    width = std::max(width, p.form.cx);
    height = std::max(height, p.form.cy);
    if (p.form.pointSize > 0) pointSize = p.form.pointSize;
    s.pages.push_back(std::move(p));
  }
  if (s.pages.empty()) return -1;

  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.caption = h->pszCaption ? h->pszCaption : "";
  t.pointSize = pointSize;
  // A largest page of 200 by 100 makes the sheet 214 by 135, with the buttons at y 114: Cancel at
  // x 157, Next and Finish at 100, Back at 50.
  t.cx = width + 2 * kMargin;
  t.cy = height + kMargin + kGap + kButtonH + kMargin;
  const int by = height + kMargin + kGap;
  const int cancelX = t.cx - kMargin - kButtonW, nextX = cancelX - kGap - kButtonW;
  t.controls = {button(kBack, "< 戻る(&B)", nextX - kButtonW, by), button(kNext, "次へ(&N) >", nextX, by),
                button(kFinish, "完了", nextX, by), button(IDCANCEL, "キャンセル", cancelX, by)};
  // Index 2 is Finish, so the order of the list above matters. It starts hidden because it lies
  // over Next.
  t.controls[2].style &= ~WS_VISIBLE;
  // The etched line between the pages and the buttons.
  DialogControl line;
  line.className = "STATIC";
  line.style = WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ;
  line.x = kMargin;
  line.y = by - kGap / 2 - 1;
  line.cx = t.cx - 2 * kMargin;
  line.cy = 2;
  t.controls.push_back(line);

  HWND sheet = BuildDialog(t, h->hwndParent, SheetProc, 0);
  if (!sheet) return -1;
  WindowData* d = Lookup(sheet);
  s.pageX = mulDiv(kMargin, d->dialog->baseX, 4);
  s.pageY = mulDiv(kMargin, d->dialog->baseY, 8);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Must be done before the messages below: until then SheetProc finds no Sheet and answers
    // FALSE, so a page's PSM_SETWIZBUTTONS would be lost.
    sheets()[sheet] = &s;
  }
  SendMessageA(sheet, WM_INITDIALOG, 0, 0);
  const int start = h->nStartPage < h->nPages ? int(h->nStartPage) : 0;
  activate(sheet, &s, start);
  const intptr_t result = RunModal(sheet, h->hwndParent);
  std::lock_guard<std::mutex> lock(g_mutex);
  sheets().erase(sheet);
  return result;
}

}  // namespace
}  // namespace platform

using namespace platform;

intptr_t PropertySheetA(const PROPSHEETHEADERA* header) {
  if (!header || !header->ppsp || header->nPages == 0 || header->nPages > 16) return -1;
  // Taken before the switch of threads, since inside the lambda it would name the main thread.
  const DWORD caller = GetCurrentThreadId();
  intptr_t result = -1;
  // The lambda works on this function's locals by reference, so this relies on RunOnMainThread
  // returning after the lambda has run.
  RunOnMainThread([&] { result = runSheet(header, caller); });
  return result;
}

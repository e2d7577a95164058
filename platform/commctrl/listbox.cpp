// The list box: one column of texts, each with a word of item data, kept in order when
// the list is sorted; one selected entry; a vertical scroll bar when the entries do not
// fit. A change the player makes is reported with LBN_SELCHANGE when the list notifies.
#include <algorithm>
#include <cstring>

#include "platform/commctrl/commctrl.h"
#include "platform/commctrl/controls.h"
#include "platform/commctrl/scrollbar.h"
#include "platform/win/backend.h"
#include "platform/win/window_data.h"

namespace platform {
namespace {

constexpr int kBar = kScrollBarWidth;
// Once the list holds this many entries, LB_ADDSTRING answers LB_ERR. A longer text is not refused
// but cut at kMaxText bytes.
constexpr size_t kMaxEntries = 4096;
constexpr size_t kMaxText = 1024;

struct Entry {
  std::string text;
  LPARAM data = 0;
};

struct ListState {
  std::vector<Entry> entries;
  int selected = -1;
  int top = 0;
};

// Makes the state on first use and leaves it to the window's shared pointer. The cast has no
// check, so for a list box d->state must hold nothing but a ListState.
ListState* stateOf(WindowData* d) {
  if (!d->state) d->state = std::make_shared<ListState>();
  return static_cast<ListState*>(d->state.get());
}

int rowHeight(HWND hwnd) {
  int w = 0, h = 0;
  backend().measure("M", PointSizeOf(hwnd), &w, &h);
  // The floor of 8 also keeps the divisions by the row height from dividing by zero.
  return std::max(h, 8);
}

int visibleRows(HWND hwnd, WindowData* d) {
  // The 4 pixels are the border, 2 above and 2 below: a frame 104 high with rows of 12 gives 100 /
  // 12 = 8 whole rows.
  return std::max(1, int(d->frame.bottom - d->frame.top - 4) / rowHeight(hwnd));
}

// Scrolls no further than needed: with 5 rows and top 0, selecting entry 7 sets top to 3, so it
// becomes the last row.
void keepSelectionInView(HWND hwnd, WindowData* d, ListState* l) {
  const int rows = visibleRows(hwnd, d);
  if (l->selected >= 0) {
    if (l->selected < l->top) l->top = l->selected;
    if (l->selected >= l->top + rows) l->top = l->selected - rows + 1;
  }
  // With fewer entries than rows the inner minimum is negative, so the maximum with 0 has to come
  // last.
  l->top = std::max(0, std::min(l->top, int(l->entries.size()) - rows));
}

// Case-insensitive order of ASCII letters, byte order otherwise, as a sorted list keeps.
bool before(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

void choose(HWND hwnd, WindowData* d, ListState* l, int index) {
  if (l->entries.empty()) return;
  index = std::max(0, std::min(index, int(l->entries.size()) - 1));
  const bool changed = index != l->selected;
  l->selected = index;
  keepSelectionInView(hwnd, d, l);
  Repaint(hwnd);
  // Told last, when the new index is stored, so a parent that sends LB_GETCURSEL in answer gets
  // it. A choice clamped back to the same entry stays silent.
  if (changed && (d->style & LBS_NOTIFY)) NotifyParent(hwnd, LBN_SELCHANGE);
}

}  // namespace

LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowData* d = Lookup(hwnd);
  if (!d) return 0;
  ListState* l = stateOf(d);
  const int count = int(l->entries.size());
  // Compared as signed, so that a wParam of -1 is refused rather than read as a huge index.
  auto valid = [&](WPARAM i) { return intptr_t(i) >= 0 && intptr_t(i) < count; };
  switch (msg) {
    case LB_ADDSTRING: {
      const char* text = reinterpret_cast<const char*>(lParam);
      if (!text || l->entries.size() >= kMaxEntries) return LB_ERR;
      Entry e;
      e.text.assign(text, strnlen(text, kMaxText));
      size_t at = l->entries.size();
      // upper_bound places an equal text after those already there: adding "b" to "a", "B" gives
      // index 2.
      if (d->style & LBS_SORT)
        at = size_t(std::upper_bound(l->entries.begin(), l->entries.end(), e,
                                     [](const Entry& a, const Entry& b) { return before(a.text, b.text); }) -
                    l->entries.begin());
      l->entries.insert(l->entries.begin() + ptrdiff_t(at), e);
      // Keeps the same entry selected when one is put at or before it: selected 2 becomes 3 after
      // an insert at 1. With -1 nothing moves.
      if (l->selected >= int(at)) ++l->selected;
      Repaint(hwnd);
      return LRESULT(at);
    }
    case LB_RESETCONTENT:
      l->entries.clear();
      l->selected = -1;
      l->top = 0;
      Repaint(hwnd);
      return 0;
    case LB_SETCURSEL:
      // Any index out of range clears the selection. This message does not go through choose, so
      // the parent gets no LBN_SELCHANGE for it.
      if (!valid(wParam)) {
        l->selected = -1;
        Repaint(hwnd);
        return intptr_t(wParam) == -1 ? 0 : LB_ERR;
      }
      l->selected = int(wParam);
      keepSelectionInView(hwnd, d, l);
      Repaint(hwnd);
      return LRESULT(wParam);
    case LB_GETCURSEL:
      return l->selected;
    case LB_GETCOUNT:
      return count;
    case LB_GETTOPINDEX:
      return l->top;
    case LB_GETTEXTLEN:
      return valid(wParam) ? LRESULT(l->entries[wParam].text.size()) : LB_ERR;
    case LB_GETTEXT: {
      // As on the desktop the buffer must hold LB_GETTEXTLEN + 1 bytes.
      char* out = reinterpret_cast<char*>(lParam);
      if (!valid(wParam) || !out) return LB_ERR;
      const std::string& t = l->entries[wParam].text;
      std::memcpy(out, t.c_str(), t.size() + 1);
      return LRESULT(t.size());
    }
    case LB_GETITEMDATA:
      return valid(wParam) ? l->entries[wParam].data : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid(wParam)) return LB_ERR;
      l->entries[wParam].data = lParam;
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Repaint(hwnd);
      return 0;
    case WM_KEYDOWN: {
      const int rows = visibleRows(hwnd, d);
      const int at = l->selected;
      switch (int(wParam)) {
        case VK_UP:
        case VK_LEFT:
          choose(hwnd, d, l, at < 0 ? 0 : at - 1);
          break;
        case VK_DOWN:
        case VK_RIGHT:
          choose(hwnd, d, l, at < 0 ? 0 : at + 1);
          break;
        case VK_HOME:
          choose(hwnd, d, l, 0);
          break;
        case VK_END:
          choose(hwnd, d, l, count - 1);
          break;
        case VK_PRIOR:
          // A page step keeps one row in common: with 8 rows, entry 10 goes to 3. Without a
          // selection the negative result is clamped to 0 by choose.
          choose(hwnd, d, l, at - rows + 1);
          break;
        case VK_NEXT:
          choose(hwnd, d, l, at < 0 ? rows - 1 : at + rows - 1);
          break;
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      // The halves are signed, so a position left of or above the window stays negative.
      const int x = int(int16_t(LOWORD(lParam))), y = int(int16_t(HIWORD(lParam)));
      const int w = int(d->frame.right - d->frame.left), h = int(d->frame.bottom - d->frame.top);
      const int rows = visibleRows(hwnd, d);
      if ((d->style & WS_VSCROLL) && count > rows && x >= w - 2 - kBar) {
        l->top = ScrollBarClick(y - 2, h - 4, l->top, rows, count);
        Repaint(hwnd);
        return 0;
      }
      const int row = l->top + std::max(0, y - 2) / rowHeight(hwnd);
      // A click in the blank space below the last entry changes nothing.
      if (row < count) choose(hwnd, d, l, row);
      return 0;
    }
  }
  return 0;
}

void PaintListBox(HWND hwnd, Canvas& c, int x, int y, bool focused) {
  WindowData* d = Lookup(hwnd);
  if (!d) return;
  ListState* l = stateOf(d);
  const int w = int(d->frame.right - d->frame.left), h = int(d->frame.bottom - d->frame.top);
  c.fill(x, y, w, h, kColourWindow);
  c.edge(x, y, w, h, false);
  const int rh = rowHeight(hwnd), rows = visibleRows(hwnd, d), count = int(l->entries.size());
  const bool bar = (d->style & WS_VSCROLL) && count > rows;
  const int textW = w - 4 - (bar ? kBar : 0);
  c.clip(x + 2, y + 2, w - 4, h - 4);
  // One row beyond the whole ones is drawn, and the clip cuts it at the border.
  for (int i = l->top; i < count && i < l->top + rows + 1; ++i) {
    const int ry = y + 2 + (i - l->top) * rh;
    const bool sel = i == l->selected;
    // The selection stays shown when the list does not have the focus, as list boxes do.
    if (sel) c.fill(x + 2, ry, textW, rh, kColourSelection);
    c.text(l->entries[size_t(i)].text, x + 4, ry, textW - 4, rh, sel ? kColourSelText : kColourText,
           false);
    if (sel && focused) c.dots(x + 2, ry, textW, rh);
  }
  // Without a selection the focus is marked where the first row would be, even in an empty list.
  if (focused && l->selected < 0) c.dots(x + 2, y + 2, textW, rh);
  c.unclip();
  if (bar) PaintScrollBar(c, x + w - 2 - kBar, y + 2, h - 4, l->top, rows, count);
}

}  // namespace platform

// The tree view: items with a text, a picture from a picture list and a parameter, in
// levels under an invisible root; expand buttons, dotted lines (also at the root), and a
// selection that stays shown while the tree does not have the focus, and a scroll bar
// when the rows do not all fit (TVS_NOSCROLL: none). Every change of the
// selection, by the player or by TVM_SELECTITEM, is first put to the dialog as
// TVN_SELCHANGINGA with the old and the new item, which may refuse it.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/commctrl/commctrl.h"
#include "platform/commctrl/controls.h"
#include "platform/commctrl/scrollbar.h"
#include "platform/win/backend.h"
#include "platform/win/window_data.h"

namespace platform {
namespace {

// Keeps each tree as a map from numeric ids to items, with ordered child lists and a root list
// that give the order on screen. The procedure turns messages, keys and clicks into changes of
// that state; the flat list of open rows, rebuilt from it on each use, serves scrolling, hit tests
// and painting alike. Selection by key, click or message goes through one function that asks the
// dialog before it commits. An id in a child list must also be in the map, since the walks use
// what they find there without a check.
constexpr int kIndent = 19;
constexpr size_t kMaxItems = 8192;
constexpr size_t kMaxText = 260;

// The tree's links are ids, not pointers, so a stale handle from the dialog fails its lookup
// instead of reaching freed memory. An image of -1 means no picture.
struct Item {
  uintptr_t parent = 0;  // 0: a top-level item
  std::vector<uintptr_t> children;
  std::string text;
  int image = -1, selectedImage = -1;
  LPARAM param = 0;
  bool expanded = false;
};

// Id 0 stands for "none" in `selected`, in an item's `parent` and in results, which is why
// numbering starts at 1. `top` counts open rows, not items, so it has to be brought back into
// range when rows close or go away.
struct TreeState {
  std::map<uintptr_t, Item> items;
  std::vector<uintptr_t> roots;
  uintptr_t selected = 0;
  uintptr_t nextId = 1;  // handles are never used twice in one tree
  int top = 0;           // first row shown
  HIMAGELIST pictures = nullptr;
};

// Creates the state on first use, so whichever of the procedure or the painter comes first finds
// an empty tree. The cast relies on nothing else having put another type in this window's `state`.
TreeState* stateOf(WindowData* d) {
  if (!d->state) d->state = std::make_shared<TreeState>();
  return static_cast<TreeState*>(d->state.get());
}

HTREEITEM handleOf(uintptr_t id) { return reinterpret_cast<HTREEITEM>(id); }
uintptr_t idOf(HTREEITEM h) { return reinterpret_cast<uintptr_t>(h); }

// Null for 0 and for ids no longer in the tree. The map's nodes do not move, so the pointer
// survives insertions and the removal of other items, but not of this one.
Item* find(TreeState* t, uintptr_t id) {
  auto it = t->items.find(id);
  return it == t->items.end() ? nullptr : &it->second;
}

// The list that holds `id` itself: its parent's children, or the roots. An unknown id also gets
// the roots, so look the item up first where that matters.
std::vector<uintptr_t>& siblingsOf(TreeState* t, uintptr_t id) {
  Item* i = find(t, id);
  if (i && i->parent) return find(t, i->parent)->children;
  return t->roots;
}

// The items whose parents are all expanded, top to bottom, with their levels.
void visible(TreeState* t, const std::vector<uintptr_t>& level, int depth,
             std::vector<std::pair<uintptr_t, int>>* out) {
  for (uintptr_t id : level) {
    out->push_back({id, depth});
    Item* i = find(t, id);
    if (i->expanded) visible(t, i->children, depth + 1, out);
  }
}

std::vector<std::pair<uintptr_t, int>> visibleRows(TreeState* t) {
  std::vector<std::pair<uintptr_t, int>> rows;
  visible(t, t->roots, 0, &rows);
  return rows;
}

// Returns -1 for an item that is gone or lies under a collapsed ancestor; callers treat that as no
// row.
int rowIndex(TreeState* t, uintptr_t id) {
  auto rows = visibleRows(t);
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].first == id) return int(i);
  return -1;
}

// Two pixels more than the font's height, and at least 18. Painting and hit testing both use it,
// so that clicks land on the row that was drawn.
int rowHeight(HWND hwnd) {
  int w = 0, h = 0;
  backend().measure("M", PointSizeOf(hwnd), &w, &h);
  return std::max(h + 2, 18);
}

// Counts whole rows inside the two-pixel edges, and at least one so that paging and scrolling have
// a step. A frame 200 high with 18-pixel rows gives 196 / 18 = 10.
int rowsShown(HWND hwnd, WindowData* d) {
  return std::max(1, int(d->frame.bottom - d->frame.top - 4) / rowHeight(hwnd));
}

// The tree shows its scroll bar while more rows are open than fit.
bool hasBar(HWND hwnd, WindowData* d, int rows) {
  return !(d->style & TVS_NOSCROLL) && rows > rowsShown(hwnd, d);
}

// Scrolls as little as needed to show the selection, then clamps. With 30 rows open, 10 shown,
// `top` 0 and the selection on row 12, `top` becomes 12 - 10 + 1 = 3. The final clamp also runs
// without a selection, so a shrunken tree does not stay scrolled past its end; when all rows fit,
// `top` is 0.
void keepInView(HWND hwnd, WindowData* d, TreeState* t) {
  const int n = int(visibleRows(t).size()), shown = rowsShown(hwnd, d);
  const int at = t->selected ? rowIndex(t, t->selected) : -1;
  if (at >= 0 && at < t->top) t->top = at;
  if (at >= t->top + shown) t->top = at - shown + 1;
  t->top = std::max(0, std::min(t->top, n - shown));
}

// Removes the item and its descendants from the map, and clears the selection if it was among
// them. It leaves the sibling list alone: the caller must unlink `id` from there first, or the
// next walk meets an id without an item.
void eraseSubtree(TreeState* t, uintptr_t id) {
  Item* i = find(t, id);
  if (!i) return;
  for (uintptr_t c : std::vector<uintptr_t>(i->children)) eraseSubtree(t, c);
  if (t->selected == id) t->selected = 0;
  t->items.erase(id);
}

// Fills just the fields the caller's mask asks for, besides the handle. The item must exist;
// callers check that beforehand.
void fillItem(TreeState* t, uintptr_t id, TVITEMA* out) {
  Item* i = find(t, id);
  out->hItem = handleOf(id);
  if (out->mask & TVIF_TEXT) {
    if (out->pszText && out->cchTextMax > 0) {
      // The limit is in bytes and includes the terminator. The loop below backs up so that a UTF-8
      // character is not split: a two-byte character with room for one byte leaves an empty
      // string.
      size_t n = std::min(i->text.size(), size_t(out->cchTextMax - 1));
      while (n > 0 && n < i->text.size() && (uint8_t(i->text[n]) & 0xC0) == 0x80) --n;
      std::memcpy(out->pszText, i->text.data(), n);
      out->pszText[n] = '\0';
    }
  }
  if (out->mask & TVIF_IMAGE) out->iImage = i->image;
  if (out->mask & TVIF_SELECTEDIMAGE) out->iSelectedImage = i->selectedImage;
  if (out->mask & TVIF_PARAM) out->lParam = i->param;
  if (out->mask & TVIF_CHILDREN) out->cChildren = i->children.empty() ? 0 : 1;
  if (out->mask & TVIF_STATE)
    out->state = (t->selected == id ? TVIS_SELECTED : 0) | (i->expanded ? TVIS_EXPANDED : 0);
}

// Asks the dialog, then moves the selection. False when the dialog refused.
bool select(HWND hwnd, WindowData* d, TreeState* t, uintptr_t id, UINT action) {
  // Choosing the current item again succeeds without sending a notice.
  if (id == t->selected) return true;
  NMTREEVIEWA n{};
  n.hdr.hwndFrom = hwnd;
  n.hdr.idFrom = uintptr_t(d->controlId);
  n.hdr.code = TVN_SELCHANGINGA;
  n.action = action;
  // Text is left out of the mask, so the notice carries no text buffer for the dialog to read.
  n.itemOld.mask = n.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
  if (t->selected) fillItem(t, t->selected, &n.itemOld);
  if (id) fillItem(t, id, &n.itemNew);
  const HWND owner = d->owner;
  // The call returns only after the dialog has handled the notice, and a nonzero answer is a
  // refusal. Nothing in the tree has changed yet, so refusing needs no undo.
  if (SendMessageA(owner, WM_NOTIFY, WPARAM(d->controlId), LPARAM(&n))) return false;
  // The dialog may have changed the tree meanwhile.
  if (!Lookup(hwnd) || (id && !find(t, id))) return false;
  t->selected = id;
  // Opens the ancestors before scrolling, because an item under a collapsed one has no row to
  // scroll to. For id 0 the lookup is null and the loop does not run.
  for (Item* i = find(t, id); i && i->parent; i = find(t, i->parent)) find(t, i->parent)->expanded = true;
  keepInView(hwnd, d, t);
  n.hdr.code = TVN_SELCHANGEDA;
  n.itemOld = n.itemNew;
  SendMessageA(owner, WM_NOTIFY, WPARAM(d->controlId), LPARAM(&n));
  Repaint(hwnd);
  return true;
}

// Does nothing for a childless item or one already in the wanted state, so callers need not test
// for that.
void setExpanded(HWND hwnd, WindowData* d, TreeState* t, uintptr_t id, bool on) {
  Item* i = find(t, id);
  if (!i || i->children.empty() || i->expanded == on) return;
  // Set before the selection moves. select() opens only the ancestors of its target, so this item
  // stays closed.
  i->expanded = on;
  // Collapsing over the selection moves it to the collapsed item.
  if (!on) {
    // Climbs from the selection until a parent is the collapsed item. With C selected under B
    // under A, collapsing A tests C, then matches at B, whose parent is A.
    for (Item* s = find(t, t->selected); s && s->parent; s = find(t, s->parent))
      if (s->parent == id) {
        select(hwnd, d, t, id, TVC_UNKNOWN);
        break;
      }
  }
  keepInView(hwnd, d, t);
  Repaint(hwnd);
}

// Returns 0 when there is no such item. The first switch answers the codes that ignore `id`; the
// rest need a known item. "Visible" here means that all ancestors are open, not that the row is
// scrolled into view.
uintptr_t nextOf(TreeState* t, uintptr_t id, UINT code) {
  Item* i = find(t, id);
  switch (code) {
    case TVGN_ROOT:
      return t->roots.empty() ? 0 : t->roots.front();
    case TVGN_CARET:
      return t->selected;
    case TVGN_FIRSTVISIBLE: {
      auto rows = visibleRows(t);
      return size_t(t->top) < rows.size() ? rows[size_t(t->top)].first : 0;
    }
  }
  if (!i) return 0;
  switch (code) {
    case TVGN_PARENT:
      return i->parent;
    case TVGN_CHILD:
      return i->children.empty() ? 0 : i->children.front();
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
      auto& s = siblingsOf(t, id);
      auto at = std::find(s.begin(), s.end(), id);
      if (code == TVGN_NEXT) return at + 1 < s.end() ? *(at + 1) : 0;
      return at > s.begin() ? *(at - 1) : 0;
    }
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
      auto rows = visibleRows(t);
      const int at = rowIndex(t, id);
      // An item hidden under a collapsed ancestor has no neighbouring rows.
      if (at < 0) return 0;
      const int to = at + (code == TVGN_NEXTVISIBLE ? 1 : -1);
      return to >= 0 && size_t(to) < rows.size() ? rows[size_t(to)].first : 0;
    }
  }
  return 0;
}

}  // namespace

LRESULT TreeViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowData* d = Lookup(hwnd);
  if (!d) return 0;
  TreeState* t = stateOf(d);
  switch (msg) {
    case TVM_INSERTITEMA: {
      const auto* in = reinterpret_cast<const TVINSERTSTRUCTA*>(lParam);
      // The result is the new item's handle, so 0 reports failure: no data, a full tree or an
      // unknown parent. A null parent handle means top level, as TVI_ROOT does.
      if (!in || t->items.size() >= kMaxItems) return 0;
      uintptr_t parent = idOf(in->hParent);
      if (in->hParent == TVI_ROOT) parent = 0;
      if (parent && !find(t, parent)) return 0;
      Item item;
      item.parent = parent;
      if (in->item.mask & TVIF_TEXT && in->item.pszText)
        item.text.assign(in->item.pszText, strnlen(in->item.pszText, kMaxText));
      if (in->item.mask & TVIF_IMAGE) item.image = in->item.iImage;
      // Without a selected picture of its own, an item keeps its normal one when selected. This
      // must come after `image` is read and before the override below.
      item.selectedImage = item.image;
      if (in->item.mask & TVIF_SELECTEDIMAGE) item.selectedImage = in->item.iSelectedImage;
      if (in->item.mask & TVIF_PARAM) item.param = in->item.lParam;
      const uintptr_t id = t->nextId++;
      t->items[id] = item;
      std::vector<uintptr_t>& into = parent ? find(t, parent)->children : t->roots;
      if (in->hInsertAfter == TVI_FIRST) {
        into.insert(into.begin(), id);
      } else {
        // Goes right behind the named sibling. A handle that is not in this list, as with
        // TVI_LAST, puts the item at the end.
        auto at = std::find(into.begin(), into.end(), idOf(in->hInsertAfter));
        into.insert(at == into.end() ? into.end() : at + 1, id);
      }
      Repaint(hwnd);
      return LRESULT(id);
    }
    case TVM_DELETEITEM: {
      HTREEITEM h = reinterpret_cast<HTREEITEM>(lParam);
      // Clears everything at once but leaves `nextId` running, so old handles stay invalid for
      // items added later.
      if (h == TVI_ROOT || !h) {
        t->items.clear();
        t->roots.clear();
        t->selected = 0;
        t->top = 0;
        Repaint(hwnd);
        return TRUE;
      }
      const uintptr_t id = idOf(h);
      Item* i = find(t, id);
      if (!i) return FALSE;
      // Unlinking comes before erasing, since finding the sibling list needs the item to be in the
      // map still. The parent's id is copied for the same reason: `i` dangles after eraseSubtree.
      auto& s = siblingsOf(t, id);
      s.erase(std::remove(s.begin(), s.end(), id), s.end());
      const uintptr_t parent = i->parent;
      const bool hadSelection = t->selected != 0;
      eraseSubtree(t, id);
      // If the selection was in the deleted branch, the parent takes it over directly, without the
      // notices that select() sends. Deleting a top-level branch leaves nothing selected.
      if (hadSelection && !t->selected && parent) t->selected = parent;
      keepInView(hwnd, d, t);
      Repaint(hwnd);
      return TRUE;
    }
    case TVM_EXPAND: {
      const uintptr_t id = idOf(reinterpret_cast<HTREEITEM>(lParam));
      Item* i = find(t, id);
      if (!i) return FALSE;
      // Whatever is neither TVE_EXPAND nor a toggle of a closed item collapses. The answer is TRUE
      // for any known item, even if nothing changed.
      const bool on = wParam == TVE_EXPAND || (wParam == TVE_TOGGLE && !i->expanded);
      setExpanded(hwnd, d, t, id, on);
      return TRUE;
    }
    case TVM_GETCOUNT:
      return LRESULT(t->items.size());
    case TVM_SETIMAGELIST: {
      HIMAGELIST old = t->pictures;
      // Only the handle is kept. The old list goes back to the caller and is not destroyed here.
      t->pictures = reinterpret_cast<HIMAGELIST>(lParam);
      Repaint(hwnd);
      return LRESULT(old);
    }
    case TVM_GETNEXTITEM:
      return LRESULT(nextOf(t, idOf(reinterpret_cast<HTREEITEM>(lParam)), UINT(wParam)));
    case TVM_SELECTITEM: {
      if (wParam != TVGN_CARET) return FALSE;
      const uintptr_t id = idOf(reinterpret_cast<HTREEITEM>(lParam));
      // An id of 0 is let through: it asks to clear the selection, which the dialog may refuse
      // too.
      if (id && !find(t, id)) return FALSE;
      return select(hwnd, d, t, id, TVC_UNKNOWN) ? TRUE : FALSE;
    }
    case TVM_GETITEMA: {
      auto* out = reinterpret_cast<TVITEMA*>(lParam);
      if (!out || !find(t, idOf(out->hItem))) return FALSE;
      fillItem(t, idOf(out->hItem), out);
      return TRUE;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Repaint(hwnd);
      return 0;
    case WM_KEYDOWN: {
      auto rows = visibleRows(t);
      if (rows.empty()) return 0;
      // -1 when nothing is selected or the selection has no open row; Up and Down then start at
      // the first row.
      int at = t->selected ? rowIndex(t, t->selected) : -1;
      const int shown = rowsShown(hwnd, d), n = int(rows.size());
      // Clamps to the open rows, so the cases below can pass rows beyond either end.
      auto go = [&](int row) {
        row = std::max(0, std::min(row, n - 1));
        select(hwnd, d, t, rows[size_t(row)].first, TVC_BYKEYBOARD);
      };
      Item* sel = find(t, t->selected);
      switch (int(wParam)) {
        case VK_UP:
          go(at < 0 ? 0 : at - 1);
          break;
        case VK_DOWN:
          go(at < 0 ? 0 : at + 1);
          break;
        case VK_HOME:
          go(0);
          break;
        case VK_END:
          go(n - 1);
          break;
        case VK_PRIOR:
          // A page is one row less than what fits, so a row of the old view stays in sight. With
          // 10 shown, Page Down from row 4 goes to row 13 and Page Up from row 13 back to 4.
          go(at - shown + 1);
          break;
        case VK_NEXT:
          go(at + shown - 1);
          break;
        case VK_RIGHT:
          if (!sel) break;
          // The first press opens the item and the next one steps to its first child. Left mirrors
          // this: close, then go to the parent.
          if (!sel->children.empty() && !sel->expanded)
            setExpanded(hwnd, d, t, t->selected, true);
          else if (!sel->children.empty())
            select(hwnd, d, t, sel->children.front(), TVC_BYKEYBOARD);
          break;
        case VK_LEFT:
          if (!sel) break;
          if (sel->expanded)
            setExpanded(hwnd, d, t, t->selected, false);
          else if (sel->parent)
            select(hwnd, d, t, sel->parent, TVC_BYKEYBOARD);
          break;
        case VK_ADD:
          if (sel) setExpanded(hwnd, d, t, t->selected, true);
          break;
        case VK_SUBTRACT:
          if (sel) setExpanded(hwnd, d, t, t->selected, false);
          break;
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      // The signed casts keep coordinates left of or above the window negative instead of very
      // large.
      const int x = int(int16_t(LOWORD(lParam))), y = int(int16_t(HIWORD(lParam)));
      auto rows = visibleRows(t);
      const int w = int(d->frame.right - d->frame.left), h = int(d->frame.bottom - d->frame.top);
      const int n = int(rows.size());
      // The bar is tested first because it covers the right end of the rows. Its click function
      // counts from the bar's own top, hence the 2 taken off `y` and the 4 off the height.
      if (hasBar(hwnd, d, n) && x >= w - 2 - kScrollBarWidth) {
        t->top = ScrollBarClick(y - 2, h - 4, t->top, rowsShown(hwnd, d), n);
        Repaint(hwnd);
        return 0;
      }
      // With 18-pixel rows, `top` 3 and y = 40, this is 3 + 38 / 18 = row 5. The upper edge counts
      // as the first row; clicks below the last row are ignored.
      const int row = t->top + std::max(0, y - 2) / rowHeight(hwnd);
      if (row >= int(rows.size())) return 0;
      const auto [id, depth] = rows[size_t(row)];
      const int level = depth + ((d->style & TVS_LINESATROOT) ? 1 : 0);
      // Must match the columns the painter uses. Level 1 has its button column at x 2 to 20 and
      // level 2 at 21 to 39; level 0, a top-level item without TVS_LINESATROOT, has no button.
      const int buttonX = 2 + (level - 1) * kIndent;
      Item* i = find(t, id);
      if ((d->style & TVS_HASBUTTONS) && level > 0 && !i->children.empty() && x >= buttonX &&
          x < buttonX + kIndent) {
        // A click on the button opens or closes the branch without selecting the item.
        setExpanded(hwnd, d, t, id, !i->expanded);
        return 0;
      }
      select(hwnd, d, t, id, TVC_BYMOUSE);
      return 0;
    }
  }
  return 0;
}

void PaintTreeView(HWND hwnd, Canvas& c, int x, int y, bool focused) {
  WindowData* d = Lookup(hwnd);
  if (!d) return;
  TreeState* t = stateOf(d);
  const int w = int(d->frame.right - d->frame.left), h = int(d->frame.bottom - d->frame.top);
  c.fill(x, y, w, h, kColourWindow);
  c.edge(x, y, w, h, false);
  const int rh = rowHeight(hwnd), shown = rowsShown(hwnd, d);
  // Looked up by handle at each paint, so a list destroyed in the meantime gives null and the
  // items are drawn without pictures.
  const PictureList* pictures = PictureListOf(t->pictures);
  const bool lines = d->style & TVS_HASLINES, buttons = d->style & TVS_HASBUTTONS;
  const bool atRoot = d->style & TVS_LINESATROOT;
  auto rows = visibleRows(t);
  const bool bar = hasBar(hwnd, d, int(rows.size()));
  // Keeps long texts and a cut-off last row off the edge and the scroll bar.
  c.clip(x + 2, y + 2, w - 4 - (bar ? kScrollBarWidth : 0), h - 4);
  bool shownFocus = false;
  auto dotsV = [&](int lx, int y0, int y1) {
    for (int yy = y0; yy < y1; yy += 2) c.fill(lx, yy, 1, 1, kColourShadow);
  };
  auto dotsH = [&](int x0, int x1, int ly) {
    for (int xx = x0; xx < x1; xx += 2) c.fill(xx, ly, 1, 1, kColourShadow);
  };
  // One row more than fits whole, so that a partly visible row fills the bottom; the clip cuts it.
  for (int r = t->top; r < int(rows.size()) && r < t->top + shown + 1; ++r) {
    const auto [id, depth] = rows[size_t(r)];
    Item* i = find(t, id);
    const int level = depth + (atRoot ? 1 : 0);
    const int ry = y + 2 + (r - t->top) * rh, mid = ry + rh / 2;
    // The middle of the column left of the item's picture or text: level 1 gives x + 2 + 9. The
    // 9-pixel button box is centred on the same line.
    const int lineX = x + 2 + (level - 1) * kIndent + kIndent / 2;
    if (lines && level > 0) {
      const auto& sibs = siblingsOf(t, id);
      const bool last = sibs.back() == id, first = sibs.front() == id;
      // The first top-level item has nothing above, so its line starts at mid-row; a first child
      // starts at the row's top to join its parent. The last sibling's line ends at mid-row.
      dotsV(lineX, (first && !i->parent) ? mid : ry, last ? mid : ry + rh);
      dotsH(lineX, lineX + kIndent / 2 + 2, mid);
      // The lines of the ancestors that continue below this row.
      int ax = lineX;
      // Moves one column left per ancestor and draws a full-height line where that ancestor has a
      // later sibling. Top-level ancestors have a column only with TVS_LINESATROOT.
      for (Item* a = i; a->parent; a = find(t, a->parent)) {
        ax -= kIndent;
        Item* p = find(t, a->parent);
        const auto& ps = siblingsOf(t, a->parent);
        if (ps.back() != a->parent && (p->parent || atRoot)) dotsV(ax, ry, ry + rh);
      }
    }
    if (buttons && level > 0 && !i->children.empty()) {
      const int bx = lineX - 4, by = mid - 4;
      c.fill(bx, by, 9, 9, kColourWindow);
      c.fill(bx, by, 9, 1, kColourShadow);
      c.fill(bx, by + 8, 9, 1, kColourShadow);
      c.fill(bx, by, 1, 9, kColourShadow);
      c.fill(bx + 8, by, 1, 9, kColourShadow);
      c.fill(bx + 2, mid, 5, 1, kColourText);
      // The bar alone reads as a minus; the upright stroke makes it a plus for a closed item.
      if (!i->expanded) c.fill(bx + 4, by + 2, 1, 5, kColourText);
    }
    int tx = x + 2 + level * kIndent + 1;
    const int image = t->selected == id ? i->selectedImage : i->image;
    // An index of -1 or beyond the list draws nothing and takes no room, so the text moves left.
    if (pictures && image >= 0 && size_t(image) < pictures->pictures.size()) {
      c.picture(pictures->pictures[size_t(image)].data(), pictures->width, pictures->height, tx,
                ry + (rh - pictures->height) / 2);
      tx += pictures->width + 3;
    }
    const int tw = c.textWidth(i->text) + 4;
    const bool sel = t->selected == id;
    // Without the focus, the selection is marked only under TVS_SHOWSELALWAYS, and in the face
    // colour.
    if (sel && (focused || (d->style & TVS_SHOWSELALWAYS)))
      c.fill(tx, ry + 1, tw, rh - 2, focused ? kColourSelection : kColourFace);
    c.text(i->text, tx + 2, ry + (rh - c.lineHeight()) / 2, tw, c.lineHeight(),
           sel && focused ? kColourSelText : kColourText, false);
    if (sel && focused) c.dots(tx, ry + 1, tw, rh - 2);
    shownFocus = shownFocus || (sel && focused);
  }
  // A tree with the focus and no selection in view shows the focus on its first row.
  if (focused && !shownFocus) c.dots(x + 2, y + 2, w - 4 - (bar ? kScrollBarWidth : 0), rh);
  // The clip excludes the scroll bar's strip, so it has to be lifted before the bar is drawn.
  c.unclip();
  if (bar)
    PaintScrollBar(c, x + w - 2 - kScrollBarWidth, y + 2, h - 4, t->top, shown, int(rows.size()));
}

}  // namespace platform

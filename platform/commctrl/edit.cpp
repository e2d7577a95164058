// The edit control: one line of text with a border, scrolled sideways to keep the caret
// in view, a selection made with Shift and the arrows or with the mouse, the clipboard
// (Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+A) and the system's text input, so that an input method
// can compose Japanese. Positions are byte offsets at UTF-8 character boundaries.
#include <algorithm>

#include "platform/commctrl/commctrl.h"
#include "platform/commctrl/controls.h"
#include "platform/win/backend.h"
#include "platform/win/dialog_state.h"
#include "platform/win/window_data.h"

namespace platform {
namespace {

// Runs a one-line text field: EditProc changes the state on messages and PaintEdit draws from it.
// The text lives in WindowData, while caret, anchor, scroll and limit live in an EditState made on
// first use. Typing, pasting and deleting all pass through replaceSelection, which swaps the range
// between anchor and caret and notifies the dialog through changed. Arrow keys and the mouse go
// through moveCaret and repaint without a notice. Offsets must stay on character boundaries,
// because the text is cut at them.
constexpr size_t kDefaultLimit = 30000;
constexpr int kInset = 3;  // text inset from the border, pixels

struct EditState {
  // Equal values mean no selection. The anchor can lie on either side of the caret, so code that
  // needs a range asks selection for the ordered pair.
  size_t caret = 0, anchor = 0;  // the selection runs between anchor and caret
  int scroll = 0;                // pixels of text hidden at the left
  size_t limit = kDefaultLimit;
  bool dragging = false;
};

// The cast relies on no other code storing a different type in an edit window's state.
EditState* stateOf(WindowData* d) {
  if (!d->state) d->state = std::make_shared<EditState>();
  return static_cast<EditState*>(d->state.get());
}

// Bytes of the form 10xxxxxx continue a character and are skipped. In "aあ", four bytes long, the
// boundary after 1 is 4.
size_t nextBoundary(const std::string& s, size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// The mirror of nextBoundary: in "aあ" it steps from 4 over two continuation bytes to 1.
size_t prevBoundary(const std::string& s, size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && (uint8_t(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Rounds an offset down to the start of its character, so offset 3 in "aあ" becomes 1. Offsets past
// the end become the size.
size_t clampBoundary(const std::string& s, size_t i) {
  if (i >= s.size()) return s.size();
  while (i > 0 && (uint8_t(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

int widthOf(HWND hwnd, const std::string& s) {
  int w = 0, h = 0;
  backend().measure(s, PointSizeOf(hwnd), &w, &h);
  return w;
}

// Never below 1, however narrow the frame is.
int innerWidth(WindowData* d) { return std::max(1, int(d->frame.right - d->frame.left) - 2 * kInset); }

// Keeps the caret inside the visible part of the field.
void scrollToCaret(HWND hwnd, WindowData* d, EditState* e) {
  const int x = widthOf(hwnd, d->text.substr(0, e->caret));
  const int w = innerWidth(d);
  // Scrolls a quarter of the width further than needed, to show what follows. With w 100, x 130
  // and scroll 0, scroll becomes 56 and the caret stands at 74.
  if (x - e->scroll > w - 1) e->scroll = x - w + 1 + w / 4;
  if (x < e->scroll) e->scroll = std::max(0, x - w / 4);
  const int total = widthOf(hwnd, d->text);
  // Takes back space left empty after the end of the text. If 130 is also the total width, scroll
  // drops from 56 to 31 and the caret stands at 99, the last column.
  if (total - e->scroll < w) e->scroll = std::max(0, total - w + 1);
}

// Measures the text up to each boundary and keeps the nearest to the click, so a click on the
// right half of a character lands after it. A tie keeps the earlier offset.
size_t offsetAt(HWND hwnd, WindowData* d, EditState* e, int pixelX) {
  const int target = pixelX - kInset + e->scroll;
  size_t best = 0;
  int bestDist = 1 << 30;
  for (size_t i = 0;; i = nextBoundary(d->text, i)) {
    const int dist = std::abs(widthOf(hwnd, d->text.substr(0, i)) - target);
    if (dist < bestDist) {
      bestDist = dist;
      best = i;
    }
    // Tested after measuring, so that the end of the text is a candidate too and empty text gives
    // 0.
    if (i >= d->text.size()) break;
  }
  return best;
}

void selection(EditState* e, size_t* from, size_t* to) {
  *from = std::min(e->caret, e->anchor);
  *to = std::max(e->caret, e->anchor);
}

void changed(HWND hwnd, WindowData* d, EditState* e) {
  scrollToCaret(hwnd, d, e);
  Repaint(hwnd);
  // Sent last, because the dialog's handler runs inside this call and may read the field.
  NotifyParent(hwnd, EN_CHANGE);
}

// Puts `text` in place of the selection, as far as the limit allows; returns whether
// anything changed.
bool replaceSelection(HWND hwnd, WindowData* d, EditState* e, std::string text) {
  size_t from, to;
  selection(e, &from, &to);
  // Only what fits one line: control characters and line breaks are left out.
  std::string clean;
  for (size_t i = 0; i < text.size(); ++i)
    if (uint8_t(text[i]) >= 0x20 && text[i] != 0x7F) clean += text[i];
  // Room counts the selected bytes as already gone: with limit 10, 10 bytes of text and 3
  // selected, 3 bytes fit. The inner min keeps the subtraction from wrapping when the text is
  // longer than a lowered limit.
  const size_t room = e->limit - std::min(e->limit, d->text.size() - (to - from));
  if (clean.size() > room) clean.resize(clampBoundary(clean, room));
  // Empty text with a selection is a deletion and goes on; without one there is nothing to do and
  // no notice is sent.
  if (clean.empty() && from == to) return false;
  d->text = d->text.substr(0, from) + clean + d->text.substr(to);
  e->caret = e->anchor = from + clean.size();
  changed(hwnd, d, e);
  return true;
}

// Encodes one code point, for example U+3042 as E3 81 82. WM_CHAR has already refused surrogates
// and values above 0x10FFFF.
std::string utf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xF0 | (cp >> 18));
    s += char(0x80 | ((cp >> 12) & 0x3F));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

// Valid UTF-8 of one line only: anything else from the clipboard is dropped.
std::string cleanUtf8(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = uint8_t(s[i]);
    // The lead byte gives the length; 0 marks a stray continuation byte or an impossible lead.
    const int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + size_t(n) <= s.size();
    for (int k = 1; ok && k < n; ++k) ok = (uint8_t(s[i + size_t(k)]) & 0xC0) == 0x80;
    if (!ok) {
      // Skips a single byte, so that a valid character right after a broken sequence is still
      // found.
      ++i;
      continue;
    }
    // Line breaks and tabs become spaces here, since replaceSelection would drop them and run the
    // words together. A CR LF pair gives two spaces.
    if (n == 1 && (b == '\n' || b == '\r' || b == '\t')) {
      out += ' ';
    } else {
      out.append(s, i, size_t(n));
    }
    i += size_t(n);
  }
  return out;
}

void moveCaret(WindowData* d, EditState* e, size_t to, bool extend) {
  e->caret = clampBoundary(d->text, to);
  // Without extend the anchor follows the caret, which drops the selection; with it the anchor
  // stays and the selection grows or shrinks.
  if (!extend) e->anchor = e->caret;
}

void textInputAt(HWND hwnd, bool on) {
  HWND dialog = TopLevelOf(hwnd);
  HWND host = HostOf(dialog);
  if (!host) return;
  RECT r = ControlRectIn(hwnd, dialog);
  const RECT dc = ClientRectOnScreen(dialog), hc = ClientRectOnScreen(host);
  // Shifts the field from dialog to host coordinates. With the dialog at 300,200 on the screen and
  // the host at 100,50, a field at 10,20 is reported at 210,170.
  const LONG dx = dc.left - hc.left, dy = dc.top - hc.top;
  backend().textInput(host, on, {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
}

}  // namespace

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowData* d = Lookup(hwnd);
  if (!d) return 0;
  EditState* e = stateOf(d);
  const bool shift = (HeldModifiers() & kModShift) != 0, ctrl = (HeldModifiers() & kModCtrl) != 0;
  switch (msg) {
    case WM_CREATE:
      return 0;
    case WM_SETTEXT:
      // Works on the text already stored in the window, not on lParam, and trims it to the limit
      // before the caret and scroll are reset.
      if (d->text.size() > e->limit) d->text.resize(clampBoundary(d->text, e->limit));
      e->caret = e->anchor = 0;
      e->scroll = 0;
      changed(hwnd, d, e);
      return TRUE;
    case WM_SETFOCUS:
      textInputAt(hwnd, true);
      Repaint(hwnd);
      return 0;
    case WM_KILLFOCUS:
      textInputAt(hwnd, false);
      e->dragging = false;
      Repaint(hwnd);
      return 0;
    case EM_SETSEL: {
      const intptr_t from = intptr_t(wParam), to = lParam;
      const size_t n = d->text.size();
      // A negative offset means the end, so 0 and -1 select everything with the caret last.
      // Offsets too large stop at the end.
      size_t a = from < 0 ? n : std::min(size_t(from), n);
      size_t b = to < 0 ? n : std::min(size_t(to), n);
      if (from == 0 && to == -1) a = 0;
      e->anchor = clampBoundary(d->text, a);
      e->caret = clampBoundary(d->text, b);
      scrollToCaret(hwnd, d, e);
      Repaint(hwnd);
      return TRUE;
    }
    case EM_GETSEL: {
      size_t from, to;
      selection(e, &from, &to);
      return LRESULT(MAKELPARAM(from, to));
    }
    case EM_LIMITTEXT:
      // Zero restores the default. Text already longer than a new limit is not cut here.
      e->limit = wParam ? size_t(wParam) : kDefaultLimit;
      return 0;
    case WM_CHAR: {
      const uint32_t cp = uint32_t(wParam);
      // Control characters add nothing, as editing keys are handled on key down. Surrogates and
      // values past 0x10FFFF have no UTF-8 form.
      if (cp < 0x20 || cp == 0x7F || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) return 0;
      replaceSelection(hwnd, d, e, utf8(cp));
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const int vk = int(wParam);
      size_t from, to;
      selection(e, &from, &to);
      switch (vk) {
        case VK_LEFT:
          // With a selection and no Shift, the arrow only collapses it to its left edge instead of
          // moving a character.
          if (!shift && from != to)
            moveCaret(d, e, from, false);
          else
            moveCaret(d, e, prevBoundary(d->text, e->caret), shift);
          break;
        case VK_RIGHT:
          if (!shift && from != to)
            moveCaret(d, e, to, false);
          else
            moveCaret(d, e, nextBoundary(d->text, e->caret), shift);
          break;
        case VK_HOME:
          moveCaret(d, e, 0, shift);
          break;
        case VK_END:
          moveCaret(d, e, d->text.size(), shift);
          break;
        case VK_BACK:
          // With nothing selected, the previous character is made the selection and then deleted.
          // At the start of the text the range stays empty and nothing changes.
          if (from == to) e->anchor = prevBoundary(d->text, e->caret);
          replaceSelection(hwnd, d, e, "");
          return 0;
        case VK_DELETE:
          // Shift+Delete cuts, so the selection goes to the clipboard before it is removed.
          if (shift && from != to) backend().setClipboardText(d->text.substr(from, to - from));
          if (from == to) e->anchor = nextBoundary(d->text, e->caret);
          replaceSelection(hwnd, d, e, "");
          return 0;
        case VK_INSERT:
          if (ctrl && from != to) backend().setClipboardText(d->text.substr(from, to - from));
          if (shift) replaceSelection(hwnd, d, e, cleanUtf8(backend().clipboardText()));
          return 0;
        case 'A':
          if (!ctrl) return 0;
          e->anchor = 0;
          e->caret = d->text.size();
          break;
        case 'C':
        case 'X':
          if (!ctrl) return 0;
          if (from != to) backend().setClipboardText(d->text.substr(from, to - from));
          if (vk == 'X') replaceSelection(hwnd, d, e, "");
          return 0;
        case 'V':
          if (!ctrl) return 0;
          replaceSelection(hwnd, d, e, cleanUtf8(backend().clipboardText()));
          return 0;
        default:
          return 0;
      }
      // Reached only by keys that move the caret or select all; editing keys return earlier, as
      // changed has already scrolled and repainted.
      scrollToCaret(hwnd, d, e);
      Repaint(hwnd);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      // The signed cast keeps positions left of the field negative: 0xFFFB reads as -5.
      const int x = int(int16_t(LOWORD(lParam)));
      moveCaret(d, e, offsetAt(hwnd, d, e, x), shift);
      e->dragging = true;
      scrollToCaret(hwnd, d, e);
      Repaint(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (!e->dragging) return 0;
      // Extending keeps the anchor set by the button press, so the drag selects from there.
      moveCaret(d, e, offsetAt(hwnd, d, e, int(int16_t(LOWORD(lParam)))), true);
      scrollToCaret(hwnd, d, e);
      Repaint(hwnd);
      return 0;
    case WM_LBUTTONUP:
      e->dragging = false;
      return 0;
  }
  return 0;
}

void PaintEdit(HWND hwnd, Canvas& c, int x, int y, bool focused) {
  WindowData* d = Lookup(hwnd);
  if (!d) return;
  EditState* e = stateOf(d);
  const int w = int(d->frame.right - d->frame.left), h = int(d->frame.bottom - d->frame.top);
  c.fill(x, y, w, h, d->enabled ? kColourWindow : kColourFace);
  if (d->style & WS_BORDER) c.edge(x, y, w, h, false);
  const int lh = c.lineHeight();
  const int ty = y + std::max(0, (h - lh) / 2);
  // Can lie left of the field once the text is scrolled; the clip hides that part.
  const int tx = x + kInset - e->scroll;
  c.clip(x + 2, y + 2, w - 4, h - 4);
  c.text(d->text, tx, ty, 1 << 20, lh, d->enabled ? kColourText : kColourGrey, false);
  size_t from, to;
  selection(e, &from, &to);
  if (focused && from != to) {
    const int sx = tx + c.textWidth(d->text.substr(0, from));
    const int sw = c.textWidth(d->text.substr(from, to - from));
    c.fill(sx, ty, sw, lh, kColourSelection);
    // The whole text is drawn again from the same origin, clipped to the selection band, so that
    // its letters fall exactly on those of the first pass.
    c.clip(std::max(sx, x + 2), y + 2, std::min(sw, w - 4), h - 4);
    c.text(d->text, tx, ty, 1 << 20, lh, kColourSelText, false);
    // Back to the whole field, as the caret and the composition can lie outside the selection
    // band.
    c.clip(x + 2, y + 2, w - 4, h - 4);
  }
  const int caretX = tx + c.textWidth(d->text.substr(0, e->caret));
  const std::string composing = focused ? backend().composition() : std::string();
  if (!composing.empty()) {
    // An input method's unfinished text covers the field from the caret, underlined.
    const int cw = c.textWidth(composing);
    // Two pixels wider than the unfinished text, which leaves a place for the caret at its end.
    c.fill(caretX, ty, cw + 2, lh, kColourWindow);
    c.text(composing, caretX, ty, cw + 2, lh, kColourText, false);
    c.fill(caretX, ty + lh - 1, cw, 1, kColourText);
    c.fill(caretX + cw, ty, 1, lh, kColourText);
  } else if (focused) {
    c.fill(caretX, ty, 1, lh, kColourText);
  }
  c.unclip();
}

}  // namespace platform

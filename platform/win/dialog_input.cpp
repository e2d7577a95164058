// How a dialog routes the keyboard and the mouse between its controls: the tab order,
// Enter for the default button, Esc for Cancel, Space and clicks on buttons, "&" mnemonics
// with and without Alt (the character a mnemonic's key types goes nowhere), arrow keys
// within a radio group, a controller's d-pad and A, and the keys, characters and drags that
// the focused control takes itself.
#include <algorithm>
#include <cctype>

#include "platform/win/backend.h"
#include "platform/win/dialog_state.h"
#include "platform/win/queue.h"
#include "platform/win/window_data.h"

namespace platform {
namespace {

constexpr WORD kClicked = 0;  // BN_CLICKED

// The notice goes to the control's own dialog: the routing dialog, or the page inside it.
void click(HWND, HWND control) {
  WindowData* c = Lookup(control);
  if (!c || !c->enabled || !c->visible) return;
  const ControlKind kind = KindOf(c);
  const DWORD type = c->style & BS_TYPEMASK;
  if (kind == ControlKind::CheckBox && type == BS_AUTOCHECKBOX) c->checked = !c->checked;
  if (kind == ControlKind::Radio && type == BS_AUTORADIOBUTTON) {
    // Checks this radio button and clears the others of its group.
    WindowData* d = Lookup(c->owner);
    auto& kids = d->children;
    auto at = std::find(kids.begin(), kids.end(), control);
    auto start = at;
    while (start != kids.begin() && !((*start)->style & WS_GROUP)) --start;
    for (auto it = start; it != kids.end(); ++it) {
      if (it != start && ((*it)->style & WS_GROUP)) break;
      if (KindOf(*it) == ControlKind::Radio) (*it)->checked = 0;
    }
    c->checked = 1;
  }
  Repaint(control);
  SendMessageA(c->owner, WM_COMMAND, (WPARAM(kClicked) << 16) | WORD(c->controlId),
               LPARAM(reinterpret_cast<intptr_t>(control)));
}

bool ownsKeys(const WindowData* c) { return c && c->proc && KindOf(c) == ControlKind::Other; }

bool pressable(const WindowData* c) {
  const ControlKind k = KindOf(c);
  return k == ControlKind::PushButton || k == ControlKind::DefPushButton ||
         k == ControlKind::CheckBox || k == ControlKind::Radio;
}

bool canTakeFocus(const WindowData* c) {
  if (!c->visible || !c->enabled || c->dialog) return false;
  for (const WindowData* p = Lookup(c->owner); p && (p->style & WS_CHILD); p = Lookup(p->owner))
    if (!p->visible) return false;
  return KindOf(c) != ControlKind::GroupBox && KindOf(c) != ControlKind::Text &&
         KindOf(c) != ControlKind::Icon;
}

bool canFocus(const WindowData* c) { return (c->style & WS_TABSTOP) && canTakeFocus(c); }

// A controller stops where Tab does, and on every radio button too: without Alt and a
// mnemonic, that is the only way it has to choose one.
bool padStop(const WindowData* c) {
  return canTakeFocus(c) && ((c->style & WS_TABSTOP) || KindOf(c) == ControlKind::Radio);
}

// The key that went down last was a mnemonic: the character it types goes nowhere.
bool g_mnemonicChar = false;

HWND nextTabStop(HWND dialog, HWND from, bool backwards, bool (*stop)(const WindowData*) = canFocus) {
  WindowData* d = Lookup(dialog);
  const std::vector<HWND> kids = DialogControls(dialog);
  if (!d || kids.empty()) return nullptr;
  const int n = int(kids.size());
  int at = int(std::find(kids.begin(), kids.end(), from) - kids.begin());
  if (at >= n) at = backwards ? 0 : n - 1;
  for (int step = 1; step <= n; ++step) {
    const int i = ((at + (backwards ? -step : step)) % n + n) % n;
    if (stop(kids[i])) return kids[i];
  }
  return nullptr;
}

// The radio buttons of the group holding `control`, in template order.
std::vector<HWND> radioGroup(HWND, HWND control) {
  WindowData* d = Lookup(Lookup(control)->owner);
  std::vector<HWND> group;
  auto& kids = d->children;
  auto at = std::find(kids.begin(), kids.end(), control);
  if (at == kids.end()) return group;
  auto start = at;
  while (start != kids.begin() && !((*start)->style & WS_GROUP)) --start;
  for (auto it = start; it != kids.end(); ++it) {
    if (it != start && ((*it)->style & WS_GROUP)) break;
    if (KindOf(*it) == ControlKind::Radio && (*it)->visible && (*it)->enabled) group.push_back(*it);
  }
  return group;
}

// The control that a mnemonic reaches: searching on from the focus, so that pressing a
// mnemonic that several controls share goes from one to the next. *shared tells.
HWND mnemonicTarget(HWND dialog, int vk, bool* shared) {
  const std::vector<HWND> kids = DialogControls(dialog);
  const size_t n = kids.size();
  auto matches = [&](size_t i) {
    int at = -1;
    const std::string shown = StripMnemonic(kids[i]->text, &at);
    return at >= 0 && std::toupper(static_cast<unsigned char>(shown[size_t(at)])) == vk &&
           kids[i]->visible && kids[i]->enabled && !kids[i]->dialog;
  };
  size_t start = size_t(std::find(kids.begin(), kids.end(), FocusWindow()) - kids.begin());
  if (start >= n) start = n - 1;
  int found = 0;
  HWND target = nullptr;
  for (size_t step = 1; step <= n; ++step) {
    const size_t i = (start + step) % n;
    if (!matches(i)) continue;
    HWND t = kids[i];
    const ControlKind k = KindOf(kids[i]);
    if (k == ControlKind::GroupBox || k == ControlKind::Text) {
      // A label's mnemonic moves to the next control of its own page that takes the
      // focus, from its start again after its last one; in a group of radio buttons, to
      // the checked one.
      t = nullptr;
      for (size_t s = 1; s < n && !t; ++s) {
        const size_t j = (i + s) % n;
        if (kids[j]->owner == kids[i]->owner && canTakeFocus(kids[j])) t = kids[j];
      }
      if (t && KindOf(t) == ControlKind::Radio)
        for (HWND r : radioGroup(dialog, t))
          if (r->checked) t = r;
    }
    if (!t) continue;
    if (!target) target = t;
    ++found;
  }
  *shared = found > 1;
  return target;
}

bool belongsTo(HWND hwnd, HWND dialog) {
  if (hwnd == dialog) return true;
  WindowData* d = Lookup(hwnd);
  if (!d || (d->dialog && !d->dialog->page)) return false;
  // A control of the dialog, or of one of its pages.
  for (int guard = 0; d && guard < 8; ++guard) {
    if (d->owner == dialog) return true;
    d = Lookup(d->owner);
    if (!d || !d->dialog || !d->dialog->page) return false;
  }
  return false;
}

HWND controlAt(HWND dialog, POINT clientPt) {
  const std::vector<HWND> kids = DialogControls(dialog);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    WindowData* c = *it;
    if (!c->visible || KindOf(c) == ControlKind::GroupBox) continue;
    const RECT r = ControlRectIn(*it, dialog);
    if (clientPt.x >= r.left && clientPt.x < r.right && clientPt.y >= r.top && clientPt.y < r.bottom)
      return *it;
  }
  return nullptr;
}

// Focus moved by the keyboard into an edit field selects its text, as dialogs do.
void focusByKey(HWND control) {
  SetFocusWindow(control);
  WindowData* c = Lookup(control);
  if (c && c->className == "EDIT") SendMessageA(control, EM_SETSEL, 0, -1);
}

}  // namespace

void FocusFirstControl(HWND dialog) {
  HWND focus = FocusWindow();
  if (!focus || !belongsTo(focus, dialog) || focus == dialog) {
    HWND first = nextTabStop(dialog, nullptr, false);
    if (first)
      focusByKey(first);
    else
      SetFocusWindow(dialog);
  }
}

std::string StripMnemonic(const std::string& text, int* mnemonic) {
  std::string out;
  if (mnemonic) *mnemonic = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      if (text[i + 1] == '&') {
        out += '&';
        ++i;
        continue;
      }
      if (mnemonic && *mnemonic < 0) *mnemonic = int(out.size());
      continue;
    }
    out += text[i];
  }
  return out;
}

HWND DefaultButton(HWND dialog) {
  WindowData* d = Lookup(dialog);
  if (!d) return nullptr;
  HWND focus = FocusWindow();
  if (WindowData* f = Lookup(focus);
      f && f->owner == dialog && KindOf(f) == ControlKind::PushButton)
    return focus;
  for (HWND c : d->children)
    if (KindOf(c) == ControlKind::DefPushButton && c->visible) return c;
  for (HWND c : d->children)
    if (c->controlId == IDOK) return c;
  return nullptr;
}

bool DialogMessage(HWND dialog, const MSG& msg) {
  if (!belongsTo(msg.hwnd, dialog)) return false;
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
    const int vk = int(msg.wParam);
    HWND focus = FocusWindow();
    WindowData* f = Lookup(focus);
    g_mnemonicChar = false;
    // A controller's d-pad moves as Tab and Shift+Tab do, and A presses as Space does.
    if (vk == VK_GAMEPAD_DPAD_DOWN || vk == VK_GAMEPAD_DPAD_RIGHT || vk == VK_GAMEPAD_DPAD_UP ||
        vk == VK_GAMEPAD_DPAD_LEFT) {
      const bool back = vk == VK_GAMEPAD_DPAD_UP || vk == VK_GAMEPAD_DPAD_LEFT;
      if (HWND next = nextTabStop(dialog, focus, back, padStop)) focusByKey(next);
      return true;
    }
    if (vk == VK_GAMEPAD_A) {
      if (f && belongsTo(focus, dialog) && pressable(f)) click(dialog, focus);
      return true;
    }
    if (vk == VK_TAB) {
      if (HWND next = nextTabStop(dialog, focus, (HeldModifiers() & kModShift) != 0))
        focusByKey(next);
      return true;
    }
    if (vk == VK_RETURN) {
      HWND button = DefaultButton(dialog);
      if (button)
        click(dialog, button);
      else
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);
      return true;
    }
    if (vk == VK_ESCAPE) {
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      SendMessageA(dialog, WM_COMMAND, IDCANCEL, LPARAM(reinterpret_cast<intptr_t>(cancel)));
      return true;
    }
    if (vk == VK_SPACE && f && belongsTo(focus, dialog) && !ownsKeys(f)) {
      if (pressable(f)) click(dialog, focus);
      return true;
    }
    if ((vk == VK_UP || vk == VK_DOWN || vk == VK_LEFT || vk == VK_RIGHT) && f &&
        KindOf(f) == ControlKind::Radio) {
      std::vector<HWND> group = radioGroup(dialog, focus);
      auto at = std::find(group.begin(), group.end(), focus);
      if (at != group.end() && group.size() > 1) {
        const int n = int(group.size());
        const int i = int(at - group.begin());
        const int next = (i + ((vk == VK_UP || vk == VK_LEFT) ? n - 1 : 1)) % n;
        SetFocusWindow(group[size_t(next)]);
        click(dialog, group[size_t(next)]);
      }
      return true;
    }
    const bool alt = msg.message == WM_SYSKEYDOWN || (HeldModifiers() & kModAlt);
    const bool ctrl = (HeldModifiers() & kModCtrl) != 0;
    if (((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) && !ctrl) {
      // Without Alt a letter is the mnemonic only when the focus does not take letters.
      if (alt || !ownsKeys(f)) {
        bool shared = false;
        if (HWND target = mnemonicTarget(dialog, vk, &shared)) {
          g_mnemonicChar = true;
          focusByKey(target);
          if (!shared && pressable(Lookup(target))) click(dialog, target);
          return true;
        }
      }
    }
    // Everything else is the focused control's own key.
    if (ownsKeys(f) && !alt) DispatchMessageA(&msg);
    return true;
  }
  if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP || msg.message == WM_CHAR) {
    HWND focus = FocusWindow();
    WindowData* f = Lookup(focus);
    const bool typed = msg.message == WM_CHAR && !g_mnemonicChar;
    if (msg.message != WM_CHAR) g_mnemonicChar = false;
    if (typed && ownsKeys(f) && belongsTo(focus, dialog)) {
      MSG m = msg;
      m.hwnd = focus;
      DispatchMessageA(&m);
    }
    return true;
  }
  if (msg.message == WM_MOUSEMOVE) {
    // Dragging goes to the control that has the focus (an edit field's selection).
    HWND focus = FocusWindow();
    if (ownsKeys(Lookup(focus)) && belongsTo(focus, dialog)) {
      const RECT r = ControlRectIn(focus, dialog);
      SendMessageA(focus, WM_MOUSEMOVE, msg.wParam,
                   MAKELPARAM(int16_t(LOWORD(msg.lParam)) - r.left, int16_t(HIWORD(msg.lParam)) - r.top));
    }
    return true;
  }
  if (msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONUP) {
    WindowData* d = Lookup(dialog);
    POINT pt = {LONG(int16_t(LOWORD(msg.lParam))), LONG(int16_t(HIWORD(msg.lParam)))};
    if (msg.hwnd != dialog) {
      // Control coordinates: make them dialog-client coordinates.
      WindowData* c = Lookup(msg.hwnd);
      pt.x += c->frame.left;
      pt.y += c->frame.top;
    }
    HWND hit = controlAt(dialog, pt);
    if (hit && ownsKeys(Lookup(hit))) {
      // Lists, trees and edit fields take their clicks in their own coordinates.
      if (msg.message == WM_LBUTTONDOWN && canTakeFocus(Lookup(hit))) SetFocusWindow(hit);
      const RECT r = ControlRectIn(hit, dialog);
      SendMessageA(hit, msg.message, msg.wParam, MAKELPARAM(pt.x - r.left, pt.y - r.top));
      if (msg.message == WM_LBUTTONUP) d->dialog->pressed = nullptr;
      return true;
    }
    if (msg.message == WM_LBUTTONUP) {
      // A drag that ends outside the control it began in still ends there.
      HWND focus = FocusWindow();
      if (ownsKeys(Lookup(focus)) && belongsTo(focus, dialog)) SendMessageA(focus, WM_LBUTTONUP, 0, 0);
    }
    if (msg.message == WM_LBUTTONDOWN) {
      d->dialog->pressed = hit;
      if (hit && canTakeFocus(Lookup(hit))) SetFocusWindow(hit);
      if (HWND host = HostOf(dialog)) backend().redraw(host);
    } else {
      HWND pressed = d->dialog->pressed;
      d->dialog->pressed = nullptr;
      if (pressed && pressed == hit && pressable(Lookup(hit))) click(dialog, hit);
      if (HWND host = HostOf(dialog)) backend().redraw(host);
    }
    return true;
  }
  return false;
}

}  // namespace platform

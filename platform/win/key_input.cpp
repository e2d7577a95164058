// Keys, typed text and controller buttons on their way from the system to the windows, the
// same for every backend: F11 is the window's own key, as a window manager's is; the text
// of a key pressed with Alt types nothing, as on Windows, where it is a WM_SYSCHAR; and in
// a dialog a controller's d-pad and A are keys the dialog moves the focus and presses with.
#include "platform/win/backend.h"
#include "platform/win/dialog_state.h"
#include "platform/win/queue.h"
#include "platform/win/window_data.h"

namespace platform {
namespace {

// The last key went down with Alt held: not AltGr, nor with Ctrl (Ctrl+Alt is AltGr), which
// type.
bool g_altChord = false;
constexpr int kScancodeReturn = 40;  // where Enter's key sits (USB usage, as SDL numbers it)

LPARAM keyParam(int scancode, bool down, bool repeat, bool alt) {
  LPARAM lParam = 1 | (LPARAM(scancode & 0xFF) << 16);
  if (alt) lParam |= LPARAM(1) << 29;
  if (!down)
    lParam |= LPARAM(3) << 30;
  else if (repeat)
    lParam |= LPARAM(1) << 30;
  return LPARAM(uint32_t(lParam));
}

}  // namespace

HWND InputTarget(HWND top) {
  HWND target = FocusWindow();
  if (!target) target = ActiveWindow();
  if (!target) return nullptr;
  HWND t = TopLevelOf(target);
  if (t != top && HostOf(t) != top) return nullptr;
  return target;
}

void DeliverKey(HWND top, HWND target, int vk, bool down, bool repeat, int mods, int scancode) {
  if (vk == VK_F11) {
    // No window procedure sees F11: the game's keys stay as they are.
    if (down && !repeat && Lookup(top) && Lookup(top)->native)
      backend().setFullscreen(top, !backend().fullscreen(top));
    return;
  }
  g_altChord = down && (mods & kModAlt) && !(mods & (kModCtrl | kModAltGr));
  if (!target) return;
  const bool alt = (mods & kModAlt) != 0 || vk == VK_MENU;
  const UINT msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  PostInput(target, msg, WPARAM(vk), keyParam(scancode, down, repeat, alt));
}

void DeliverText(HWND target, const std::string& utf8) {
  if (!target) return;
  const UINT msg = g_altChord ? WM_SYSCHAR : WM_CHAR;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8.c_str());
  while (*s) {
    uint32_t cp = *s++;
    int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
    if (extra) cp &= 0x3F >> extra;
    for (; extra > 0 && (*s & 0xC0) == 0x80; --extra) cp = (cp << 6) | (*s++ & 0x3F);
    if (extra == 0 && cp >= 0x20 && cp != 0x7F) PostInput(target, msg, WPARAM(cp), 1);
  }
}

void DeliverPadButton(int vk, bool down) {
  HWND active = ActiveWindow();
  WindowData* a = Lookup(active);
  if (!a) return;
  if (vk == VK_GAMEPAD_MENU) {
    // Start is Enter for the game window (the title screen starts a game), but never for
    // a box: no button presses a default button by surprise.
    if (a->dialog || TopDialogOf(active) || !backend().hasSystemFocus(active)) return;
    PostInput(active, down ? WM_KEYDOWN : WM_KEYUP, VK_RETURN,
              keyParam(kScancodeReturn, down, false, false));
    return;
  }
  const bool dialogKey = vk == VK_GAMEPAD_A || vk == VK_GAMEPAD_DPAD_UP ||
                         vk == VK_GAMEPAD_DPAD_DOWN || vk == VK_GAMEPAD_DPAD_LEFT ||
                         vk == VK_GAMEPAD_DPAD_RIGHT;
  // Out of a dialog the game reads its controllers itself.
  HWND host = HostOf(active);
  if (!dialogKey || !host || !TopDialogOf(host) || !backend().hasSystemFocus(host)) return;
  if (HWND target = InputTarget(host))
    PostInput(target, down ? WM_KEYDOWN : WM_KEYUP, WPARAM(vk), keyParam(0, down, false, false));
}

}  // namespace platform

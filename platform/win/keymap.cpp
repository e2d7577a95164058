// SDL keys to virtual-key codes.
#include <SDL.h>

#include "platform/win/backend.h"
#include "platform/win/message.h"

namespace platform {

// Maps one SDL key event to a Windows virtual-key code, using the keycode where the layout matters
// and the scancode where the physical position does. The tests run in order and the first match
// wins: letters and digits by keycode, then named and keypad keys by scancode, then F1 to F12 as a
// range, then punctuation by keycode. A key that none of them knows gives 0. The function keeps no
// state.
int VirtualKeyFromSdl(int keycode, int scancode) {
  // Letters and digits follow the layout, as virtual keys do.
  if (keycode >= SDLK_a && keycode <= SDLK_z) return 'A' + (keycode - SDLK_a);
  // Digit virtual-key codes equal their ASCII characters, so SDLK_7 gives '0' + 7, which is '7' or
  // 0x37.
  if (keycode >= SDLK_0 && keycode <= SDLK_9) return '0' + (keycode - SDLK_0);
  // Scancodes tell the keypad from the main block, so keypad 1 and the digit 1 get different
  // codes. Num Lock is not consulted here.
  switch (scancode) {
    case SDL_SCANCODE_BACKSPACE:
      return VK_BACK;
    case SDL_SCANCODE_TAB:
      return VK_TAB;
    case SDL_SCANCODE_RETURN:
      return VK_RETURN;
    case SDL_SCANCODE_KP_ENTER:
      return VK_RETURN;
    case SDL_SCANCODE_LSHIFT:
    // Left and right modifiers share one code, so the caller cannot tell the sides apart from the
    // result.
    case SDL_SCANCODE_RSHIFT:
      return VK_SHIFT;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
      return VK_CONTROL;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
      return VK_MENU;
    case SDL_SCANCODE_PAUSE:
      return VK_PAUSE;
    case SDL_SCANCODE_CAPSLOCK:
      return VK_CAPITAL;
    case SDL_SCANCODE_ESCAPE:
      return VK_ESCAPE;
    case SDL_SCANCODE_SPACE:
      return VK_SPACE;
    case SDL_SCANCODE_PAGEUP:
      return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN:
      return VK_NEXT;
    case SDL_SCANCODE_END:
      return VK_END;
    case SDL_SCANCODE_HOME:
      return VK_HOME;
    case SDL_SCANCODE_LEFT:
      return VK_LEFT;
    case SDL_SCANCODE_UP:
      return VK_UP;
    case SDL_SCANCODE_RIGHT:
      return VK_RIGHT;
    case SDL_SCANCODE_DOWN:
      return VK_DOWN;
    case SDL_SCANCODE_INSERT:
      return VK_INSERT;
    case SDL_SCANCODE_DELETE:
      return VK_DELETE;
    case SDL_SCANCODE_KP_0:
      return VK_NUMPAD0;
    case SDL_SCANCODE_KP_1:
      return VK_NUMPAD0 + 1;
    case SDL_SCANCODE_KP_2:
      return VK_NUMPAD0 + 2;
    case SDL_SCANCODE_KP_3:
      return VK_NUMPAD0 + 3;
    case SDL_SCANCODE_KP_4:
      return VK_NUMPAD0 + 4;
    case SDL_SCANCODE_KP_5:
      return VK_NUMPAD0 + 5;
    case SDL_SCANCODE_KP_6:
      return VK_NUMPAD0 + 6;
    case SDL_SCANCODE_KP_7:
      return VK_NUMPAD0 + 7;
    case SDL_SCANCODE_KP_8:
      return VK_NUMPAD0 + 8;
    case SDL_SCANCODE_KP_9:
      return VK_NUMPAD0 + 9;
    case SDL_SCANCODE_KP_MULTIPLY:
      return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS:
      return VK_ADD;
    case SDL_SCANCODE_KP_MINUS:
      return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PERIOD:
      return VK_DECIMAL;
    case SDL_SCANCODE_KP_DIVIDE:
      return VK_DIVIDE;
    case SDL_SCANCODE_NUMLOCKCLEAR:
      return VK_NUMLOCK;
    case SDL_SCANCODE_SCROLLLOCK:
      return VK_SCROLL;
    default:
      break;
  }
  // Both ranges are consecutive, so an offset is enough: F5 is 4 past F1 and gives 0x70 + 4 =
  // 0x74. F13 and above fall through.
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
    return VK_F1 + (scancode - SDL_SCANCODE_F1);
  // Punctuation goes by the character the layout puts on the key, not by the key's position.
  switch (keycode) {
    case SDLK_SEMICOLON:
      return 0xBA;
    case SDLK_EQUALS:
      return 0xBB;
    case SDLK_COMMA:
      return 0xBC;
    case SDLK_MINUS:
      return 0xBD;
    case SDLK_PERIOD:
      return 0xBE;
    case SDLK_SLASH:
      return 0xBF;
    case SDLK_BACKQUOTE:
      return 0xC0;
    case SDLK_LEFTBRACKET:
      return 0xDB;
    case SDLK_BACKSLASH:
      return 0xDC;
    case SDLK_RIGHTBRACKET:
      return 0xDD;
    case SDLK_QUOTE:
      return 0xDE;
    default:
      return 0;
  }
}

}  // namespace platform

// The real key source: SDL's keyboard state and game controllers, which the window layer
// keeps current by pumping SDL events on the main thread, and the window layer's foreground.
// A key is down when the keyboard or any controller holds it.
#include <SDL_keyboard.h>

#include <cstring>

#include "platform/dinput/gamepads.h"
#include "platform/dinput/key_source.h"
#include "platform/dinput/keymap.h"
#include "platform/win/native.h"

namespace platform {
namespace {

class SdlSource : public KeySource {
 public:
  void ReadKeys(BYTE keys[256]) override {
    std::memset(keys, 0, 256);
    int count = 0;
    if (const Uint8* state = SDL_GetKeyboardState(&count)) {
      size_t entries = 0;
      const ScancodeDik* map = KeyMapEntries(&entries);
      for (size_t i = 0; i < entries; ++i)
        if (map[i].scancode < count && state[map[i].scancode]) keys[map[i].dik] = 0x80;
    }
    ReadGamepadKeys(keys);
  }
  bool HasForeground(HWND hwnd) override { return WindowHasForeground(hwnd); }
  void Rumble(DWORD ms) override { RumbleGamepads(ms); }
};

SdlSource g_sdlSource;
KeySource* g_testSource = nullptr;

}  // namespace

KeySource* SdlKeySource() { return &g_sdlSource; }
void SetKeySourceForTest(KeySource* source) { g_testSource = source; }
KeySource* CurrentKeySource() { return g_testSource ? g_testSource : &g_sdlSource; }

}  // namespace platform

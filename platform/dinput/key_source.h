// Where the keyboard device gets held keys and foreground from. The real source reads
// SDL's keyboard state and every connected game controller (gamepads.h), and the window
// layer's foreground; platform tests put their own in its place. Game code never includes
// this file.
#pragma once

#include "platform/win/types.h"

namespace platform {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Writes 256 bytes indexed by DIK codes: 0x80 for a key that is down, else 0.
  virtual void ReadKeys(BYTE keys[256]) = 0;
  // True while `hwnd` holds the foreground (WindowHasForeground).
  virtual bool HasForeground(HWND hwnd) = 0;
  // A rumble of `ms` milliseconds on the controllers read here, where they have one.
  virtual void Rumble(DWORD /*ms*/) {}
};

// The source backed by SDL and the window layer.
KeySource* SdlKeySource();
// Devices created from now on use `source` (not owned); null restores the real one.
void SetKeySourceForTest(KeySource* source);
// The source a new device uses.
KeySource* CurrentKeySource();

}  // namespace platform

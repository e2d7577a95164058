// SDL scancodes to DIK codes: which byte of the keyboard state a physical key sets.
#pragma once

#include "platform/win/types.h"

namespace platform {

// The DIK code of an SDL scancode; 0 for a key the keyboard state does not carry.
BYTE DikFromScancode(int scancode);

struct ScancodeDik {
  int scancode;
  BYTE dik;
};
// Every mapped key; `count` gets the number of entries.
const ScancodeDik* KeyMapEntries(size_t* count);

}  // namespace platform

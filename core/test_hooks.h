// Where the test program looks into the game. The shipped program leaves every entry
// empty and so does nothing more than test it; the test program (testhooks/) fills the
// table before WinMain runs.
#pragma once

#include <cstdint>

#include "platform/win/system.h"

struct TestHookTable {
  // Runs on SetupThread in place of the setup wizard when set.
  LPTHREAD_START_ROUTINE setupThread;
  // Around each receive pass: before it takes the first message, and after it ends.
  void (*beforeReceive)();
  void (*afterReceive)();
  // Each time the game reads the keyboard, with the controls it read.
  void (*controlsRead)(uint32_t controls);
};

// Empty until the test program fills it; constant-initialised, so it is empty before any
// constructor runs.
inline TestHookTable TestHooks = {};

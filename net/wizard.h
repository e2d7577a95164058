// The connection setup wizard, run on its own thread from the title screen.
#pragma once

#include "platform/win/types.h"

// SetupThread's entry: no argument, result 0. Posts WM_USER (a play object exists) or
// WM_USER + 1 (none) to the game window as its last act.
DWORD SetupThreadMain(LPVOID unused);

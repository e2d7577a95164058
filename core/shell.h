// The program's shell: the game window, the error box, the window title and the state
// the shell keeps for the rest of the game.
#pragma once

#include "platform/win/types.h"

extern HINSTANCE ModuleInstance;  // the program's module: resources, dialogs, strings
extern HWND GameWindow;           // the one top-level window; replaced by the rebuild
extern RECT windowRect;           // the client area in screen coordinates
extern int Rebuilding;            // set while Alt+Enter rebuilds window and devices
extern HANDLE SetupThread;        // the running setup wizard, if one was started

// Shows string `id` of the string table in a modal box owned by the game window, with
// the caption "Quarbo Message" and an OK button. Returns 0, so that callers can hand it
// on as their own failure.
int ShowError(UINT id);
// "Quarbo" while IsHost is 0, string 60 "Quarbo (Host)" while it is 1.
void UpdateWindowTitle();

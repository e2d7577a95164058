// The about box (dialog 105) with the key list and the build stamp in its caption.
#pragma once

#include "platform/win/types.h"

// "Quarbo <build date> <build time>", e.g. "Quarbo Jan 15 1997 19:58:49".
const char* AboutCaption();
// Shows the about box modally over the game window; returns when it is closed.
void ShowAboutBox(HWND owner);

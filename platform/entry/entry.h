// The program's entry: the platform starts, registers the program's resources and calls
// WinMain with the program's module. The game defines WinMain (app/main.cpp).
#pragma once

#include "platform/win/types.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

// The program's entry point: hands the module over to the shell.
#include "app/game_window.h"
#include "platform/win/entry.h"

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return QuarboMain(instance); }

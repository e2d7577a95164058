// The program's entry point: answers the command line, then hands the module over to the
// shell. --help, --version and bad arguments end here, before any window exists.
#include "app/command_line.h"
#include "app/game_window.h"
#include "platform/entry/entry.h"

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  const int status = HandleCommandLine(commandLine);
  if (status >= 0) return status;
  return QuarboMain(instance);
}

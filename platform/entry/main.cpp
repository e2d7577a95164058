// The process entry point, the top of the platform: it hooks the folders above the window
// layer into it (the control classes, the game controllers' hot-plug), registers the
// program's resources and calls WinMain with the arguments after the program's name as its
// command line. A program that found no window system to show its window in ends with exit
// code 1, whatever WinMain returned. Only the two programs link it; nothing in platform/
// includes it.
#include "platform/entry/entry.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/commctrl/commctrl.h"
#include "platform/dinput/gamepads.h"
#include "platform/dplay/dplay.h"
#include "platform/win/backend.h"
#include "platform/win/command_line.h"
#include "platform/win/resource.h"

int main(int argc, char** argv) {
  InitCommonControls();
  platform::RegisterGamepadHook();
  HINSTANCE instance = platform::RegisterResourceModule(&kQuarboResources);
  // Sessions ask the home router to forward their port, unless the player says not to.
  const char* mapping = std::getenv("QUARBO_PORT_MAPPING");
  platform::SetDirectPlayPortMapping(!mapping || std::strcmp(mapping, "off") != 0);
  // A STUN server, where the player names one, checks what the router says of its address.
  platform::SetDirectPlayStunServer(std::getenv("QUARBO_STUN"));
  std::string commandLine = platform::JoinCommandLine(argc, argv);
  const int status = WinMain(instance, nullptr, commandLine.data(), 1);
  return platform::WindowSystemMissing() ? 1 : status;
}

// The process entry point: registers the program's resources and calls WinMain with the
// arguments after the program's name as its command line.
#include "platform/win/entry.h"

#include <string>

#include "platform/win/command_line.h"
#include "platform/win/resource.h"

int main(int argc, char** argv) {
  HINSTANCE instance = platform::RegisterResourceModule(&kQuarboResources);
  std::string commandLine = platform::JoinCommandLine(argc, argv);
  return WinMain(instance, nullptr, commandLine.data(), 1);
}

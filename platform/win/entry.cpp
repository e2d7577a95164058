// The process entry point: registers the program's resources and calls WinMain.
#include "platform/win/entry.h"

#include "platform/win/resource.h"

int main(int, char**) {
  HINSTANCE instance = platform::RegisterResourceModule(&kQuarboResources);
  return WinMain(instance, nullptr, const_cast<LPSTR>(""), 1);
}

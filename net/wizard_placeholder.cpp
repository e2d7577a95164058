// Not built yet: the wizard asks nothing and reports success at once.
#include "app/shell.h"
#include "net/wizard.h"
#include "platform/win/message.h"

DWORD SetupThreadMain(LPVOID) {
  PostMessageA(GameWindow, WM_USER, 0, 0);
  return 0;
}

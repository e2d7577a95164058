/*
 * Holds the window and module state the program shares, and shows string-table texts through it.
 * Both functions read ModuleInstance and GameWindow at the time of the call.
 */
#include "core/shell.h"

#include "core/resource_ids.h"
#include "core/world.h"
#include "platform/win/dialog.h"

HINSTANCE ModuleInstance = nullptr;
HWND GameWindow = nullptr;
RECT windowRect = {0, 0, 0, 0};
int Rebuilding = 0;
HANDLE SetupThread = nullptr;

int ShowError(UINT id) {
  char text[256];
  char caption[64];
  // A missing string shows an empty box rather than failing the caller a second way.
  if (LoadStringA(ModuleInstance, id, text, sizeof text) <= 0) text[0] = '\0';
  if (LoadStringA(ModuleInstance, IDS_MESSAGE_CAPTION, caption, sizeof caption) <= 0)
    caption[0] = '\0';
  MessageBoxA(GameWindow, text, caption, MB_OK);
  return 0;
}

// Only a host loads a title from the string table; if that fails, the title is empty.
void UpdateWindowTitle() {
  char title[64] = "Quarbo";
  if (IsHost && LoadStringA(ModuleInstance, IDS_HOST_TITLE, title, sizeof title) <= 0)
    title[0] = '\0';
  SetWindowTextA(GameWindow, title);
}

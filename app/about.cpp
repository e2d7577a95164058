/*
 * Puts the date and time at which this source file was compiled into a dialog caption. The dialog
 * procedure fetches that text while handling WM_INITDIALOG, so the title is in place before the
 * modal box appears.
 */
#include "app/about.h"

#include <cstdio>

#include "core/resource_ids.h"
#include "core/shell.h"
#include "platform/win/dialog.h"

namespace {
intptr_t AboutProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowTextA(dialog, AboutCaption());
      return TRUE;
    case WM_COMMAND:
      // Only OK (and Enter, which presses it) closes the box.
      if (LOWORD(wParam) == IDOK) {
        EndDialog(dialog, TRUE);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}
}  // namespace

const char* AboutCaption() {
  // Static, so the pointer returned stays valid after the call; a repeated call writes the same
  // text again.
  static char caption[64];
  std::snprintf(caption, sizeof caption, "Quarbo %s %s", __DATE__, __TIME__);
  return caption;
}

void ShowAboutBox(HWND owner) {
  DialogBoxParamA(ModuleInstance, MAKEINTRESOURCEA(IDD_ABOUTBOX), owner, AboutProc, 0);
}

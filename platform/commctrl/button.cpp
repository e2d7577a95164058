// The button class's own state: the check of check boxes and radio buttons. Clicks, the
// radio groups and the painting are the dialog's, as the button's look follows its style.
#include "platform/commctrl/commctrl.h"
#include "platform/commctrl/controls.h"
#include "platform/win/window_data.h"

namespace platform {

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
  WindowData* d = Lookup(hwnd);
  if (!d) return 0;
  switch (msg) {
    case BM_GETCHECK:
      return d->checked;
    case BM_SETCHECK:
      d->checked = wParam == BST_CHECKED ? 1 : 0;
      return 0;
  }
  return 0;
}

}  // namespace platform

using namespace platform;

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return FALSE;
  SendMessageA(c, BM_SETCHECK, check, 0);
  RunOnOwner(c, [c] { Repaint(c); });
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  return c ? UINT(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}

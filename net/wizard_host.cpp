// The host page: the name of the new session, and hosting it at Finish.
#include <cstring>

#include "core/shell.h"
#include "core/world.h"
#include "net/session.h"
#include "net/wizard.h"
#include "net/wizard_state.h"

namespace {

// Collects the name for a new session and, at Finish, hosts the session and creates the local
// player in it. SessionNameText carries the name: created loads the stored one, readName copies
// the field into it on activation and on edits, and finish passes it on. An empty name keeps
// Finish disabled.
void readName(HWND page) {
  GetDlgItemTextA(page, IDC_SESSIONNAME, SessionNameText, sizeof SessionNameText);
  PropSheet_SetWizButtons(GetParent(page), SessionNameText[0] ? PSWIZB_BACK | PSWIZB_FINISH
                                                              : PSWIZB_BACK | PSWIZB_DISABLEDFINISH);
}

void created(HWND page) {
  SetDlgItemTextA(page, IDC_HOST_PLAYERNAME, PlayerNameText);
  SetDlgItemTextA(page, IDC_SERVICEPROVIDER, ProviderNameText);
  // Emptied first, so that a name from an earlier run does not stand in for an absent setting.
  SessionNameText[0] = '\0';
  if (readSetting("SessionName", SessionNameText, sizeof SessionNameText))
    SetDlgItemTextA(page, IDC_SESSIONNAME, SessionNameText);
}

// The session must exist before a player can be created in it. A result of -1 keeps the wizard
// open, so the provider GUIDs are freed here only on success.
LRESULT finish() {
  saveSettings(true);
  if (FAILED(netHostSession(SessionNameText))) {
    ShowError(IDS_SESSION_CREATE_FAILED);
    return -1;
  }
  if (FAILED(netCreatePlayer(&LocalPlayerId, PlayerNameText, nullptr, nullptr, 0))) {
    ShowError(IDS_PLAYER_CREATE_FAILED);
    return -1;
  }
  freeProviderGuids();
  return 0;
}

}  // namespace

intptr_t HostPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      created(page);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_SESSIONNAME && HIWORD(wParam) == EN_CHANGE) readName(page);
      return FALSE;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      switch (hdr->code) {
        case PSN_SETACTIVE:
          readName(page);
          return answer(page, 0);
        case PSN_WIZBACK:
          // A dialog id as the answer sends the wizard to that page instead of the previous one.
          return answer(page, IDD_CONNECTION);
        case PSN_WIZFINISH:
          return answer(page, finish());
        case PSN_QUERYCANCEL:
          return cancelSetup(page);
      }
      return FALSE;
    }
  }
  return FALSE;
}

// The connection page: the player name, host or join, and the connection method.
#include <cstdlib>
#include <cstring>

#include "core/shell.h"
#include "core/world.h"
#include "net/session.h"
#include "net/wizard.h"
#include "net/wizard_state.h"
#include "net/wizard_text.h"

namespace {

// Called once per provider, with the list box as context. The GUID is copied to the heap because
// the item data has to outlast this call; freeProviderGuids releases it. An entry that cannot be
// added is skipped and the listing goes on.
BOOL addProvider(GUID* provider, char* name, DWORD, DWORD, void* context) {
  HWND list = static_cast<HWND>(context);
  const LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, LPARAM(name ? name : ""));
  if (index == LB_ERR) return TRUE;
  auto* copy = static_cast<GUID*>(std::malloc(sizeof(GUID)));
  // Without memory the entry stays without a GUID and the listing ends.
  if (!copy) return FALSE;
  std::memcpy(copy, provider, sizeof(GUID));
  SendMessageA(list, LB_SETITEMDATA, WPARAM(index), LPARAM(copy));
  return TRUE;
}

// Runs once when the page is created. ConnectionPage is set before the list is filled, as
// freeProviderGuids finds the list through it.
void created(HWND page) {
  ConnectionPage = page;
  if (!readSetting("PlayerName", PlayerNameText, sizeof PlayerNameText)) {
    // With no stored name the Windows user name is offered, or an empty field if that fails as
    // well.
    DWORD size = sizeof PlayerNameText;
    if (!GetUserNameA(PlayerNameText, &size)) PlayerNameText[0] = '\0';
  }
  SetDlgItemTextA(page, IDC_PLAYERNAME, PlayerNameText);
  CheckDlgButton(page, IDC_HOSTGAME, BST_CHECKED);
  CheckDlgButton(page, IDC_JOINGAME, BST_UNCHECKED);
  // Has to agree with the button checked above, because WM_COMMAND changes IsHost only on a click.
  IsHost = 1;

  HWND list = GetDlgItem(page, IDC_PROVIDERLIST);
  EnumerateProviders(addProvider, list);
  // The first entry is the default when no provider is stored or the stored one is no longer
  // listed.
  ProviderSelection = 0;
  char text[39];
  if (readSetting("ServiceProvider", text, sizeof text)) {
    wchar_t wide[39];
    // Going through uint8_t keeps bytes from 0x80 up from being sign-extended. A full GUID text
    // takes all 39 places, terminator included.
    for (int i = 0; i < 39; ++i) wide[i] = wchar_t(uint8_t(text[i]));
    textToGuid(wide, &ChosenProvider);
    const int count = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      const LRESULT data = SendMessageA(list, LB_GETITEMDATA, WPARAM(i), 0);
      if (data == 0 || data == LB_ERR) continue;
      if (*reinterpret_cast<GUID*>(data) == ChosenProvider) {
        ProviderSelection = i;
        break;
      }
    }
  }
  SendMessageA(list, LB_SETCURSEL, WPARAM(ProviderSelection), 0);
  // Reading the selection back catches an empty list: selecting entry 0 fails there, and
  // LB_GETCURSEL gives LB_ERR, which is -1, the value for no selection.
  ProviderSelection = int(SendMessageA(list, LB_GETCURSEL, 0, 0));
}

LRESULT next(HWND page) {
  // The user may have come back from a later page, so the object of the earlier choice is dropped
  // before netCreate stores a new one.
  netRelease();
  GetDlgItemTextA(page, IDC_PLAYERNAME, PlayerNameText, sizeof PlayerNameText);
  if (ProviderSelection == -1) return 0;
  HWND list = GetDlgItem(page, IDC_PROVIDERLIST);
  char text[1025];
  const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, WPARAM(ProviderSelection), 0);
  text[0] = '\0';
  // The length excludes the terminator, so up to 1024 characters fit. A longer text, or LB_ERR
  // (-1), leaves the name empty.
  if (length >= 0 && length < LRESULT(sizeof text))
    SendMessageA(list, LB_GETTEXT, WPARAM(ProviderSelection), LPARAM(text));
  safeName(text, ProviderNameText, sizeof ProviderNameText);
  const LRESULT data = SendMessageA(list, LB_GETITEMDATA, WPARAM(ProviderSelection), 0);
  if (data == 0 || data == LB_ERR) return 0;
  // Copied by value, so the choice stays valid after the list's GUIDs are freed.
  ChosenProvider = *reinterpret_cast<GUID*>(data);
  if (FAILED(netCreate(&ChosenProvider))) {
    ShowError(IDS_DPLAY_CREATE_FAILED);
    return 0;
  }
  // The result answers PSN_WIZNEXT: a template id jumps to that page, while 0 goes on to the
  // following one, which is the join page.
  return IsHost ? IDD_HOST : 0;
}

}  // namespace

intptr_t ConnectionPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      created(page);
      return TRUE;
    case WM_COMMAND:
      // The button's state is tested as well as the click, so IsHost follows what is actually
      // checked.
      if (LOWORD(wParam) == IDC_HOSTGAME && HIWORD(wParam) == BN_CLICKED &&
          IsDlgButtonChecked(page, IDC_HOSTGAME) == BST_CHECKED)
        IsHost = 1;
      if (LOWORD(wParam) == IDC_JOINGAME && HIWORD(wParam) == BN_CLICKED &&
          IsDlgButtonChecked(page, IDC_JOINGAME) == BST_CHECKED)
        IsHost = 0;
      // Tracked on each change because next() works from ProviderSelection and does not ask the
      // list again.
      if (LOWORD(wParam) == IDC_PROVIDERLIST && HIWORD(wParam) == LBN_SELCHANGE)
        ProviderSelection = int(SendMessageA(GetDlgItem(page, IDC_PROVIDERLIST), LB_GETCURSEL, 0, 0));
      return FALSE;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      switch (hdr->code) {
        case PSN_SETACTIVE:
          // This is the first page, so only Next is enabled and Back is not.
          PropSheet_SetWizButtons(GetParent(page), PSWIZB_NEXT);
          return answer(page, 0);
        case PSN_WIZNEXT:
          return answer(page, next(page));
        case PSN_QUERYCANCEL:
          return cancelSetup(page);
      }
      return FALSE;
    }
  }
  return FALSE;
}

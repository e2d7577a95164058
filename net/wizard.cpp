// SetupThread: opens the settings key, runs the three-page wizard and tells the game
// window whether a play object exists.
#include "net/wizard.h"

#include <cstdlib>
#include <cstring>

#include "core/shell.h"
#include "net/session.h"
#include "net/wizard_state.h"
#include "net/wizard_text.h"

HKEY SettingsKey = nullptr;
char PlayerNameText[64];
char SessionNameText[64];
char ProviderNameText[256];
GUID ChosenProvider;
int ProviderSelection = -1;
NMTREEVIEWA LastSelectionNotice;
HWND ConnectionPage = nullptr;
HRESULT (*EnumerateProviders)(LPDPENUMDPCALLBACKA, void*) = DirectPlayEnumerateA;

// A dialog procedure cannot return a notification's result directly: the property sheet reads it
// from DWL_MSGRESULT, and TRUE only says that it was set.
intptr_t answer(HWND page, LRESULT value) {
  SetWindowLongA(page, DWL_MSGRESULT, LONG(value));
  return TRUE;
}

// The list items own the GUID copies that addProvider allocated. With no connection page there is
// no list, and nothing happens.
void freeProviderGuids() {
  HWND list = GetDlgItem(ConnectionPage, IDC_PROVIDERLIST);
  if (!list) return;
  const int count = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const LRESULT data = SendMessageA(list, LB_GETITEMDATA, WPARAM(i), 0);
    // Zero marks an entry without a GUID, and LB_ERR is a failed query; neither may reach free.
    if (data == 0 || data == LB_ERR) continue;
    free(reinterpret_cast<GUID*>(data));
    // Clearing the item makes a second call harmless, since it then skips the entry and does not
    // free it twice.
    SendMessageA(list, LB_SETITEMDATA, WPARAM(i), 0);
  }
}

// Answering FALSE to PSN_QUERYCANCEL lets the wizard close. As netRelease has cleared PlayObject
// by then, SetupThreadMain reports WM_USER + 1.
intptr_t cancelSetup(HWND page, void (*freePageCopies)(HWND page)) {
  freeProviderGuids();
  if (freePageCopies) freePageCopies(page);
  netRelease();
  return answer(page, FALSE);
}

// `room` must be at least 1. Without a settings key `out` keeps its contents; a missing, overlong
// or non-string value empties it.
bool readSetting(const char* name, char* out, DWORD room) {
  if (!SettingsKey) return false;
  DWORD type = 0, size = room;
  if (RegQueryValueExA(SettingsKey, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    out[0] = '\0';
    return false;
  }
  // The registry may return a string without its terminator, so one is forced into the last byte.
  out[room - 1] = '\0';
  return true;
}

void saveSettings(bool withSessionName) {
  if (!SettingsKey) return;
  // A GUID's text is 38 characters, and 39 with the terminator, which is stored too.
  wchar_t wide[39];
  char text[39];
  guidToText(ChosenProvider, wide);
  wideToAnsi(wide, text, sizeof text);
  RegSetValueExA(SettingsKey, "ServiceProvider", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 39);
  RegSetValueExA(SettingsKey, "PlayerName", 0, REG_SZ, reinterpret_cast<const BYTE*>(PlayerNameText),
                 DWORD(std::strlen(PlayerNameText) + 1));
  if (withSessionName)
    RegSetValueExA(SettingsKey, "SessionName", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(SessionNameText),
                   DWORD(std::strlen(SessionNameText) + 1));
}

DWORD SetupThreadMain(LPVOID) {
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tavin\\Quarbo", 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &SettingsKey,
                      &disposition) != ERROR_SUCCESS)
    SettingsKey = nullptr;

  static const char* const titles[3] = {"ゲームの設定 ( 1 / 2 )", "ゲームの設定 ( 2 / 2 セッション選択)",
                                        "ゲームの設定 ( 2 / 2 - ホスト)"};
  // Titles, template ids and procedures are matched by index. The order matters too: a plain Next
  // on the connection page leads to the join page, and the host page is reached by answering with
  // its id.
  static const int ids[3] = {IDD_CONNECTION, IDD_JOIN, IDD_HOST};
  static DLGPROC const procs[3] = {ConnectionPageProc, JoinPageProc, HostPageProc};
  PROPSHEETPAGEA pages[3];
  for (int i = 0; i < 3; ++i) {
    std::memset(&pages[i], 0, sizeof pages[i]);
    pages[i].dwSize = sizeof pages[i];
    pages[i].dwFlags = PSP_USETITLE | PSP_USEICONID;
    pages[i].hInstance = ModuleInstance;
    pages[i].pszTemplate = MAKEINTRESOURCEA(ids[i]);
    pages[i].pszIcon = nullptr;
    pages[i].pszTitle = titles[i];
    pages[i].pfnDlgProc = procs[i];
  }
  PROPSHEETHEADERA sheet;
  std::memset(&sheet, 0, sizeof sheet);
  sheet.dwSize = sizeof sheet;
  // PSH_PROPSHEETPAGE makes ppsp an array of page structures, not of page handles.
  sheet.dwFlags = PSH_WIZARD | PSH_PROPSHEETPAGE | PSH_USEICONID;
  sheet.hwndParent = GameWindow;
  sheet.hInstance = ModuleInstance;
  sheet.pszIcon = nullptr;
  sheet.pszCaption = "Quarbo";
  sheet.nPages = 3;
  sheet.nStartPage = 0;
  sheet.ppsp = pages;
  // The sheet is modal, so this returns only after the wizard has closed. The pages array can
  // therefore live on this stack, and the settings key must stay open until here.
  PropertySheetA(&sheet);
  // The window is gone, so the handle must not be used to look for the provider list any more.
  ConnectionPage = nullptr;
  if (SettingsKey) RegCloseKey(SettingsKey);
  SettingsKey = nullptr;

  // The last act: from here on the game window's thread waits for this one to end.
  PostMessageA(GameWindow, PlayObject ? WM_USER : WM_USER + 1, 0, 0);
  return 0;
}

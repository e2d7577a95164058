// The connection setup wizard, run on its own thread from the title screen: the player
// name, the connection method, and hosting a new session or joining a running one.
#pragma once

#include "core/resource_ids.h"
#include "platform/commctrl/commctrl.h"
#include "platform/dplay/dplay.h"
#include "platform/registry/registry.h"

// SetupThread's entry: no argument, result 0. Posts WM_USER (a play object exists) or
// WM_USER + 1 (none) to the game window as its last act.
DWORD SetupThreadMain(LPVOID unused);

// The wizard's state, kept between its pages.
extern HKEY SettingsKey;              // Software\Tavin\Quarbo, or null
extern char PlayerNameText[64];
extern char SessionNameText[64];
extern char ProviderNameText[256];    // list text of the chosen provider
extern GUID ChosenProvider;
extern int ProviderSelection;         // -1: none
extern NMTREEVIEWA LastSelectionNotice;

// The page procedures.
intptr_t ConnectionPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t JoinPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t HostPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the usual registry form; returns 38.
int guidToText(const GUID& guid, wchar_t out[39]);
// The reverse: 0, or E_FAIL (without an opening brace the GUID is left as it was;
// otherwise it is zeroed).
HRESULT textToGuid(const wchar_t* text, GUID* guid);
// '0'-'9', 'a'-'f', 'A'-'F' give 0 to 15; anything else 0.
int hexDigitValue(int c);

// How the wizard lists the providers (tests replace it).
extern HRESULT (*EnumerateProviders)(LPDPENUMDPCALLBACKA callback, void* context);

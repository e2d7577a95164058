// What the wizard's pages share among themselves.
#pragma once

#include "net/wizard.h"

// The connection page, which holds the provider list, once it exists.
extern HWND ConnectionPage;
// Answers a property-sheet notice: the value goes to DWL_MSGRESULT.
intptr_t answer(HWND page, LRESULT value);
// Frees the GUID copies hung on the provider list.
void freeProviderGuids();
// Every page's answer to PSN_QUERYCANCEL: frees the provider list's GUID copies, then the
// page's own (when it has any), releases the play object and lets the wizard be cancelled.
intptr_t cancelSetup(HWND page, void (*freePageCopies)(HWND page) = nullptr);
// Writes ServiceProvider and PlayerName (and SessionName when asked) if the key is open.
void saveSettings(bool withSessionName);
// Reads a text value into `out` (room bytes); false when absent or too long.
bool readSetting(const char* name, char* out, DWORD room);

// What the wizard's pages share among themselves.
#pragma once

#include "net/wizard.h"

// The connection page, which holds the provider list, once it exists.
extern HWND ConnectionPage;
// Answers a property-sheet notice: the value goes to DWL_MSGRESULT.
intptr_t answer(HWND page, LRESULT value);
// Frees the GUID copies hung on the provider list.
void freeProviderGuids();
// Writes ServiceProvider and PlayerName (and SessionName when asked) if the key is open.
void saveSettings(bool withSessionName);
// Reads a text value into `out` (room bytes); false when absent or too long.
bool readSetting(const char* name, char* out, DWORD room);

// The per-user registry: text values under keys, kept in one small text file in
// $XDG_CONFIG_HOME (~/.config when unset), quarbo/registry.txt. Every write replaces the
// file whole through a temporary file and a rename, so an interrupted write loses
// nothing. A file that is missing, unreadable or damaged reads as no values at all.
#pragma once

#include <string>

#include "platform/win/types.h"

#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_OPTION_NON_VOLATILE 0x00000000u
#define KEY_ALL_ACCESS 0x000F003Fu
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MORE_DATA 234L

// Opens (or makes) `subKey` under HKEY_CURRENT_USER. Fails when the settings folder
// cannot be made.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                     DWORD access, void* security, HKEY* result, DWORD* disposition);
// REG_SZ values only. With `data`, *size is its room in bytes; a value that does not fit
// (with its terminating zero) gives ERROR_MORE_DATA and the size it needs.
LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// Stores `size` bytes of REG_SZ text (up to its first zero). Text that is not valid
// UTF-8 is refused with ERROR_INVALID_PARAMETER.
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// Closes a key that RegCreateKeyExA opened; ERROR_INVALID_HANDLE for any other.
LONG RegCloseKey(HKEY key);

// The login name of the user running the program, from the user database. *size is the
// room in bytes; on success it becomes the length with the terminating zero.
BOOL GetUserNameA(LPSTR buffer, DWORD* size);

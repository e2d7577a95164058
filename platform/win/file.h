// Reading files of the current directory. Nothing is ever written: only read access to an
// existing regular file is offered.
#pragma once

#include "platform/win/types.h"

#define GENERIC_READ 0x80000000u
#define FILE_SHARE_READ 0x00000001u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

// Opens an existing regular file for reading (GENERIC_READ, OPEN_EXISTING); a relative
// name is looked up in the current directory. INVALID_HANDLE_VALUE when it cannot be
// opened or another access or disposition is asked for. CloseHandle closes it.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// Reads up to `count` bytes; fewer only at the end of the file. *read gets the count
// read (0 at the end). FALSE for a handle that is not an open file or a read error.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, DWORD* read, void* overlapped);

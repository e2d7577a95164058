// Kernel and multimedia services: debugger output, the millisecond clocks, threads.
#pragma once

#include "platform/win/types.h"

// Writes the text to stderr (the debugger output of this platform), as it stands.
void OutputDebugStringA(LPCSTR text);
// Milliseconds since an arbitrary start, wrapping modulo 2^32.
DWORD timeGetTime();
// Milliseconds since the program started, wrapping modulo 2^32; seeds random numbers.
DWORD GetTickCount();
void Sleep(DWORD ms);

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID);
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

// Starts a thread running `start(param)`; null on failure. The thread has its own queue.
HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD flags, DWORD* threadId);
// Waits for a thread to end; WAIT_OBJECT_0 once it has, WAIT_TIMEOUT after `ms`.
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
BOOL GetExitCodeThread(HANDLE thread, DWORD* code);
// Frees the handle; the thread itself runs on.
BOOL CloseHandle(HANDLE handle);

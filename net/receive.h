// The receive pass: drains the session of everything that has arrived.
#pragma once

#include "platform/win/types.h"

// Growable receive block, kept from pass to pass; freed at shutdown.
extern void* ReceiveBuffer;
extern DWORD ReceiveBufferCapacity;

// Takes and handles every waiting message; callers ignore the status.
HRESULT netPoll();
// Frees ReceiveBuffer (shutdown).
void freeReceiveBuffer();

// The receive pass: drains the session of everything that has arrived and applies it to
// this machine's copies of the records and of the block field.
#pragma once

#include "platform/dplay/dplay.h"
#include "platform/win/types.h"

// Growable receive block, kept from pass to pass; freed at shutdown.
extern void* ReceiveBuffer;
extern DWORD ReceiveBufferCapacity;

// The session never hands over more than this in one message; a larger size it names is
// not believed and is answered as out of memory.
constexpr DWORD kMaxReceiveSize = 64 * 1024;

// Takes and handles the waiting messages, up to a budget of messages and time (the rest
// wait for the next pass); callers ignore the status. A pass entered
// while another is running (from the timer, under a box that a handler shows) returns
// DP_OK at once and leaves the waiting messages to the running pass.
HRESULT netPoll();
// Frees ReceiveBuffer (shutdown).
void freeReceiveBuffer();

// One session notice of `size` bytes (from DPID_SYSMSG).
void handleSystemMessage(const void* message, DWORD size);
// One game message of `size` bytes from player `from`.
void handleGameMessage(const void* message, DWORD size, DPID from);
// Writes the count of unknown types held back once their second is over (each pass).
void reportHeldDebugLines();

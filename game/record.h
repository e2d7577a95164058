// Reading and storing a player's record. Every step reads its own copy, changes it and
// stores it back whole, so the last store wins; a record is never held across a store.
#pragma once

#include "core/world.h"

// Reads player id's record into *rec (zeroed first); *size gets the size read, 0 when
// this machine holds no record for the player. On a failed read writes
// "Get Player local data failed for id %d\n" to the debugger output and returns false.
bool readRecord(DPID id, PlayerRecord* rec, DWORD* size);
// Stores the record with `size` bytes. On failure shows error box 46 and returns false.
bool storeRecord(DPID id, const PlayerRecord* rec, DWORD size = sizeof(PlayerRecord));
// The debugger line of a failed read.
void reportRecordReadFailure(DPID id);

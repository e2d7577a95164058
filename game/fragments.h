// The explosion fragments' simulation: bursting a ship into pieces of the FragmentTable
// (core/fragment_table.h), moving them on each frame, clearing them.
#pragma once

#include <cstdint>

#include "core/fragment_table.h"
#include "core/world.h"

// Timer value at the previous frame's pass over slot 0, and the milliseconds between the
// last two such passes: one elapsed time shared by every slot of a frame.
extern uint32_t FragmentClock;
extern uint32_t FragmentElapsed;

// Bursts the record's ship into sixteen pieces and starts its explosion sound at once.
// The caller switches the ship off and starts its countdown.
void ExplodeShip(PlayerRecord* record);
// One piece: the part of the ship picture at offset (dx, dy), each 0, 8, 16 or 24. Dropped
// when all 48 slots are taken; a ship kind outside 0..3 gives "Unknown ship type\n".
void SpawnFragment(const PlayerRecord* record, int dx, int dy);
// Moves slot `index` on by whole pixels; slot 0 first takes the frame's elapsed time.
// A piece that leaves [0, 632) x [0, 472) is retired.
void AdvanceFragment(int index);
// Frees every slot (game start, and when the ship sheets are made anew).
void ClearFragments();

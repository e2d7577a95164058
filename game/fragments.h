// The explosion fragments: 48 slots, three whole explosions of sixteen 8 x 8 pieces. They
// are decoration only: never stored in a record, never sent, never collide.
#pragma once

#include <cstdint>

#include "game/world.h"
#include "platform/win/types.h"

class IDirectDrawSurface;

struct Fragment {
  double x;                   // left edge on screen, pixels
  double y;                   // top edge
  IDirectDrawSurface* sheet;  // ship sheet of the exploding ship's kind; not owned
  RECT source;                // the 8 x 8 piece of that sheet, right and bottom exclusive
  double vx;                  // px/ms
  double vy;
  uint32_t active;  // 1 while the slot holds a flying piece
};

constexpr int kFragmentSlots = 48;
extern Fragment FragmentTable[kFragmentSlots];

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

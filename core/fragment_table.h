// The explosion fragments' table: 48 slots, three whole explosions of sixteen 8 x 8 pieces.
// The pieces are decoration only: never stored in a record, never sent, never collide. The
// simulation (game/fragments.h) fills and moves them; the display draws them.
#pragma once

#include <cstdint>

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

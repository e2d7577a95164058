// Player records put in a state for a test: a shot flying, a countdown running.
#pragma once

#include <cstdint>

#include "core/world.h"

namespace gametest {

// R with its shot flying, the shot's top-left corner at (x, y).
inline PlayerRecord withShot(PlayerRecord r, double x, double y) {
  r.shotActive = 1;
  r.shotX = x;
  r.shotY = y;
  return r;
}

// R hit and waiting to come back: out of play, `timer` ms left on its countdown.
inline PlayerRecord pending(PlayerRecord r, int32_t timer) {
  r.alive = 0;
  r.respawnPending = 1;
  r.respawnTimer = timer;
  return r;
}

}  // namespace gametest

// The local ship's life: made at a random place when the game starts, and brought back
// at a random place once its countdown after a hit is over.
#include <cstring>

#include "core/heading.h"
#include "core/random.h"
#include "core/resource_ids.h"
#include "core/shell.h"
#include "game/fragments.h"
#include "game/ship.h"
#include "net/session.h"
#include "platform/win/system.h"
#include "sound/ship_sounds.h"

namespace {
constexpr double kStartSpeed = 0.01;

// A random place and heading, drawn in that order: x, y, heading.
void PlaceAtRandom(PlayerRecord* r) {
  r->x = randomRange(0, kShipMaxX);
  r->y = randomRange(0, kShipMaxY);
  r->heading = int8_t(randomRange(0, kHeadings));
}
}  // namespace

void CountDownRespawn(PlayerRecord* r) {
  const uint32_t now = timeGetTime();
  const uint32_t elapsed = now - r->lastTick;
  r->lastTick = now;
  r->respawnTimer = int32_t(uint32_t(r->respawnTimer) - elapsed);
  // Exactly 0 waits another frame. Velocity, shot and ShipSpeed stay as they were.
  if (r->respawnTimer < 0) {
    PlaceAtRandom(r);
    r->alive = 1;
  }
}

int CreateLocalShip() {
  PlayerRecord r;
  std::memset(&r, 0, sizeof r);
  CreatePlayerSounds(&r);
  const DWORD players = SessionDescBuffer ? SessionDescBuffer->dwCurrentPlayers : 1;
  r.shipKind = uint8_t((players - 1) & 3);
  PlaceAtRandom(&r);
  ShipSpeed = kStartSpeed;
  // The new ship drifts backwards until a steering key sets its velocity.
  r.vx = -kStartSpeed * dirX(r.heading);
  r.vy = -kStartSpeed * dirY(r.heading);
  r.alive = 1;
  r.lastTick = timeGetTime();
  const HRESULT hr = netSetPlayerData(LocalPlayerId, &r, sizeof r, DPSET_LOCAL);
  if (FAILED(hr)) {
    ShowError(IDS_SET_PLAYER_DATA_FAILED);
    return int(hr);
  }
  ClearFragments();
  return 0;
}

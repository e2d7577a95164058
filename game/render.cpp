// The walk over every player of the session: move each ship and shot, test the local shot
// against every other ship, draw and sound each one; then the blocks, the fragments and
// the present. Also the end of a game's sounds.
#include "core/blockgrid.h"
#include "core/resource_ids.h"
#include "core/shell.h"
#include "display/draw.h"
#include "game/fragments.h"
#include "game/frame.h"
#include "game/record.h"
#include "game/ship.h"
#include "net/messages.h"
#include "net/session.h"
#include "platform/win/system.h"
#include "sound/ship_sounds.h"

namespace {

GUID* CurrentSession() { return SessionDescBuffer ? &SessionDescBuffer->guidInstance : nullptr; }

BOOL UpdateEach(DPID id, DWORD, const DPNAME*, DWORD, void*) { return UpdatePlayer(id) ? TRUE : FALSE; }

// The shot's top-left corner strictly inside the ship's 32 x 32 square.
bool ShotHits(const PlayerRecord& shooter, const PlayerRecord& ship) {
  return ship.x < shooter.shotX && shooter.shotX < ship.x + kShipSize && ship.y < shooter.shotY &&
         shooter.shotY < ship.y + kShipSize;
}

BOOL ReleaseEach(DPID id, DWORD, const DPNAME*, DWORD, void*) {
  PlayerRecord r;
  DWORD size;
  if (!readRecord(id, &r, &size)) return FALSE;
  if (size == 0) return TRUE;
  ReleasePlayerSounds(&r);
  return storeRecord(id, &r, size) ? TRUE : FALSE;
}

}  // namespace

int UpdatePlayer(DPID id) {
  PlayerRecord r;
  DWORD size;
  if (!readRecord(id, &r, &size)) return 0;
  if (size == 0) return 1;

  if (r.respawnPending == 1) {
    // Pending: only the countdown runs; the ship is not moved, drawn or sounded.
    const uint32_t now = timeGetTime();
    r.respawnTimer = int32_t(uint32_t(r.respawnTimer) - (now - r.lastTick));
    r.lastTick = now;
    if (r.respawnTimer < 0) r.respawnPending = 0;
    return storeRecord(id, &r, size) ? 1 : 0;
  }
  if (r.alive == 0) return 1;

  MovePlayer(id, &r);

  PlayerRecord local;
  DWORD localSize;
  if (!readRecord(LocalPlayerId, &local, &localSize)) return 0;
  // The local shot is not stopped by a hit: it flies on and may hit another ship.
  const bool hit = id != LocalPlayerId && localSize != 0 && local.shotActive == 1 && r.alive == 1 &&
                   ShotHits(local, r);
  if (hit) {
    ExplodeShip(&r);
    r.alive = 0;
    r.respawnPending = 1;
    r.respawnTimer = kRespawnDelay;
    r.lastTick = timeGetTime();
    r.shotActive = 0;
  }

  if (r.shotActive == 1) DrawShot(r);
  if (r.alive == 1) DrawShip(r);
  PlayShipSounds(&r);
  if (!storeRecord(id, &r, size)) return 0;
  if (hit) {
    fillShipHitMessage(id);
    sendGameMessage(ShipHitMessage, id);
  }
  return 1;
}

int RenderFrame() {
  ClearBack();
  if (FAILED(netEnumPlayers(CurrentSession(), UpdateEach, nullptr, 0))) {
    ShowError(IDS_ENUM_PLAYERS_FAILED);
    return 0;
  }
  for (int row = 0; row < kGridRows; ++row)
    for (int column = 0; column < kGridColumns; ++column)
      if (isSolid(column, row)) DrawBlock(column, row);

  PlayerRecord local;
  DWORD size;
  if (!readRecord(LocalPlayerId, &local, &size)) return 0;
  if (size != 0 && !storeRecord(LocalPlayerId, &local, size)) return 0;

  DrawFragments();
  PresentFrame();
  return 1;
}

void ReleaseAllPlayerSounds() {
  if (AppState != Playing) return;
  if (FAILED(netEnumPlayers(CurrentSession(), ReleaseEach, nullptr, 0)))
    ShowError(IDS_ENUM_PLAYERS_FAILED);
}

// Motion of one ship and its shot for the time since the record's last step. Only the
// local ship bounces off blocks; every ship bounces off the screen edges; every shot, of
// any player, flies in sub-steps of at most 8 pixels and destroys the first block it meets.
#include "game/ship.h"

#include <cmath>
#include <cstdint>

#include "core/blockgrid.h"
#include "net/messages.h"
#include "platform/win/system.h"

namespace {

constexpr double kBounce = -0.9;
constexpr double kShotMaxX = 636;
constexpr double kShotMaxY = 476;
constexpr uint32_t kShotLifetime = 400;
constexpr double kSubStepPixels = 8;
constexpr double kStillAxis = 999999;
constexpr double kSyncLookAhead = 1000;

// Truncation toward zero; a value no 32-bit int holds (or not a number) saturates, so
// that no conversion is ever undefined.
int32_t Truncate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// The cell under the ship's centre along one axis: arithmetic shift, low 8 bits.
int ShipCell(double position) { return uint8_t((Truncate(position + kHalfShip) >> 4) & 0xFF); }

// The shot's cell along one axis.
int ShotCell(double position) { return (Truncate(position + 0.5) + 1) >> 4; }

double SubStepFor(double velocity) {
  return velocity == 0 ? kStillAxis : std::fabs(kSubStepPixels / velocity);
}

// Clamps a position into [0, max]; a clamped value turns the velocity round.
bool KeepInside(double* position, double* velocity, double max) {
  if (*position > max)
    *position = max;
  else if (*position < 0)
    *position = 0;
  else
    return false;
  *velocity *= kBounce;
  return true;
}

// The shot flies for the elapsed time, ending on the first block it meets.
void FlyShot(PlayerRecord* r, uint32_t elapsed) {
  const double step = std::fmin(std::fmin(SubStepFor(r->shotVx), SubStepFor(r->shotVy)),
                                double(elapsed));
  if (elapsed == 0 || !(step > 0)) return;
  // Every sub-step has the full length; the last one is not shortened.
  for (double flown = 0; flown < double(elapsed); flown += step) {
    r->shotX += r->shotVx * step;
    r->shotY += r->shotVy * step;
    KeepInside(&r->shotX, &r->shotVx, kShotMaxX);  // shot bounces make no sound
    KeepInside(&r->shotY, &r->shotVy, kShotMaxY);
    const int column = ShotCell(r->shotX);
    const int row = ShotCell(r->shotY);
    if (column < 0 || column >= kGridColumns || row < 0 || row >= kGridRows) continue;
    if (!isSolid(column, row)) continue;
    fillBlockHitMessage(row, column / 8, 1 << (column % 8));
    sendGameMessage(BlockHitMessage, DPID_ALLPLAYERS);
    clearBlockBits(row, column / 8, 1 << (column % 8));
    r->shotActive = 0;
    r->fireLatched = 0;
    r->blockSound = 1;
    return;
  }
}

}  // namespace

void MovePlayer(DPID playerId, PlayerRecord* r) {
  if (r->alive == 0) return;
  const uint32_t now = timeGetTime();
  const uint32_t elapsed = now - r->lastTick;
  r->lastTick = now;
  const bool local = playerId == LocalPlayerId;

  const int oldColumn = ShipCell(r->x);
  const int oldRow = ShipCell(r->y);
  r->x += elapsed * r->vx;
  r->y += elapsed * r->vy;
  int newColumn = ShipCell(r->x);
  const int newRow = ShipCell(r->y);

  // Only the cell the centre ends in is looked at; cells passed over are not.
  if (newColumn != oldColumn && local && isSolid(newColumn, newRow)) {
    r->x = 16.0 * oldColumn - (r->vx > 0 ? 1 : 16);
    r->vx *= kBounce;
    r->bounceSound = 1;
    newColumn = oldColumn;
  }
  if (newRow != oldRow && local && isSolid(newColumn, newRow)) {
    r->y = 16.0 * oldRow - (r->vy > 0 ? 1 : 16);
    r->vy *= kBounce;
    r->bounceSound = 1;
  }
  if (KeepInside(&r->x, &r->vx, kShipMaxX)) r->bounceSound = 1;
  if (KeepInside(&r->y, &r->vy, kShipMaxY)) r->bounceSound = 1;

  // The others hear of a bounce at once, not at the next periodic sync.
  if (local && r->bounceSound) SendPositionSync(r);

  if (r->shotActive == 0) return;
  r->shotAge += elapsed;
  if (r->shotAge >= kShotLifetime) {
    r->fireLatched = 0;
    r->shotActive = 0;
    return;
  }
  FlyShot(r, elapsed);
}

void SendPositionSync(const PlayerRecord* r) {
  fillSyncMessage(r->shipKind, r->heading, r->x + kSyncLookAhead * r->vx,
                  r->y + kSyncLookAhead * r->vy);
  sendGameMessage(SyncMessage, DPID_ALLPLAYERS);
}

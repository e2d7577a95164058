// The control step: steering one notch per call towards the held direction, speed
// changes of this machine's ShipSpeed, and firing the single shot.
#include "game/ship.h"

#include "core/heading.h"
#include "net/messages.h"

uint32_t PreviousControls = 0;

namespace {

constexpr double kFaster = 1.1;
constexpr double kSlower = 0.9;
constexpr double kLaunchOffset = 6;
constexpr double kShotSpeed = 0.5;

struct Steering {
  uint32_t flag;
  int target, opposite;
};
// In the order they are applied, each on the heading the previous one left.
constexpr Steering kSteering[] = {
    {CF_LEFT, 30, 10}, {CF_RIGHT, 10, 30}, {CF_UP, 0, 20}, {CF_DOWN, 20, 0}};

// One notch towards the target the shorter way round; a half turn is never asked for,
// since the opposite heading does nothing.
int TurnTowards(int heading, int target) {
  if (heading == target) return heading;
  const int ahead = (target - heading + kHeadings) % kHeadings;  // notches going clockwise
  return ahead < kHeadings / 2 ? (heading + 1) % kHeadings
                               : (heading + kHeadings - 1) % kHeadings;
}

void ScaleSpeed(PlayerRecord* record, double factor) {
  ControlsChanged = 1;
  if (ShipSpeed * factor > kMaxShipSpeed) return;
  ShipSpeed *= factor;
  record->vx *= factor;
  record->vy *= factor;
}

// The launch point's whole-number part, held as an unsigned 16-bit value.
double LaunchCoordinate(double direction, double position) {
  const double v = kLaunchOffset * direction + position + kHalfShip;
  // Only values an int holds are truncated; the 16 bits are what is kept of them.
  const int64_t whole = (v > -9.2e18 && v < 9.2e18) ? int64_t(v) : 0;
  return double(uint16_t(whole));
}

}  // namespace

void ApplyControls(PlayerRecord* record, uint32_t flags) {
  // A heading from a malformed message must not read outside the heading table.
  if (record->heading < 0) record->heading = 0;
  if (record->heading >= kHeadings) record->heading = kHeadings - 1;

  record->keyFlags = flags;
  for (const Steering& s : kSteering) {
    if (!(flags & s.flag)) continue;
    if (record->heading == s.opposite) continue;
    record->heading = int8_t(TurnTowards(record->heading, s.target));
    record->vx = ShipSpeed * dirX(record->heading);
    record->vy = ShipSpeed * dirY(record->heading);
  }

  if (flags & CF_FASTER) ScaleSpeed(record, kFaster);
  if (flags & CF_SLOWER) ScaleSpeed(record, kSlower);

  if (record->shotActive == 0 && record->alive != 0 && (flags & CF_FIRE)) {
    ControlsChanged = 1;
    const int h = record->heading;
    record->shotX = LaunchCoordinate(dirX(h), record->x);
    record->shotY = LaunchCoordinate(dirY(h), record->y);
    record->shotVx = kShotSpeed * dirX(h);
    record->shotVy = kShotSpeed * dirY(h);
    record->shotActive = 1;
    record->shotAge = 0;
  }
}

void ApplyLocalControls(PlayerRecord* record) {
  ControlsChanged = 0;
  const uint32_t upDown = CF_UP | CF_DOWN;
  if (!(CurrentControls & upDown) && (PreviousControls & upDown)) {
    fillControlMessage(CurrentControls & 0xFF);
    sendGameMessage(ControlMessage, DPID_ALLPLAYERS);
  }
  ApplyControls(record, CurrentControls);
  PreviousControls = CurrentControls;
}

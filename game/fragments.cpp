// Explosion pieces: each flies straight out from the ship's centre, the outer ones three
// times as fast as the inner ones, until it leaves the playfield.
#include "game/fragments.h"

#include "display/display.h"
#include "platform/win/system.h"
#include "sound/ship_sounds.h"

uint32_t FragmentClock = 0;
uint32_t FragmentElapsed = 0;

namespace {
constexpr int kPiece = 8;
constexpr double kRightLimit = 632;
constexpr double kBottomLimit = 472;
}  // namespace

void ExplodeShip(PlayerRecord* record) {
  record->explodeSound = 1;
  for (int dy = 0; dy < kShipSize; dy += kPiece)
    for (int dx = 0; dx < kShipSize; dx += kPiece) SpawnFragment(record, dx, dy);
  PlayShipSounds(record);
}

void SpawnFragment(const PlayerRecord* record, int dx, int dy) {
  Fragment* slot = nullptr;
  for (Fragment& f : FragmentTable)
    if (!f.active) {
      slot = &f;
      break;
    }
  if (!slot) return;
  if (record->shipKind >= kShipKinds) {
    OutputDebugStringA("Unknown ship type\n");
    return;
  }
  slot->x = dx + record->x;
  slot->y = dy + record->y;
  slot->sheet = shipSheets[record->shipKind];
  const RECT cell = ShipCellRect(record->heading);
  slot->source.left = cell.left + dx;
  slot->source.top = cell.top + dy;
  slot->source.right = slot->source.left + kPiece;
  slot->source.bottom = slot->source.top + kPiece;
  slot->vx = (dx - 12) / 24.0;
  slot->vy = (dy - 12) / 24.0;
  slot->active = 1;
}

void AdvanceFragment(int index) {
  if (index < 0 || index >= kFragmentSlots) return;
  if (index == 0) {
    const uint32_t now = timeGetTime();
    FragmentElapsed = now - FragmentClock;
    FragmentClock = now;
  }
  Fragment& f = FragmentTable[index];
  if (!f.active) return;
  // Whole pixels per frame: a move of less than one pixel is no move.
  f.x += int32_t(FragmentElapsed * f.vx);
  f.y += int32_t(FragmentElapsed * f.vy);
  if (f.x < 0 || f.x >= kRightLimit || f.y < 0 || f.y >= kBottomLimit) f.active = 0;
}

void ClearFragments() {
  for (Fragment& f : FragmentTable) f.active = 0;
}

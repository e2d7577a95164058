// The local ship placed by QUARBO_TEST_SPAWN, once, before its first
// frame in play, so that its first position message already carries the place.
#include "testhooks/test_spawn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/heading.h"
#include "core/world.h"
#include "net/session.h"

namespace {

// True when text is exactly three whole numbers inside the playfield and the headings.
bool parseSpawn(const char* text, int* x, int* y, int* heading) {
  int used = 0;
  if (std::sscanf(text, "%d,%d,%d%n", x, y, heading, &used) != 3 || text[used] != '\0')
    return false;
  return *x >= 0 && *x <= kShipMaxX && *y >= 0 && *y <= kShipMaxY && *heading >= 0 &&
         *heading < kHeadings;
}
}  // namespace

void ApplyTestSpawnOnce() {
  static bool applied = false;
  if (applied || LocalPlayerId == 0 || AppState == Title) return;
  PlayerRecord r;
  std::memset(&r, 0, sizeof r);
  DWORD size = sizeof r;
  // The ship is made by the game start that follows the wizard: wait for it.
  if (FAILED(netGetPlayerData(LocalPlayerId, &r, &size, DPGET_LOCAL)) || size != sizeof r) return;
  applied = true;
  const char* text = std::getenv("QUARBO_TEST_SPAWN");
  int x, y, heading;
  if (!text || !parseSpawn(text, &x, &y, &heading)) return;
  r.x = x;
  r.y = y;
  r.heading = int8_t(heading);
  // At rest, so that it stays where the test put it until a key moves it.
  r.vx = 0;
  r.vy = 0;
  netSetPlayerData(LocalPlayerId, &r, sizeof r, DPSET_LOCAL);
}

// The state dump of the test program. Each dump is a block of lines on stderr:
//
//   QUARBO_STATE t=<ms> local=<id> host=<0|1> state=<AppState> ready=<MapReady> lost=<SessionLost>
//                fragments=<flying explosion pieces> buffers=<sound buffers alive, copies too>
//                frames=<frames played so far>
//   QUARBO_GRID <300 hex digits: the 150 bytes of the block field in order>
//   QUARBO_RECORD id=<id> kind=<k> heading=<h> x=<x> y=<y> alive=<0|1> shot=<0|1>
//                 pending=<0|1> sounds=<copies held> tick=<lastTick>
//                                                         (one line per record held here)
//   QUARBO_ROUTE <the provider's route line of one other machine, as on standard output>
//   QUARBO_NET <kind>=<sent>/<delivered>... copies=<n> missed=<n> bytes=<sent UDP bytes>
//                unguaranteed messages by their type byte (two hex digits): sent by this
//                machine (once per machine sent to) and delivered to it; the copies it
//                sent again, those to it that never arrived (gaps in their numbers), and
//                the UDP bytes its socket sent in all
//   QUARBO_END
#include "testhooks/state_dump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/blockgrid.h"
#include "core/fragment_table.h"
#include "core/world.h"
#include "net/messages.h"
#include "net/session.h"
#include "platform/dplay/dplay.h"
#include "platform/dsound/dsound.h"
#include "platform/hex.h"
#include "platform/win/system.h"
#include "testhooks/controls_trace.h"

namespace {

constexpr uint32_t kDumpPeriod = 500;
uint32_t LastDump = 0;
bool Dumped = false;

BOOL dumpRecord(DPID id, DWORD, const DPNAME*, DWORD, void*) {
  PlayerRecord r;
  std::memset(&r, 0, sizeof r);
  DWORD size = sizeof r;
  if (FAILED(netGetPlayerData(id, &r, &size, DPGET_LOCAL)) || size != sizeof r) return TRUE;
  int sounds = 0;
  for (IDirectSoundBuffer* b : r.soundBuffers) sounds += b ? 1 : 0;
  std::fprintf(stderr,
               "QUARBO_RECORD id=%u kind=%u heading=%d x=%.2f y=%.2f alive=%u shot=%u pending=%u "
               "sounds=%d tick=%u\n",
               unsigned(id), unsigned(r.shipKind), int(r.heading), r.x, r.y, unsigned(r.alive),
               unsigned(r.shotActive), unsigned(r.respawnPending), sounds, unsigned(r.lastTick));
  return TRUE;
}

}  // namespace

void ApplyTestFieldOnce() {
  static bool applied = false;
  if (applied || !IsHost) return;
  applied = true;
  const char* text = std::getenv("QUARBO_TEST_FIELD");
  if (!text || std::strlen(text) != 2 * kGridBytes) return;
  uint8_t field[kGridBytes];
  for (int i = 0; i < kGridBytes; ++i) {
    const int high = platform::HexDigit(text[2 * i]), low = platform::HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return;
    field[i] = uint8_t(high * 16 + low);
  }
  std::memcpy(BlockGrid, field, sizeof field);
}

void DumpStateForTests() {
  const uint32_t now = timeGetTime();
  if (Dumped && now - LastDump < kDumpPeriod) return;
  Dumped = true;
  LastDump = now;
  char grid[2 * kGridBytes + 1];
  for (int i = 0; i < kGridBytes; ++i) std::snprintf(grid + 2 * i, 3, "%02x", BlockGrid[i]);
  int fragments = 0;
  for (const Fragment& f : FragmentTable) fragments += f.active ? 1 : 0;
  std::fprintf(stderr,
               "QUARBO_STATE t=%u local=%u host=%d state=%d ready=%d lost=%d fragments=%d "
               "buffers=%d frames=%u\n",
               unsigned(now), unsigned(LocalPlayerId), IsHost, int(AppState), MapReady, SessionLost,
               fragments, platform::LiveSoundBuffersForTest(), unsigned(FramesRead()));
  std::fprintf(stderr, "QUARBO_GRID %s\n", grid);
  GUID* session = SessionDescBuffer ? &SessionDescBuffer->guidInstance : nullptr;
  netEnumPlayers(session, dumpRecord, nullptr, 0);
  if (PlayObject) {
    static char routes[4096];
    platform::GetDirectPlayRoutes(PlayObject, routes, sizeof routes);
    for (char* line = routes; *line;) {
      char* end = std::strchr(line, '\n');
      if (!end) break;
      *end = 0;
      std::fprintf(stderr, "QUARBO_ROUTE %s\n", line);
      line = end + 1;
    }
  }
  static platform::DirectPlayTraffic traffic;
  if (PlayObject && platform::GetDirectPlayTraffic(PlayObject, &traffic) == DP_OK) {
    std::fprintf(stderr, "QUARBO_NET");
    for (int k = 0; k < 256; ++k)
      if (traffic.unguaranteedSent[k] || traffic.unguaranteedDelivered[k])
        std::fprintf(stderr, " %02x=%llu/%llu", k,
                     static_cast<unsigned long long>(traffic.unguaranteedSent[k]),
                     static_cast<unsigned long long>(traffic.unguaranteedDelivered[k]));
    std::fprintf(stderr, " copies=%llu missed=%llu bytes=%llu\n",
                 static_cast<unsigned long long>(traffic.copiesSent),
                 static_cast<unsigned long long>(traffic.unguaranteedMissed),
                 static_cast<unsigned long long>(traffic.sentBytes));
  }
  std::fprintf(stderr, "QUARBO_END\n");
  std::fflush(stderr);
}

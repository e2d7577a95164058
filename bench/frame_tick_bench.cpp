// One whole frame of play, FrameTick, with 8 players in the session (ships moving, shots
// flying), 100 blocks and all 48 fragments in flight, drawn into an off-screen display,
// against composing the same kind of frame alone (fake::DrawKnownFrame) in the same run.
// Each iteration starts from the same world, 16 ms after the records' last step.
//
//   frame_tick_bench             time ratio, Google Benchmark
//   frame_tick_bench --frames=N  runs N frames of each and nothing else, for callgrind
//                                (bench/frame_tick_callgrind_bench.sh counts instructions)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/collect_times.h"
#include "core/blockgrid.h"
#include "core/shell.h"
#include "core/world.h"
#include "display/display.h"
#include "display/draw.h"
#include "game/fragments.h"
#include "game/frame.h"
#include "game/ship.h"
#include "net/messages.h"
#include "net/session.h"
#include "platform/win/testing.h"
#include "tests/fakes/fake_ddraw.h"
#include "tests/fakes/fake_dplay.h"

namespace {

constexpr DWORD kStart = 1000000;
constexpr DWORD kFrameMs = 16;

fake::FakeSession g_session;
std::map<DPID, std::vector<uint8_t>> g_records;
uint8_t g_grid[kGridBytes];
Fragment g_fragments[kFragmentSlots];

// Eight players spread over the field, every one moving with a shot in flight.
void BuildWorld() {
  PlayObject = &g_session;
  LocalPlayerId = 1;
  AppState = Playing;
  IsHost = 1;
  WindowActive = 1;
  MapReady = 1;
  ShipSpeed = 0.2;
  initMessageTypes();
  for (DPID id = 1; id <= 8; ++id) {
    PlayerRecord r = {};
    r.x = 40 + 70.0 * id;
    r.y = 30 + 50.0 * id;
    r.heading = int8_t(5 * id - 3);
    r.shipKind = uint8_t(id & 3);
    r.alive = 1;
    r.vx = 0.1 * (id % 3) - 0.1;
    r.vy = 0.07 * (id % 2 ? 1 : -1);
    r.shotActive = 1;
    r.shotX = r.x + 20;
    r.shotY = r.y + 10;
    r.shotVx = 0.5 * ((id & 1) ? 1 : -1) * 0.6;
    r.shotVy = 0.5 * 0.8;
    r.shotAge = 100;
    r.lastTick = kStart - kFrameMs;
    g_session.players.push_back(id);
    g_session.storeRecord(id, &r, sizeof r);
  }
  // 100 blocks away from the shots' first steps.
  std::memset(BlockGrid, 0, sizeof BlockGrid);
  for (int n = 0, cell = 0; n < 100; cell += 7) {
    if (addBlock(cell % kGridColumns, (cell / kGridColumns) % kGridRows)) ++n;
  }
  // Three explosions' worth of pieces, all well inside the field.
  for (int k = 0; k < 3; ++k) {
    PlayerRecord r = {};
    r.x = 200 + 100.0 * k;
    r.y = 200;
    r.shipKind = uint8_t(k);
    ExplodeShip(&r);
  }
  FragmentClock = kStart - kFrameMs;
  g_records = g_session.localData;
  std::memcpy(g_grid, BlockGrid, sizeof g_grid);
  std::memcpy(g_fragments, FragmentTable, sizeof g_fragments);
}

// Back to the same world: records, blocks, fragments, clocks; the sent log emptied.
void Restore() {
  g_session.localData = g_records;
  g_session.sent.clear();
  g_session.calls.clear();
  std::memcpy(BlockGrid, g_grid, sizeof g_grid);
  std::memcpy(FragmentTable, g_fragments, sizeof g_fragments);
  FragmentClock = kStart - kFrameMs;
  LastSyncTime = kStart;  // one periodic sync is not part of every frame
  LastControlTime = 0;
  CurrentControls = CF_LEFT | CF_FIRE;
  PreviousControls = CurrentControls;
}

void OneFrame() {
  Restore();
  if (!FrameTick()) std::abort();
}

void Frame(benchmark::State& state) {
  for (auto _ : state) {
    OneFrame();
    benchmark::ClobberMemory();
  }
}

void ComposeOnly(benchmark::State& state) {
  for (auto _ : state) {
    fake::DrawKnownFrame();
    benchmark::ClobberMemory();
  }
}

void RestoreOnly(benchmark::State& state) {
  for (auto _ : state) {
    Restore();
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  fake::MakeGameWindow();
  if (!CreateDisplay(nullptr)) {
    std::fprintf(stderr, "frame_tick_bench: the display could not be created\n");
    return 1;
  }
  platform::testing::HoldTime(kStart);
  BuildWorld();

  if (argc > 1 && std::strncmp(argv[1], "--frames=", 9) == 0) {
    const int frames = std::atoi(argv[1] + 9);
    for (int i = 0; i < frames; ++i) OneFrame();
    for (int i = 0; i < frames; ++i) fake::DrawKnownFrame();
    for (int i = 0; i < frames; ++i) Restore();
    ReleaseDisplay();
    return 0;
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("frame_tick", Frame);
  benchmark::RegisterBenchmark("compose_only", ComposeOnly);
  benchmark::RegisterBenchmark("restore_only", RestoreOnly);
  CollectTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double frame = reporter.times["frame_tick"] - reporter.times["restore_only"];
  const double compose = reporter.times["compose_only"];
  if (frame > 0 && compose > 0)
    std::printf("FrameTick (8 players, 100 blocks, 48 fragments) / compose only = %.2f\n",
                frame / compose);
  ReleaseDisplay();
  benchmark::Shutdown();
  return 0;
}

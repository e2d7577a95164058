// One composed frame (clear, 8 ships, 8 shots, 100 blocks, 48 fragments) presented to an
// off-screen target, against a memset plus memcpy of the same 640 x 480 x 4 bytes measured
// in the same run. Goal: at most 4 times the plain memory work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/collect_times.h"
#include "core/shell.h"
#include "display/display.h"
#include "display/draw.h"
#include "tests/fakes/fake_ddraw.h"

namespace {

// 640 x 480 x 4 = 1,228,800 bytes.
constexpr size_t kFrameBytes = size_t(kBackWidth) * kBackHeight * 4;
constexpr double kGoal = 4.0;

IDirectDrawSurface* g_target = nullptr;

void ComposeAndPresent(benchmark::State& state) {
  for (auto _ : state) {
    fake::DrawKnownFrame();
    // Null rectangles copy the whole surface, and DDBLT_WAIT retries while a surface is busy
    // instead of returning an error.
    g_target->Blt(nullptr, backSurface, nullptr, DDBLT_WAIT, nullptr);
    benchmark::ClobberMemory();
  }
}

void MemsetAndMemcpy(benchmark::State& state) {
  // Allocated outside the timed loop, so that only the clearing and copying are measured.
  std::vector<uint8_t> frame(kFrameBytes), target(kFrameBytes);
  for (auto _ : state) {
    std::memset(frame.data(), 0, kFrameBytes);
    // Makes the cleared bytes count as used; otherwise the compiler could merge the two passes or
    // drop one.
    benchmark::ClobberMemory();
    std::memcpy(target.data(), frame.data(), kFrameBytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fake::MakeGameWindow();
  if (!CreateDisplay(nullptr)) {
    std::fprintf(stderr, "display_bench: the display could not be created\n");
    return 1;
  }
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  desc.dwWidth = kBackWidth;
  desc.dwHeight = kBackHeight;
  if (ddraw->CreateSurface(&desc, &g_target, nullptr) != DD_OK) return 1;

  benchmark::RegisterBenchmark("frame", ComposeAndPresent);
  benchmark::RegisterBenchmark("memset_memcpy", MemsetAndMemcpy);
  CollectTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double frame = reporter.times["frame"], memory = reporter.times["memset_memcpy"];
  // A benchmark filter on the command line can leave one of the two out. Its time then reads as 0,
  // and no ratio is printed.
  if (frame > 0 && memory > 0) {
    // Both times are per iteration, so 300 against 100 gives 3.00 and meets the goal, while 450
    // gives 4.50 and does not. The exit code is 0 either way.
    const double ratio = frame / memory;
    std::printf("frame / (memset + memcpy of %zu bytes) = %.2f (goal <= %.1f): %s\n", kFrameBytes,
                ratio, kGoal, ratio <= kGoal ? "met" : "NOT met");
  }
  // The target was made by the display's DirectDraw object, so it is released before the display.
  g_target->Release();
  ReleaseDisplay();
  benchmark::Shutdown();
  return 0;
}

// Round trip on loopback, unguaranteed against guaranteed, measured interleaved in one
// run: one machine sends a 24-byte message, the other's receive loop sends it straight
// back in the same mode, the first times it. The ratio is guaranteed over unguaranteed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>

#include "bench/net_session.h"

namespace {

using namespace netbench;

std::vector<double> g_unreliable, g_reliable;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void BM_RoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    useLoopback(44010, 4);
    const GUID app = randomApp();
    Machine a, b;
    if (!host(&a, app, "rtt") || !join(&b, app)) {
      state.SkipWithError("no session on loopback");
      return;
    }
    a.drain(nullptr);
    std::atomic<bool> stop{false};
    // The echoing machine's main loop.
    std::thread echo([&] {
      while (!stop) {
        b.drain([&](DPID from, const uint8_t* p, DWORD n) {
          b.play->Send(b.player, from, p[1] ? DPSEND_GUARANTEED : 0, const_cast<uint8_t*>(p), n);
        });
        std::this_thread::yield();
      }
    });
    for (int i = 0; i < 600; ++i) {
      const bool guaranteed = i % 2;
      uint8_t msg[24] = {0x66, uint8_t(guaranteed)};
      std::memcpy(msg + 4, &i, sizeof i);
      const auto t0 = Clock::now();
      a.play->Send(a.player, b.player, guaranteed ? DPSEND_GUARANTEED : 0, msg, sizeof msg);
      bool back = false;
      while (!back && seconds(t0) < 1.0) {
        a.drain([&](DPID, const uint8_t* p, DWORD n) {
          int seq;
          if (n == sizeof msg && (std::memcpy(&seq, p + 4, sizeof seq), seq == i)) back = true;
        });
        if (!back) std::this_thread::yield();
      }
      if (back) (guaranteed ? g_reliable : g_unreliable).push_back(seconds(t0) * 1e6);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    echo.join();
  }
  state.counters["unreliable_us"] = percentile(g_unreliable, 0.5);
  state.counters["reliable_us"] = percentile(g_reliable, 0.5);
}
BENCHMARK(BM_RoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double u = percentile(g_unreliable, 0.5), r = percentile(g_reliable, 0.5);
  std::printf("round trip, unguaranteed: median %.0f us, 90%% %.0f us (%zu of 300 back)\n", u,
              percentile(g_unreliable, 0.9), g_unreliable.size());
  std::printf("round trip, guaranteed:   median %.0f us, 90%% %.0f us (%zu of 300 back)\n", r,
              percentile(g_reliable, 0.9), g_reliable.size());
  // No goal is set for these: they are reported for comparison between builds.
  if (u > 0)
    std::printf("%-58s %10.3f %-6s goal %-10s %s\n",
                "round trip guaranteed / unguaranteed (medians)", r / u, "x", "none", "REPORTED");
  return 0;
}

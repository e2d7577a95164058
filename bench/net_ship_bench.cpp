// Bytes per second one ship's traffic costs on the link to one other machine: a 24-byte
// position sync every second and a 2-byte control message every 40 ms, keep-alive and
// acknowledgements included, with 28 bytes of IP and UDP header on every datagram.
#include <benchmark/benchmark.h>

#include "bench/net_session.h"

namespace {

using namespace netbench;

// A negative g_out means nothing was measured; main tests for it, as a real rate cannot be below
// 0.
double g_out = -1, g_back = 0, g_datagramsPerS = 0;

void BM_OneShipPerPeer(benchmark::State& state) {
  for (auto _ : state) {
    useLoopback(44020, 4);
    const GUID app = randomApp();
    Machine a, b;
    if (!host(&a, app, "ship") || !join(&b, app)) {
      state.SkipWithError("no session on loopback");
      return;
    }
    // Lets the traffic of joining die down before the first counter readings, so that it is not
    // charged to the ship.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    a.drain(nullptr);
    b.drain(nullptr);
    uint8_t sync[24] = {0x66};
    uint8_t control[2] = {0x55, 0x01};
    const auto before = a.traffic(), backBefore = b.traffic();
    const auto start = Clock::now();
    // Each due time moves on by its fixed step, not from the current time, so a late pass does not
    // lower the rate. In 6 s that makes about 6 syncs and 150 controls, 444 bytes of messages or
    // 74 B/s.
    auto nextSync = start, nextControl = start;
    while (seconds(start) < 6.0) {
      const auto now = Clock::now();
      if (now >= nextSync) {
        a.play->Send(a.player, DPID_ALLPLAYERS, 0, sync, sizeof sync);
        nextSync += std::chrono::seconds(1);
      }
      if (now >= nextControl) {
        a.play->Send(a.player, DPID_ALLPLAYERS, 0, control, sizeof control);
        nextControl += std::chrono::milliseconds(40);
      }
      a.drain(nullptr);
      b.drain(nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The time really elapsed, a little over 6 s, is the divisor for all three rates.
    const double s = seconds(start);
    const auto after = a.traffic(), backAfter = b.traffic();
    const double datagrams = double(after.sentDatagrams - before.sentDatagrams);
    // The counters leave out the IP and UDP headers, so 28 bytes are added per datagram: 26
    // datagrams a second would add 728 B/s.
    g_out = (double(after.sentBytes - before.sentBytes) + 28.0 * datagrams) / s;
    g_datagramsPerS = datagrams / s;
    // What the peer sends is shown beside the result and does not count towards the goal.
    g_back = (double(backAfter.sentBytes - backBefore.sentBytes) +
              28.0 * double(backAfter.sentDatagrams - backBefore.sentDatagrams)) /
             s;
  }
  state.counters["bytes_per_s"] = g_out;
}
BENCHMARK(BM_OneShipPerPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_out < 0) {
    std::printf("one ship's traffic: no measurement\n");
    return 0;
  }
  report("one ship's traffic to one peer, with IP+UDP headers", g_out, "B/s", "< 2000",
         g_out < 2000);
  std::printf("  beside: %.1f datagrams/s out; the peer sends back %.0f B/s\n", g_datagramsPerS,
              g_back);
  return 0;
}

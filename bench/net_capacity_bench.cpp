// The largest session this machine holds with every message delivered: machines join one
// loopback session in this process one by one; at each size every player sends a burst
// of guaranteed messages to all, and the size holds if every machine gets them all.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench/net_session.h"

namespace {

using namespace netbench;

// Stays 0 until a size passes its round, so a run that fails at the first size reports 0.
int g_largest = 0;
// Empty while the run may go on. Any text here ends the run and is printed as the reason at the
// end.
std::string g_stopped;

// Sends all bursts first, then polls until each machine's total reaches burst * (n - 1): with 4
// machines and a burst of 20 that is 60. The sum over senders decides, not the count from each
// one.
bool deliveryRound(std::vector<std::unique_ptr<Machine>>& machines, int burst) {
  const size_t n = machines.size();
  std::vector<std::map<DPID, int>> got(n);
  uint8_t msg[24] = {0x66};
  for (auto& m : machines)
    for (int i = 0; i < burst; ++i)
      m->play->Send(m->player, DPID_ALLPLAYERS, DPSEND_GUARANTEED, msg, sizeof msg);
  const auto start = Clock::now();
  for (;;) {
    bool all = true;
    for (size_t i = 0; i < n; ++i) {
      machines[i]->drain([&](DPID from, const uint8_t*, DWORD) { ++got[i][from]; });
      int total = 0;
      for (const auto& [from, count] : got[i]) total += count;
      if (total < burst * int(n - 1)) all = false;
    }
    if (all) return true;
    // Tested only after a full pass over the machines, so a round completed in the last pass still
    // counts.
    if (seconds(start) > 15.0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void BM_LargestSession(benchmark::State& state) {
  for (auto _ : state) {
    useLoopback(44100, 64);
    const GUID app = randomApp();
    std::vector<std::unique_ptr<Machine>> machines;
    machines.push_back(std::make_unique<Machine>());
    if (!host(machines[0].get(), app, "capacity")) {
      state.SkipWithError("no session on loopback");
      return;
    }
    const int sizes[] = {4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 63};
    const auto start = Clock::now();
    for (int size : sizes) {
      // Machines stay joined from one size to the next, so going from 4 to 8 adds four.
      while (int(machines.size()) < size) {
        machines.push_back(std::make_unique<Machine>());
        if (!join(machines.back().get(), app)) {
          g_stopped = "machine " + std::to_string(machines.size()) + " could not join";
          break;
        }
        // Takes what the join queued off every machine, so it does not pile up before the round.
        for (auto& m : machines) m->drain(nullptr);
      }
      // The break after a failed join leaves only the inner loop; this one ends the run.
      if (!g_stopped.empty()) break;
      if (!deliveryRound(machines, 20)) {
        g_stopped = "messages lost at " + std::to_string(size) + " machines";
        break;
      }
      g_largest = size;
      std::printf("  %d machines: every message delivered (%.0f s so far)\n", size, seconds(start));
      std::fflush(stdout);
      // Checked after the size is recorded, so a size that passes late still counts.
      if (seconds(start) > 150) {
        g_stopped = "time budget spent";
        break;
      }
    }
  }
  state.counters["largest"] = g_largest;
}
// One iteration only: g_stopped and g_largest are not reset, and an old reason would end a second
// pass at its first size.
BENCHMARK(BM_LargestSession)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  report("largest session with every message delivered", g_largest, "players", ">= 16",
         g_largest >= 16);
  if (!g_stopped.empty()) std::printf("  stopped: %s\n", g_stopped.c_str());
  if (g_largest == 63) std::printf("  63 machines is the most a session of this layer takes\n");
  return 0;
}

// Wire bytes per application byte for the game's largest and its most frequent message:
// the 151-byte block field (guaranteed) and the 24-byte position sync (unguaranteed),
// measured side by side on one loopback session. Wire bytes are the UDP payloads the
// sending machine puts out for them, its idle keep-alive taken off; the receiver's
// acknowledgements and the IP and UDP headers are shown beside.
#include <benchmark/benchmark.h>

#include "bench/net_session.h"

namespace {

using namespace netbench;

struct Result {
  double wire = 0, acks = 0, withHeaders = 0;
  unsigned delivered = 0;
};
Result g_big, g_small, g_new;
bool g_ok = false;

Result measure(Machine& a, Machine& b, DWORD size, bool guaranteed, unsigned count,
               double idleSentPerS, double idleBackPerS) {
  std::vector<uint8_t> msg(size, 0x5A);
  msg[0] = guaranteed ? 0x11 : 0x66;
  const auto before = a.traffic(), backBefore = b.traffic();
  const auto start = Clock::now();
  unsigned got = 0;
  for (unsigned i = 0; i < count; ++i) {
    a.play->Send(a.player, b.player, guaranteed ? DPSEND_GUARANTEED : 0, msg.data(), size);
    // One message a datagram, as the game sends them: a couple of milliseconds apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    b.drain([&](DPID, const uint8_t*, DWORD) { ++got; });
  }
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < until &&
         (guaranteed ? got < count : seconds(start) < 0.3 + count * 0.002)) {
    b.drain([&](DPID, const uint8_t*, DWORD) { ++got; });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double elapsed = seconds(start);
  const auto after = a.traffic(), backAfter = b.traffic();
  const double app = double(count) * size;
  Result r;
  const double sent = double(after.sentBytes - before.sentBytes) - idleSentPerS * elapsed;
  const double datagrams = double(after.sentDatagrams - before.sentDatagrams);
  r.wire = sent / app;
  r.acks = (double(backAfter.sentBytes - backBefore.sentBytes) - idleBackPerS * elapsed) / app;
  if (r.acks < 0) r.acks = 0;  // nothing comes back for unguaranteed ones but keep-alive noise
  r.withHeaders = (sent + 28.0 * datagrams) / app;
  r.delivered = got;
  return r;
}

void BM_WireBytesPerApplicationByte(benchmark::State& state) {
  for (auto _ : state) {
    useLoopback(44000, 4);
    const GUID app = randomApp();
    Machine a, b;
    if (!host(&a, app, "wire") || !join(&b, app)) {
      state.SkipWithError("no session on loopback");
      return;
    }
    b.drain(nullptr);
    a.drain(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The keep-alive of an idle link, to take off below.
    const auto i0 = a.traffic(), j0 = b.traffic();
    const auto idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double idle = seconds(idleStart);
    const auto i1 = a.traffic(), j1 = b.traffic();
    const double idleSent = double(i1.sentBytes - i0.sentBytes) / idle;
    const double idleBack = double(j1.sentBytes - j0.sentBytes) / idle;
    g_big = measure(a, b, 151, true, 500, idleSent, idleBack);
    // A new link sends each unguaranteed message two to four times until the other end's
    // reports show what it loses (session/unguaranteed.h): its first messages, apart.
    g_new = measure(a, b, 24, false, 100, idleSent, idleBack);
    g_small = measure(a, b, 24, false, 500, idleSent, idleBack);
    g_ok = true;
  }
  state.counters["wire151"] = g_big.wire;
  state.counters["wire24"] = g_small.wire;
}
BENCHMARK(BM_WireBytesPerApplicationByte)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!g_ok) {
    std::printf("wire bytes: no measurement\n");
    return 0;
  }
  // Every datagram of a link carries its 4-byte tag: about 3 % of the 151-byte message.
  report("wire bytes per app byte, 151-byte guaranteed", g_big.wire, "B/B", "<= 1.12",
         g_big.wire <= 1.12);
  report("wire bytes per app byte, 24-byte unguaranteed", g_small.wire, "B/B", "<= 2.0",
         g_small.wire <= 2.0);
  std::printf(
      "  beside: acknowledgements back %.3f and %.3f B/B; with IP+UDP headers %.3f and %.3f "
      "B/B; delivered %u and %u of 500\n",
      g_big.acks, g_small.acks, g_big.withHeaders, g_small.withHeaders, g_big.delivered,
      g_small.delivered);
  std::printf("  a new link's first 100 unguaranteed messages, while it is judged: %.3f B/B\n",
              g_new.wire);
  return 0;
}

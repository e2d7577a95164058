// Game messages between two real processes of the test peer on loopback through simulated
// loss: guaranteed ones arrive whole and in order, unguaranteed ones nearly all, never twice,
// never after a newer one and within a frame; a sender that pauses keeps their copies.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include "platform/dplay/dplay.h"
#include "tests/session/peer_fixture.h"

namespace {

using sessiontest::Peer;

class SessionLoss : public sessiontest::PeerTest {
 protected:
  // The sequence numbers of the unguaranteed messages of `stream` from `from` that `p`
  // delivered since line `since`; the test fails on one twice or after a newer one.
  static std::vector<unsigned> delivered(Peer& p, DPID from, unsigned stream, size_t since) {
    std::vector<unsigned> seqs;
    const auto lines = p.lines();
    for (size_t i = since; i < lines.size(); ++i) {
      std::istringstream s(lines[i].text);
      std::string word;
      unsigned f, to, size, seq, st;
      if (!(s >> word >> f >> to >> size >> seq >> st) || word != "recv" || f != from ||
          st != stream)
        continue;
      if (!seqs.empty()) {
        EXPECT_LT(seqs.back(), seq) << "twice or after a newer one: " << seq;
      }
      seqs.push_back(seq);
    }
    return seqs;
  }
  const std::string app_ = sessiontest::randomAppGuid();
};

TEST_F(SessionLoss, DeliveryUnderLoss) {
  const std::string ports = "43120:16";
  Peer& h = addPeer("h", sessiontest::loopbackArgs(ports, app_));
  Peer& j = addPeer("j", sessiontest::loopbackArgs(ports, app_));
  const DPID hp = enter(h, "lossy", true, "h");
  const DPID jp = enter(j, "lossy", false, "j");
  // Both machines lose a fifth of what they receive; one also delays and reorders it.
  EXPECT_EQ(h.run("sim 20 0 0"), "ok sim");
  EXPECT_EQ(j.run("sim 20 10 20"), "ok sim");
  constexpr unsigned kCount = 300;

  // Guaranteed both ways at once, then unguaranteed, all through 20% loss.
  const size_t hm = h.size(), jm = j.size();
  h.send("send " + std::to_string(jp) + " g " + std::to_string(kCount) + " 151 0 1");
  j.send("send " + std::to_string(hp) + " g " + std::to_string(kCount) + " 151 0 2");
  const auto guaranteed = sessiontest::streamLine;
  EXPECT_TRUE(j.waitCount(guaranteed(hp, 1), kCount, 90000, jm));
  EXPECT_TRUE(h.waitCount(guaranteed(jp, 2), kCount, 90000, hm));
  ASSERT_NE(h.waitPrefix("ok send", 30000, hm), "");

  const size_t um = j.size();
  EXPECT_EQ(h.run("send 0 u 300 24 2 3", 60000), "ok send 300");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  auto check = [&](Peer& p, DPID from, unsigned stream, size_t mark, bool complete) -> size_t {
    std::vector<unsigned> seqs;
    const auto lines = p.lines();
    for (size_t i = mark; i < lines.size(); ++i) {
      std::istringstream s(lines[i].text);
      std::string word, verdict;
      unsigned f, to, size, seq, st;
      if (!(s >> word >> f >> to >> size >> seq >> st >> verdict) || word != "recv") continue;
      if (f != from || st != stream) continue;
      EXPECT_EQ(verdict, "ok") << lines[i].text;
      seqs.push_back(seq);
    }
    // In order, never twice; complete when guaranteed.
    for (size_t i = 1; i < seqs.size(); ++i) EXPECT_LT(seqs[i - 1], seqs[i]);
    if (complete) {
      EXPECT_EQ(seqs.size(), kCount);
      for (unsigned i = 0; i < kCount && i < seqs.size(); ++i) EXPECT_EQ(seqs[i], i);
    }
    return seqs.size();
  };
  check(j, hp, 1, jm, true);
  check(h, jp, 2, hm, true);
  const size_t got = check(j, hp, 3, um, false);
  EXPECT_GT(got, 0u);
  EXPECT_LE(got, kCount);

  // Unguaranteed again with a tenth lost each way: at least 999 in 1000 arrive, none
  // twice, none after a newer one, none later than a frame (plus the loopback's round
  // trip and the peers' polling) after it was sent. Close together, copies ride in the
  // bundles that follow; apart, they go alone. Timed streams carry their send time.
  EXPECT_EQ(h.run("sim 10 0 0"), "ok sim");
  EXPECT_EQ(j.run("sim 10 0 0"), "ok sim");
  const size_t tm = j.size();
  const struct { unsigned stream, count, intervalMs; } kRuns[] = {{130, 1500, 3}, {131, 500, 20}};
  for (const auto& r : kRuns) {
    const std::string n = std::to_string(r.count);
    EXPECT_EQ(h.run("send 0 u " + n + " 24 " + std::to_string(r.intervalMs) + " " +
                        std::to_string(r.stream),
                    60000),
              "ok send " + n);
  }
  j.waitPrefix("recv " + std::to_string(hp) + " 0 24 499 131 ", 2000, tm);
  constexpr double kFrameMs = 1000.0 / 60;
  // Slack for the two processes' scheduling on loopback; a sanitizer build runs each step
  // several times slower. A copy sent late (after a round trip's wait) is tens of ms.
#if defined(__SANITIZE_ADDRESS__)
  constexpr double kSlackMs = 25;
#else
  constexpr double kSlackMs = 10;
#endif
  // Late deliveries are counted in bursts, runs of them one after another. A process that is not
  // run for a while (a machine busy with other tests) makes every message then in flight late, lost
  // or not, in one burst; copies that go late make each lost message late alone, a tenth of all of
  // them here.
  unsigned delivered = 0, late = 0, bursts = 0;
  double worstMs = 0;
  for (const auto& r : kRuns) {
    std::vector<unsigned> seqs;
    bool lastLate = false;
    const auto lines = j.lines();
    for (size_t i = tm; i < lines.size(); ++i) {
      std::istringstream s(lines[i].text);
      std::string word, verdict, delay;
      unsigned f, to, size, seq, st;
      if (!(s >> word >> f >> to >> size >> seq >> st >> verdict >> delay) || word != "recv" ||
          f != hp || st != r.stream)
        continue;
      EXPECT_EQ(verdict, "ok") << lines[i].text;
      if (!seqs.empty()) {
        EXPECT_LT(seqs.back(), seq) << "twice or after a newer one: " << seq;
      }
      seqs.push_back(seq);
      const double ms = std::stod(delay.substr(1)) / 1000;
      worstMs = std::max(worstMs, ms);
      const bool isLate = ms > kFrameMs + kSlackMs;
      if (isLate) {
        ++late;
        if (!lastLate) {
          ++bursts;
          std::printf("late from stream %u message %u: %.1f ms after sending\n", r.stream, seq, ms);
        }
      }
      lastLate = isLate;
    }
    delivered += unsigned(seqs.size());
  }
  // An unguaranteed message never comes before a guaranteed one sent before it: each
  // round sends one guaranteed message, then unguaranteed ones at once, which wait for it
  // when its first send is lost.
  const size_t om = j.size();
  constexpr unsigned kRounds = 30;
  for (unsigned r = 0; r < kRounds; ++r) {
    const std::string g = std::to_string(150 + 2 * r), u = std::to_string(151 + 2 * r);
    EXPECT_EQ(h.run("send " + std::to_string(jp) + " g 1 24 0 " + g), "ok send 1");
    EXPECT_EQ(h.run("send " + std::to_string(jp) + " u 3 24 0 " + u), "ok send 3");
  }
  j.waitPrefix("recv " + std::to_string(hp) + " " + std::to_string(jp) + " 24 0 " +
                   std::to_string(150 + 2 * (kRounds - 1)) + " ",
               30000, om);
  {
    std::map<unsigned, size_t> guaranteedAt;
    const auto lines = j.lines();
    for (size_t i = om; i < lines.size(); ++i) {
      std::istringstream s(lines[i].text);
      std::string word;
      unsigned f, to, size, seq, st;
      if (!(s >> word >> f >> to >> size >> seq >> st) || word != "recv" || st < 150) continue;
      if (st % 2 == 0)
        guaranteedAt[st] = i;
      else
        EXPECT_TRUE(guaranteedAt.count(st - 1)) << "stream " << st << " came before " << st - 1;
    }
    EXPECT_EQ(guaranteedAt.size(), kRounds);
  }
  std::printf("unguaranteed at 10 %% loss: %u of 2000 delivered, worst %.1f ms after sending\n",
              delivered, worstMs);
  EXPECT_GE(delivered, 1998u) << "fewer than 999 in 1000 delivered";
  EXPECT_LE(bursts, 2u) << late << " delivered later than a frame after sending, in " << bursts
                        << " bursts, worst " << worstMs << " ms";
  EXPECT_EQ(j.countPrefix("sys lost"), 0u);
}

// A machine that is not run for a while (a busy processor) while its copies are due still
// sends them when it runs again: with copies given up after their window of wall time, a
// pause just after a message left it to the loss, one in ten here, a few in every run.
TEST_F(SessionLoss, PausesOfTheSenderCostNoCopies) {
  const std::string ports = "43880:16";
  Peer& h = addPeer("h", sessiontest::loopbackArgs(ports, app_));
  Peer& j = addPeer("j", sessiontest::loopbackArgs(ports, app_));
  const DPID hp = enter(h, "pauses", true, "h");
  enter(j, "pauses", false, "j");
  EXPECT_EQ(h.run("sim 10 0 0"), "ok sim");
  EXPECT_EQ(j.run("sim 10 0 0"), "ok sim");
  // Long enough at 10 % loss for the host to know the link and send each message six times.
  EXPECT_EQ(h.run("send 0 u 400 24 3 140", 60000), "ok send 400");
  j.waitPrefix("recv " + std::to_string(hp) + " 0 24 399 140 ", 1000);  // unless it was lost

  const size_t from = j.size();
  std::atomic<bool> sending{true};
  std::thread pauser([&] {
    while (sending) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      h.signal(SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      h.signal(SIGCONT);
    }
  });
  constexpr unsigned kCount = 1000;
  EXPECT_EQ(h.run("send 0 u " + std::to_string(kCount) + " 24 3 141", 120000),
            "ok send " + std::to_string(kCount));
  sending = false;
  pauser.join();
  j.waitPrefix("recv " + std::to_string(hp) + " 0 24 " + std::to_string(kCount - 1) + " 141 ", 3000,
               from);
  const std::vector<unsigned> seqs = delivered(j, hp, 141, from);
  std::printf("with the sender paused 30 ms in every 55: %zu of %u delivered\n", seqs.size(),
              kCount);
  EXPECT_GE(seqs.size(), kCount - 1) << "copies were lost to the pauses";
}

}  // namespace

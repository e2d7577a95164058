// Sessions between real processes of the test peer on loopback: enumeration and joining,
// player notices, host migration and a lost session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include "platform/dplay/dplay.h"
#include "tests/session/peer_fixture.h"

namespace {

using sessiontest::answerNumber;
using sessiontest::Clock;
using sessiontest::Peer;

// Every scenario has ports of its own so that ctest can run them side by side.
std::vector<std::string> peerArgs(const std::string& ports, const std::string& app,
                                  std::vector<std::string> extra = {}) {
  std::vector<std::string> a = {"--ports", ports, "--app", app};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

const std::vector<std::string> kByAddress = {"--host-address", "127.0.0.1"};
const std::vector<std::string> kByBroadcast = {"--broadcast", "127.255.255.255"};

class SessionPeers : public sessiontest::PeerTest {
 protected:
  Peer& add(const std::string& name, std::vector<std::string> args) {
    return addPeer(name, std::move(args));
  }
  // A host "h" and two joiners "j1" and "j2" in one session, each with a player named after
  // its machine, entered in that order.
  struct ThreeMachines {
    Peer &h, &j1, &j2;
    DPID hp, p1, p2;
  };
  ThreeMachines threeMachines(const std::string& ports, const std::string& session) {
    Peer& h = add("h", peerArgs(ports, app_, kByAddress));
    Peer& j1 = add("j1", peerArgs(ports, app_, kByAddress));
    Peer& j2 = add("j2", peerArgs(ports, app_, kByAddress));
    const DPID hp = enter(h, session, true, "h");
    const DPID p1 = enter(j1, session, false, "j1");
    const DPID p2 = enter(j2, session, false, "j2");
    return {h, j1, j2, hp, p1, p2};
  }
  const std::string app_ = sessiontest::randomAppGuid();
};

bool hasSession(const std::vector<Peer::Line>& lines, size_t from, const std::string& name,
                unsigned current) {
  for (size_t i = from; i < lines.size(); ++i) {
    std::istringstream s(lines[i].text);
    std::string word, guid, n;
    unsigned cur = 0, max = 0;
    if (s >> word >> guid >> cur >> max >> n && word == "session" && n == name && cur == current)
      return true;
  }
  return false;
}

TEST_F(SessionPeers, EnumerationAndJoin) {
  const std::string ports = "43100:16";
  Peer& h1 = add("h1", peerArgs(ports, app_, kByAddress));
  Peer& h2 = add("h2", peerArgs(ports, app_, kByAddress));
  const DPID a = enter(h1, "alpha", true, "ha");
  enter(h2, "beta", true, "hb");

  std::vector<std::string> both = kByAddress;
  both.insert(both.end(), kByBroadcast.begin(), kByBroadcast.end());
  Peer& j1 = add("j1", peerArgs(ports, app_, kByAddress));
  Peer& j2 = add("j2", peerArgs(ports, app_, kByBroadcast));
  Peer& j3 = add("j3", peerArgs(ports, app_, both));

  // All three joiners enumerate at once and each finds both sessions of this machine.
  Peer* joiners[] = {&j1, &j2, &j3};
  std::vector<size_t> marks;
  for (Peer* j : joiners) marks.push_back(j->send("enum"));
  for (size_t i = 0; i < 3; ++i) {
    const std::string done = joiners[i]->waitPrefix("ok enum", 10000, marks[i]);
    EXPECT_EQ(done, "ok enum 2") << joiners[i]->name();
    const auto lines = joiners[i]->lines();
    EXPECT_TRUE(hasSession(lines, marks[i], "alpha", 1)) << joiners[i]->name();
    EXPECT_TRUE(hasSession(lines, marks[i], "beta", 1)) << joiners[i]->name();
  }

  const size_t h1Mark = h1.size();
  const DPID p1 = enter(j1, "alpha", false, "j1");
  enter(j2, "beta", false, "j2");

  // The counts follow the joins, and the players of a session are listed before joining.
  const size_t m = j3.send("enum");
  ASSERT_NE(j3.waitPrefix("ok enum", 10000, m), "");
  EXPECT_TRUE(hasSession(j3.lines(), m, "alpha", 2));
  EXPECT_TRUE(hasSession(j3.lines(), m, "beta", 2));
  EXPECT_EQ(j3.run("players alpha"),
            "ok players " + std::to_string(a) + ":ha," + std::to_string(p1) + ":j1");

  const DPID p3 = enter(j3, "alpha", false, "j3");
  EXPECT_NE(p3, p1);
  EXPECT_NE(h1.waitPrefix("sys create " + std::to_string(p1) + " ", 5000, h1Mark), "");
  EXPECT_NE(h1.waitPrefix("sys create " + std::to_string(p3) + " ", 5000, h1Mark), "");
  EXPECT_NE(j1.waitPrefix("sys create " + std::to_string(p3) + " ", 5000), "");
  const std::string three = "ok list " + std::to_string(a) + ":ha," + std::to_string(p1) + ":j1," +
                            std::to_string(p3) + ":j3 current=3";
  EXPECT_EQ(h1.run("list"), three);
  EXPECT_EQ(j1.run("list"), three);
  EXPECT_EQ(j3.run("list"), three);
  EXPECT_EQ(j3.run("desc"), "ok desc 3 alpha");
  // The joiner is not told of its own player nor of those that were there before it.
  EXPECT_EQ(j3.countPrefix("sys create"), 0u);
}

TEST_F(SessionPeers, CreateAndDestroyNotices) {
  const std::string ports = "43140:16";
  auto [h, j1, j2, hp, p1, p2] = threeMachines(ports, "notices");
  const std::string s1 = std::to_string(p1), s2 = std::to_string(p2);

  EXPECT_NE(h.waitPrefix("sys create " + s1 + " 2 j1", 5000), "");
  EXPECT_NE(h.waitPrefix("sys create " + s2 + " 3 j2", 5000), "");
  EXPECT_NE(j1.waitPrefix("sys create " + s2 + " 3 j2", 5000), "");
  EXPECT_EQ(j2.countPrefix("sys create"), 0u);
  EXPECT_EQ(j1.countPrefix("sys create " + s1), 0u);

  // Each machine keeps its own data for a player; one without data reads as empty.
  EXPECT_EQ(h.run("setdata " + s2 + " 11aa"), "ok setdata");
  EXPECT_EQ(j1.run("setdata " + s2 + " 22bb"), "ok setdata");
  EXPECT_EQ(j2.run("setdata " + s2 + " 33cc"), "ok setdata");
  EXPECT_EQ(h.run("setdata " + s1 + " 44"), "ok setdata");
  EXPECT_EQ(j2.run("getdata " + std::to_string(hp)), "ok getdata " + std::to_string(hp) + " -");
  EXPECT_EQ(h.run("getdata " + s2), "ok getdata " + s2 + " 11aa");

  // A destroyed player: every other machine is told, with the data it stored.
  const size_t hm = h.size(), m1 = j1.size();
  EXPECT_EQ(j2.run("destroy"), "ok destroy");
  EXPECT_EQ(h.waitPrefix("sys destroy " + s2 + " ", 5000, hm), "sys destroy " + s2 + " 11aa");
  EXPECT_EQ(j1.waitPrefix("sys destroy " + s2 + " ", 5000, m1), "sys destroy " + s2 + " 22bb");

  // A machine that leaves: its player is destroyed everywhere else.
  const size_t m2 = j2.size();
  EXPECT_EQ(j1.run("close"), "ok close");
  EXPECT_EQ(h.waitPrefix("sys destroy " + s1 + " ", 5000, hm), "sys destroy " + s1 + " 44");
  EXPECT_EQ(j2.waitPrefix("sys destroy " + s1 + " ", 5000, m2), "sys destroy " + s1 + " -");

  // A newcomer is announced to every machine still there.
  Peer& j3 = add("j3", peerArgs(ports, app_, kByAddress));
  const DPID p3 = enter(j3, "notices", false, "j3");
  EXPECT_NE(h.waitPrefix("sys create " + std::to_string(p3) + " ", 5000, hm), "");
  EXPECT_EQ(h.run("list"),
            "ok list " + std::to_string(hp) + ":h," + std::to_string(p3) + ":j3 current=2");
  EXPECT_EQ(h.countPrefix("sys host"), 0u);
}

TEST_F(SessionPeers, HostMigration) {
  const std::string ports = "43160:16";
  Peer& h = add("h", peerArgs(ports, app_, kByAddress));
  const DPID hp = enter(h, "migrate", true, "h");
  std::vector<Peer*> survivors;
  std::vector<DPID> ids;
  for (int i = 1; i <= 3; ++i) {
    Peer& j = add("j" + std::to_string(i), peerArgs(ports, app_, kByAddress));
    ids.push_back(enter(j, "migrate", false, "j" + std::to_string(i)));
    survivors.push_back(&j);
  }
  // Everybody knows everybody before the host goes.
  for (Peer* s : survivors)
    for (int tries = 0; tries < 50 && s->run("list").find("current=4") == std::string::npos;
         ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<size_t> marks;
  for (Peer* s : survivors) marks.push_back(s->size());

  const auto killed = Clock::now();
  h.kill(SIGKILL);

  // Exactly one survivor becomes host within 5 s: the one with the lowest player id.
  size_t hostIndex = survivors.size();
  for (size_t i = 0; i < survivors.size() && hostIndex == survivors.size(); ++i)
    if (survivors[i]->waitPrefix("sys host", i == 0 ? 8000 : 100, marks[i]) != "") hostIndex = i;
  ASSERT_EQ(hostIndex, 0u) << "the lowest player id takes over";
  const auto hostLine = survivors[0]->lines();
  Clock::time_point at{};
  for (size_t i = marks[0]; i < hostLine.size(); ++i)
    if (hostLine[i].text == "sys host") at = hostLine[i].at;
  const double seconds = std::chrono::duration<double>(at - killed).count();
  EXPECT_LE(seconds, 5.0) << "new host known after " << seconds << " s";
  std::printf("new host known %.2f s after the old one was killed\n", seconds);
  for (size_t i = 0; i < survivors.size(); ++i)
    EXPECT_NE(survivors[i]->waitPrefix("sys destroy " + std::to_string(hp) + " ", 8000, marks[i]),
              "");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (size_t i = 1; i < survivors.size(); ++i)
    EXPECT_EQ(survivors[i]->countPrefix("sys host", marks[i]), 0u) << survivors[i]->name();
  EXPECT_EQ(survivors[0]->countPrefix("sys host", marks[0]), 1u);

  // The survivors agree on the table, and a fifth player joins through the new host.
  std::string table;
  for (size_t i = 0; i < ids.size(); ++i)
    table += (i ? "," : "") + std::to_string(ids[i]) + ":j" + std::to_string(i + 1);
  for (Peer* s : survivors) EXPECT_EQ(s->run("list"), "ok list " + table + " current=3");
  Peer& j5 = add("j5", peerArgs(ports, app_, kByAddress));
  const DPID p5 = enter(j5, "migrate", false, "j5");
  for (size_t i = 0; i < survivors.size(); ++i)
    EXPECT_NE(survivors[i]->waitPrefix("sys create " + std::to_string(p5) + " ", 5000, marks[i]),
              "")
        << survivors[i]->name();
  EXPECT_EQ(j5.run("list"), "ok list " + table + "," + std::to_string(p5) + ":j5 current=4");
  // Ids are never given twice in one session.
  for (DPID id : ids) EXPECT_NE(p5, id);
  EXPECT_NE(p5, hp);
  for (Peer* s : survivors) EXPECT_EQ(s->countPrefix("sys lost"), 0u) << s->name();
}

TEST_F(SessionPeers, HostLeavingCleanlyHandsOverAtOnce) {
  const std::string ports = "43220:16";
  auto [h, j1, j2, hp, p1, p2] = threeMachines(ports, "handover");
  ASSERT_NE(j1.waitPrefix("sys create " + std::to_string(p2) + " ", 5000), "");
  const size_t m1 = j1.size(), m2 = j2.size();
  const auto left = Clock::now();
  EXPECT_EQ(h.run("close"), "ok close");
  size_t at = 0;
  ASSERT_NE(j1.waitFor([](const std::string& l) { return l == "sys host"; }, 3000, m1, &at), "");
  const double s = std::chrono::duration<double>(j1.lines()[at].at - left).count();
  EXPECT_LE(s, 1.5) << "a goodbye needs no time-out: " << s << " s";
  EXPECT_NE(j2.waitPrefix("sys destroy " + std::to_string(hp) + " ", 3000, m2), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(j2.countPrefix("sys host", m2), 0u);
  EXPECT_EQ(j2.countPrefix("sys lost", m2), 0u);
  const size_t r1 = j1.size();
  EXPECT_EQ(j2.run("send " + std::to_string(p1) + " g 5 24 0 6"), "ok send 5");
  EXPECT_TRUE(j1.waitCount(
      [&](const std::string& l) { return l.rfind("recv " + std::to_string(p2) + " ", 0) == 0; }, 5,
      5000, r1));
  Peer& j3 = add("j3", peerArgs(ports, app_, kByAddress));
  const DPID p3 = enter(j3, "handover", false, "j3");
  EXPECT_NE(j1.waitPrefix("sys create " + std::to_string(p3) + " ", 5000, m1), "");
  EXPECT_NE(j2.waitPrefix("sys create " + std::to_string(p3) + " ", 5000, m2), "");
}

TEST_F(SessionPeers, SessionLost) {
  const std::string ports = "43180:16";
  auto [h, j1, j2, hp, p1, p2] = threeMachines(ports, "lost");
  const size_t hm = h.size(), m1 = j1.size(), m2 = j2.size();

  // Every link of j2 cut: it hears nothing any more. It tries to get back in for a minute,
  // with no notice but the others' players gone, then loses the session.
  EXPECT_EQ(j2.run("sim 100 0 0"), "ok sim");
  const auto cutAt = Clock::now();
  size_t lostAt = 0;
  ASSERT_NE(j2.waitFor([](const std::string& l) { return l == "sys lost"; }, 75000, m2, &lostAt),
            "");
  const double seconds = std::chrono::duration<double>(j2.lines()[lostAt].at - cutAt).count();
  std::printf("session lost %.1f s after the cut\n", seconds);
  EXPECT_GE(seconds, 60.0);
  EXPECT_LE(seconds, 68.0);
  // The others' players were destroyed first.
  const auto lines = j2.lines();
  bool sawHost = false, sawJ1 = false;
  for (size_t i = m2; i < lostAt; ++i) {
    sawHost |= lines[i].text.rfind("sys destroy " + std::to_string(hp) + " ", 0) == 0;
    sawJ1 |= lines[i].text.rfind("sys destroy " + std::to_string(p1) + " ", 0) == 0;
  }
  EXPECT_TRUE(sawHost);
  EXPECT_TRUE(sawJ1);
  EXPECT_NE(h.waitPrefix("sys destroy " + std::to_string(p2) + " ", 12000, hm), "");
  EXPECT_NE(j1.waitPrefix("sys destroy " + std::to_string(p2) + " ", 12000, m1), "");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(j2.countPrefix("sys lost"), 1u);
  EXPECT_EQ(j2.run("send 0 u 1 24 0"), "ok send 0");

  // The rest of the session goes on.
  const size_t r1 = j1.size();
  EXPECT_EQ(h.run("send " + std::to_string(p1) + " g 10 24 0 5"), "ok send 10");
  EXPECT_TRUE(j1.waitCount(
      [&](const std::string& l) { return l.rfind("recv " + std::to_string(hp) + " ", 0) == 0; }, 10,
      5000, r1));
  EXPECT_EQ(h.countPrefix("sys lost"), 0u);
  EXPECT_EQ(j1.countPrefix("sys lost"), 0u);
  EXPECT_EQ(j1.countPrefix("sys host"), 0u);
}

TEST_F(SessionPeers, LastLinkToHostLost) {
  const std::string ports = "43200:16";
  Peer& h = add("h", peerArgs(ports, app_, kByAddress));
  Peer& j = add("j", peerArgs(ports, app_, kByAddress));
  const DPID hp = enter(h, "pair", true, "h");
  enter(j, "pair", false, "j");
  const size_t m = j.size();
  h.kill(SIGKILL);
  // Alone and cut off from everybody: after a minute of trying to get back in, the
  // session is lost, not hosted.
  EXPECT_NE(j.waitPrefix("sys destroy " + std::to_string(hp) + " ", 8000, m), "");
  EXPECT_NE(j.waitPrefix("sys lost", 75000, m), "");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(j.countPrefix("sys lost", m), 1u);
  EXPECT_EQ(j.countPrefix("sys host", m), 0u);
}

TEST_F(SessionPeers, HostCutOffBySilenceLosesTheSession) {
  // A host stopped for 6 s while the others migrate at 3 s: on resuming it finds every
  // link silent, so it was the one cut off. It must not go on as a second copy.
  const std::string ports = "43240:16";
  auto [h, j1, j2, hp, p1, p2] = threeMachines(ports, "split");
  ASSERT_NE(j1.waitPrefix("sys create " + std::to_string(p2) + " ", 5000), "");
  const size_t hm = h.size(), m1 = j1.size(), m2 = j2.size();
  h.signal(SIGSTOP);
  EXPECT_NE(j1.waitPrefix("sys host", 8000, m1), "") << "the others migrate";
  std::this_thread::sleep_for(std::chrono::milliseconds(6000) -
                              std::chrono::milliseconds(3500));
  h.signal(SIGCONT);
  EXPECT_NE(h.waitPrefix("sys lost", 8000, hm), "") << "the old host learns it was cut off";
  EXPECT_NE(h.waitPrefix("sys destroy " + std::to_string(p1) + " ", 100, hm), "");
  EXPECT_EQ(j2.countPrefix("sys lost", m2), 0u);
  EXPECT_NE(j2.waitPrefix("sys destroy " + std::to_string(hp) + " ", 3000, m2), "");

  // A newcomer finds one session, and joins it: the survivors' copy.
  Peer& n = add("n", peerArgs(ports, app_, kByAddress));
  const size_t nm = n.size();
  EXPECT_EQ(n.run("enum"), "ok enum 1");
  size_t sessions = 0;
  const auto lines = n.lines();
  for (size_t i = nm; i < lines.size(); ++i) sessions += lines[i].text.rfind("session ", 0) == 0;
  EXPECT_EQ(sessions, 1u);
  const DPID p3 = enter(n, "split", false, "n");
  EXPECT_NE(j1.waitPrefix("sys create " + std::to_string(p3) + " ", 5000, m1), "");
  EXPECT_NE(j2.waitPrefix("sys create " + std::to_string(p3) + " ", 5000, m2), "");
  EXPECT_EQ(h.countPrefix("sys create " + std::to_string(p3) + " ", hm), 0u);
}

TEST_F(SessionPeers, HostWhoseSendsFailedBrieflyBeforeSilenceLosesTheSession) {
  // The host's sends find no way out for a moment, then go nowhere: its links fall silent
  // some 3 s after the last failure. That failure is still its evidence of being the one
  // cut off, and it must not go on as a second copy.
  const std::string ports = "43320:16";
  auto [h, j1, j2, hp, p1, p2] = threeMachines(ports, "unplugged");
  ASSERT_NE(j1.waitPrefix("sys create " + std::to_string(p2) + " ", 5000), "");
  const size_t hm = h.size(), m1 = j1.size();
  EXPECT_EQ(h.run("cut 500"), "ok cut");
  EXPECT_EQ(h.run("send " + std::to_string(p1) + " u 1 24 0"), "ok send 1");
  EXPECT_NE(j1.waitPrefix("sys host", 8000, m1), "") << "the others migrate";
  EXPECT_NE(h.waitPrefix("sys lost", 8000, hm), "") << "the host learns it was cut off";
  EXPECT_EQ(h.countPrefix("sys host", hm), 0u);
}

TEST_F(SessionPeers, OneWaySilenceIsFoundDead) {
  // A machine that hears nothing from the other while it goes on sending to it finds
  // the other gone, though the link is busy the other way: liveness is judged from what
  // arrives. Once it drops the link, the other learns of it. Either end may be the deaf one.
  const std::string ports = "43280:16";
  for (const bool hostDeaf : {false, true}) {
    SCOPED_TRACE(hostDeaf ? "the host hears nothing" : "the member hears nothing");
    const std::string app = sessiontest::randomAppGuid();
    Peer& h = add(hostDeaf ? "h2" : "h", peerArgs(ports, app, kByAddress));
    Peer& j = add(hostDeaf ? "j2" : "j", peerArgs(ports, app, kByAddress));
    const DPID hp = enter(h, "oneway", true, "h");
    const DPID jp = enter(j, "oneway", false, "j");
    ASSERT_NE(h.waitPrefix("sys create " + std::to_string(jp) + " ", 5000), "");
    Peer& deaf = hostDeaf ? h : j;
    Peer& other = hostDeaf ? j : h;
    const DPID deafId = hostDeaf ? hp : jp, otherId = hostDeaf ? jp : hp;
    const size_t dm = deaf.size(), om = other.size();
    ASSERT_EQ(deaf.run("sim 100 0 0"), "ok sim");
    const auto deafFrom = Clock::now();
    // 6 s of a message every 50 ms from the deaf machine to the other.
    deaf.send("send " + std::to_string(otherId) + " u 120 8 50");
    size_t at = 0;
    ASSERT_NE(deaf.waitFor(
                  [&](const std::string& l) {
                    return l.rfind("sys destroy " + std::to_string(otherId) + " ", 0) == 0;
                  },
                  8000, dm, &at),
              "")
        << "the silent direction is found dead";
    const double seconds = std::chrono::duration<double>(deaf.lines()[at].at - deafFrom).count();
    std::printf("one-way silence found after %.2f s\n", seconds);
    EXPECT_LE(seconds, 4.0);
    EXPECT_GT(other.countPrefix("recv " + std::to_string(deafId) + " ", om), 10u)
        << "the other direction carried the stream";
    EXPECT_NE(other.waitPrefix("sys destroy " + std::to_string(deafId) + " ", 8000, om), "");
    EXPECT_NE(deaf.waitPrefix("ok send", 10000, dm), "");
    h.run("quit");
    j.run("quit");
  }
}

TEST_F(SessionPeers, TwoMachineHostKeepsItsSession) {
  // The rule that holds beside it: the host of two machines whose only member falls
  // silent is not the one cut off; it keeps the session and is found by enumeration.
  const std::string ports = "43260:16";
  Peer& h = add("h", peerArgs(ports, app_, kByAddress));
  Peer& j = add("j", peerArgs(ports, app_, kByAddress));
  enter(h, "alone", true, "h");
  const DPID pj = enter(j, "alone", false, "j");
  const size_t hm = h.size();
  j.kill(SIGKILL);
  EXPECT_NE(h.waitPrefix("sys destroy " + std::to_string(pj) + " ", 8000, hm), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(h.countPrefix("sys lost", hm), 0u);
  Peer& n = add("n", peerArgs(ports, app_, kByAddress));
  EXPECT_EQ(n.run("enum"), "ok enum 1");
  enter(n, "alone", false, "n");
}

TEST_F(SessionPeers, TwoSilentJoinersLeaveTheHostItsSession) {
  // Both joiners stop at once: the host still sends, so it is not the one cut off. It
  // keeps its session, and the two, once resumed, find themselves removed.
  const std::string ports = "43300:16";
  Peer& h = add("h", peerArgs(ports, app_, kByAddress));
  Peer& j1 = add("j1", peerArgs(ports, app_, kByAddress));
  Peer& j2 = add("j2", peerArgs(ports, app_, kByAddress));
  enter(h, "quiet", true, "h");
  const DPID p1 = enter(j1, "quiet", false, "j1");
  const DPID p2 = enter(j2, "quiet", false, "j2");
  ASSERT_NE(j1.waitPrefix("sys create " + std::to_string(p2) + " ", 5000), "");
  const size_t hm = h.size(), m1 = j1.size(), m2 = j2.size();
  j1.signal(SIGSTOP);
  j2.signal(SIGSTOP);
  EXPECT_NE(h.waitPrefix("sys destroy " + std::to_string(p1) + " ", 8000, hm), "");
  EXPECT_NE(h.waitPrefix("sys destroy " + std::to_string(p2) + " ", 3000, hm), "");
  Peer& n = add("n", peerArgs(ports, app_, kByAddress));
  EXPECT_EQ(n.run("enum"), "ok enum 1");
  const DPID pn = enter(n, "quiet", false, "n");
  EXPECT_NE(h.waitPrefix("sys create " + std::to_string(pn) + " ", 5000, hm), "");
  EXPECT_EQ(h.countPrefix("sys lost", hm), 0u);

  j1.signal(SIGCONT);
  j2.signal(SIGCONT);
  EXPECT_NE(j1.waitPrefix("sys lost", 5000, m1), "");
  EXPECT_NE(j2.waitPrefix("sys lost", 5000, m2), "");
  EXPECT_EQ(n.run("enum"), "ok enum 1");
  EXPECT_EQ(j1.countPrefix("sys host", m1), 0u);
  EXPECT_EQ(j2.countPrefix("sys host", m2), 0u);
  EXPECT_EQ(h.countPrefix("sys lost", hm), 0u);
}

TEST_F(SessionPeers, ARemovedMemberLosesTheSessionAndDoesNotHost) {
  // v stops long enough for the host to give it up, not for w (whose datagrams come in
  // late) to have done the same: when v resumes, its link to the host is closed while
  // the one to w still lives. Removed by the host, it loses the session; it does not take
  // the host's place, though it has the lowest player id left.
  const std::string ports = "43280:16";
  Peer& h = add("h", peerArgs(ports, app_, kByAddress));
  Peer& v = add("v", peerArgs(ports, app_, kByAddress));
  std::vector<std::string> late = kByAddress;
  late.insert(late.end(), {"--delay", "400"});
  Peer& w = add("w", peerArgs(ports, app_, late));
  const DPID hp = enter(h, "removed", true, "h");
  const DPID vp = enter(v, "removed", false, "v");
  const DPID wp = enter(w, "removed", false, "w");
  ASSERT_NE(v.waitPrefix("sys create " + std::to_string(wp) + " ", 5000), "");
  const size_t hm = h.size(), vm = v.size(), wm = w.size();
  v.signal(SIGSTOP);
  EXPECT_NE(h.waitPrefix("sys destroy " + std::to_string(vp) + " ", 8000, hm), "");
  v.signal(SIGCONT);
  EXPECT_NE(v.waitPrefix("sys lost", 5000, vm), "");
  EXPECT_NE(w.waitPrefix("sys destroy " + std::to_string(vp) + " ", 5000, wm), "");
  Peer& n = add("n", peerArgs(ports, app_, kByAddress));
  EXPECT_EQ(n.run("enum"), "ok enum 1");
  EXPECT_EQ(v.countPrefix("sys host", vm), 0u);
  EXPECT_EQ(v.countPrefix("sys lost", vm), 1u);
  const size_t r = w.size();
  EXPECT_EQ(h.run("send 0 g 5 24 0 6"), "ok send 5");
  EXPECT_TRUE(w.waitCount(
      [&](const std::string& l) { return l.rfind("recv " + std::to_string(hp) + " ", 0) == 0; }, 5,
      5000, r));
  EXPECT_EQ(w.countPrefix("sys lost", wm), 0u);
}

}  // namespace

// Members that cannot reach each other (each drops what comes from the other's port) talk
// through a third: guaranteed messages arrive complete, in order and once, through the
// relay, across a move to a direct link when one opens and across a move to another
// relay when the relay leaves; a relay that alters what it carries gets nothing forged
// through, and the ends move to an honest one.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

#include "platform/dplay/dplay.h"
#include "tests/session/peer_fixture.h"

namespace {

using sessiontest::answerNumber;
using sessiontest::Peer;

constexpr int kJoinMs = 40000;  // a join waits out the dial that cannot get through

class SessionRelay : public sessiontest::PeerTest {
 protected:
  Peer& add(const std::string& name, const std::string& ports) {
    Peer& p = addPeer(name, sessiontest::loopbackArgs(ports, app_));
    // Its socket, and so its port, comes with its first enumeration.
    EXPECT_EQ(p.run("enum").rfind("ok enum", 0), 0u) << name;
    ports_[&p] = std::to_string(answerNumber(p.run("port")));
    return p;
  }
  DPID enter(Peer& p, const std::string& session, bool host) {
    EXPECT_EQ(p.run((host ? "host " : "join ") + session, kJoinMs), host ? "ok host" : "ok join")
        << p.name();
    const std::string c = p.run("create " + p.name());
    EXPECT_EQ(c.rfind("ok create ", 0), 0u) << p.name() << ": " << c;
    return answerNumber(c);
  }
  // a and b drop everything from each other.
  void cut(Peer& a, Peer& b) {
    EXPECT_EQ(a.run("block " + ports_[&b]), "ok block");
    EXPECT_EQ(b.run("block " + ports_[&a]), "ok block");
  }
  // The host h, then c, a and b join, a and b cutting each other off; a's and b's players.
  struct FourMachines {
    Peer &h, &c, &a, &b;
    DPID pa, pb;
  };
  FourMachines fourMachines(const std::string& ports, const std::string& session) {
    Peer& h = add("h", ports);
    Peer& c = add("c", ports);
    Peer& a = add("a", ports);
    Peer& b = add("b", ports);
    cut(a, b);
    enter(h, session, true);
    enter(c, session, false);
    const DPID pa = enter(a, session, false);
    const DPID pb = enter(b, session, false);
    EXPECT_NE(a.waitPrefix("sys create " + std::to_string(pb), 10000), "");
    return {h, c, a, b, pa, pb};
  }
  static std::string routeTo(Peer& p, const std::string& what, int timeoutMs, size_t from = 0) {
    return p.waitFor(
        [&](const std::string& l) {
          return l.rfind("Quarbo: machine ", 0) == 0 && l.find(what) != std::string::npos;
        },
        timeoutMs, from);
  }
  // The relay a route line names ("relayed through machine N"), 0 for none.
  static unsigned relayOf(const std::string& line) {
    const std::string key = "relayed through machine ";
    const size_t at = line.find(key);
    return at == std::string::npos ? 0 : unsigned(std::stoul(line.substr(at + key.size())));
  }
  // What `p` received of `from`'s stream: the sequence numbers in order of arrival, and
  // whether any arrived altered.
  static std::vector<unsigned> received(Peer& p, DPID from, unsigned stream, bool* bad) {
    std::vector<unsigned> seqs;
    for (const Peer::Line& l : p.lines()) {
      std::istringstream s(l.text);
      std::string word, verdict;
      unsigned f, to, size, seq, st;
      if (!(s >> word >> f >> to >> size >> seq >> st >> verdict) || word != "recv") continue;
      if (f != from || st != stream) continue;
      if (verdict != "ok") *bad = true;
      seqs.push_back(seq);
    }
    return seqs;
  }
  // Waits for `count` of a guaranteed stream and checks it arrived whole, once, in order.
  void expectStream(Peer& p, DPID from, unsigned stream, unsigned count) {
    EXPECT_TRUE(p.waitCount(sessiontest::streamLine(from, stream), count, 30000))
        << p.name() << " stream " << stream;
    bool bad = false;
    const std::vector<unsigned> seqs = received(p, from, stream, &bad);
    EXPECT_FALSE(bad) << p.name() << " stream " << stream;
    ASSERT_EQ(seqs.size(), count) << p.name() << " stream " << stream;
    for (unsigned i = 0; i < count; ++i) ASSERT_EQ(seqs[i], i) << p.name() << " stream " << stream;
  }
  static std::string traffic(Peer& p) { return p.run("traffic"); }
  static unsigned long counter(const std::string& traffic, const std::string& name) {
    const size_t at = traffic.find(name + "=");
    return at == std::string::npos ? 0 : std::stoul(traffic.substr(at + name.size() + 1));
  }

  std::map<Peer*, std::string> ports_;
  const std::string app_ = sessiontest::randomAppGuid();
};

TEST_F(SessionRelay, APairThatCannotMeetTalksThroughTheHostThenDirectly) {
  const std::string ports = "43640:16";
  Peer& h = add("h", ports);
  Peer& a = add("a", ports);
  Peer& b = add("b", ports);
  cut(a, b);
  enter(h, "relay", true);
  const DPID pa = enter(a, "relay", false);
  const DPID pb = enter(b, "relay", false);
  EXPECT_NE(a.waitPrefix("sys create " + std::to_string(pb), 10000), "");
  EXPECT_NE(routeTo(a, "relayed through machine", 10000), "");
  EXPECT_NE(routeTo(b, "relayed through machine", 10000), "");

  // Guaranteed both ways at once, then unguaranteed, all through the host.
  a.send("send " + std::to_string(pb) + " g 200 151 0 1");
  b.send("send " + std::to_string(pa) + " g 200 151 0 2");
  expectStream(b, pa, 1, 200);
  expectStream(a, pb, 2, 200);
  EXPECT_EQ(a.run("send " + std::to_string(pb) + " u 100 24 2 3", 30000), "ok send 100");
  EXPECT_TRUE(b.waitCount([](const std::string& l) { return l.find(" 3 ok") != l.npos; }, 50,
                          10000));
  bool bad = false;
  const std::vector<unsigned> u = received(b, pa, 3, &bad);
  EXPECT_FALSE(bad);
  for (size_t i = 1; i < u.size(); ++i) EXPECT_LT(u[i - 1], u[i]) << "never twice, never back";
  EXPECT_GT(counter(traffic(h), "relayed"), 400u);

  // The path opens while a stream runs, the host holding what it relays for a while so
  // that the move happens with messages on their way: nothing is lost, nothing comes twice
  // or out of order.
  EXPECT_EQ(h.run("sim 0 200 0"), "ok sim");
  const size_t am = a.size();
  EXPECT_EQ(a.run("block -"), "ok block");
  EXPECT_EQ(b.run("block -"), "ok block");
  a.send("send " + std::to_string(pb) + " g 400 151 20 4");
  EXPECT_NE(routeTo(a, ": punched", 15000, am), "");
  expectStream(b, pa, 4, 400);
  EXPECT_NE(a.waitPrefix("ok send 400", 30000, am), "");
  const unsigned long relayed = counter(traffic(h), "relayed");
  EXPECT_EQ(a.run("send " + std::to_string(pb) + " g 50 151 0 5"), "ok send 50");
  expectStream(b, pa, 5, 50);
  EXPECT_EQ(counter(traffic(h), "relayed"), relayed) << "direct now, nothing through the host";
  EXPECT_EQ(a.countPrefix("sys lost") + b.countPrefix("sys lost"), 0u);
}

TEST_F(SessionRelay, WhenTheRelayLeavesThePairMovesToTheNextHost) {
  auto [h, c, a, b, pa, pb] = fourMachines("43660:16", "leave");
  const std::string first = routeTo(a, "relayed through machine", 10000);
  ASSERT_NE(first, "");
  Peer& relay = relayOf(first) == 1 ? h : c;
  Peer& other = &relay == &h ? c : h;

  // The relay leaves in the middle of a guaranteed stream, with messages of it still on
  // their way in (it holds what it receives for a while).
  EXPECT_EQ(relay.run("sim 0 300 0"), "ok sim");
  const size_t am = a.size();
  a.send("send " + std::to_string(pb) + " g 300 151 10 1");
  EXPECT_TRUE(b.waitCount([](const std::string& l) { return l.find(" 1 ok") != l.npos; }, 60,
                          20000));
  relay.run("quit");
  const std::string moved = routeTo(a, "relayed through machine", 15000, am);
  EXPECT_NE(moved, "");
  EXPECT_NE(relayOf(moved), relayOf(first));
  expectStream(b, pa, 1, 300);
  EXPECT_GT(counter(traffic(other), "relayed"), 0u);
  EXPECT_EQ(a.countPrefix("sys lost") + b.countPrefix("sys lost"), 0u);
}

TEST_F(SessionRelay, ARelayThatAltersWhatItCarriesGetsNothingThrough) {
  auto [h, c, a, b, pa, pb] = fourMachines("43680:16", "forge");
  EXPECT_NE(routeTo(a, "relayed through machine", 10000), "");
  // Both possible relays alter every message they pass on: nothing gets through.
  EXPECT_EQ(h.run("relayfault 2"), "ok relayfault");
  EXPECT_EQ(c.run("relayfault 2"), "ok relayfault");
  EXPECT_EQ(a.run("send " + std::to_string(pb) + " g 100 151 10 1"), "ok send 100");
  const auto until = sessiontest::Clock::now() + std::chrono::seconds(10);
  while (counter(traffic(b), "rejected") < 50 && sessiontest::Clock::now() < until)
    b.waitPrefix("never", 100);  // a tenth of a second between looks
  EXPECT_GE(counter(traffic(b), "rejected"), 50u);
  bool bad = false;
  EXPECT_EQ(received(b, pa, 1, &bad).size(), 0u);
  EXPECT_FALSE(bad);
  // One turns honest: the ends move to it, and the stream arrives whole.
  EXPECT_EQ(c.run("relayfault 0"), "ok relayfault");
  expectStream(b, pa, 1, 100);
  EXPECT_GT(counter(traffic(c), "relayed"), 0u);
}

}  // namespace

namespace {

// The host leaves and the new host is an end of a relayed pair: the takeover reaches the
// other end through the relay, both keep each other's players, guaranteed messages still
// arrive; when that other end dies, the new host removes it although no link of its own
// ever went silent.
TEST_F(SessionRelay, ANewHostThatIsAPairsEndKeepsItAndRemovesItWhenItDies) {
  Peer& h = add("h", "43860:16");
  Peer& a = add("a", "43860:16");
  Peer& c = add("c", "43860:16");
  Peer& b = add("b", "43860:16");
  cut(a, b);
  enter(h, "takeover", true);
  const DPID pa = enter(a, "takeover", false);
  const DPID pc = enter(c, "takeover", false);
  const DPID pb = enter(b, "takeover", false);
  EXPECT_NE(a.waitPrefix("sys create " + std::to_string(pb), 10000), "");
  EXPECT_NE(routeTo(a, "relayed through machine", 10000), "");
  // a's player is the lowest after the host's: a takes over.
  const size_t am = a.size(), bm = b.size();
  h.run("quit");
  EXPECT_NE(a.waitPrefix("sys host", 15000, am), "");
  EXPECT_NE(routeTo(a, "relayed through machine", 15000, am), "") << "b through c now";
  b.send("send " + std::to_string(pa) + " g 50 151 10 1");
  expectStream(a, pb, 1, 50);
  EXPECT_EQ(b.countPrefix("sys lost", bm) + b.countPrefix("sys host", bm), 0u);
  EXPECT_EQ(b.run("list").find(std::to_string(pa) + ":a") != std::string::npos, true);
  // b dies: only c's link to it goes silent, and c reports it to a.
  const size_t cm = c.size();
  b.kill(SIGKILL);
  EXPECT_NE(a.waitPrefix("sys destroy " + std::to_string(pb), 20000, am), "");
  EXPECT_NE(c.waitPrefix("sys destroy " + std::to_string(pb), 20000, cm), "");
  EXPECT_EQ(a.run("list"), "ok list " + std::to_string(pa) + ":a," + std::to_string(pc) +
                               ":c current=2");
}

}  // namespace

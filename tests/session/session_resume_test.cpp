// Members that lose every link and come back, between real processes of the test peer:
// cut off by nftables rules of this test's own ports (the test runs in a network
// namespace of its own), a member keeps its game, raises no "session lost", and is back
// with its player id once its network works again: through another member when its
// requests to the host do not get through, and across a host change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/dplay/dplay.h"
#include "tests/session/peer_fixture.h"

namespace {

using sessiontest::answerNumber;
using sessiontest::Peer;

// nftables rules in a table of this test's own, removed again when it goes: a chain for
// the pulled cable, flushed to plug it back, and one for what stays.
class Firewall {
 public:
  explicit Firewall(std::string table) : table_(std::move(table)) {
    ok_ = nft("add table inet " + table_);
    for (const char* chain : {"cable", "kept"})
      ok_ = ok_ && nft("add chain inet " + table_ + " " + chain +
                       " '{ type filter hook output priority 0 ; }'");
  }
  ~Firewall() {
    if (ok_) nft("delete table inet " + table_);
  }
  bool ok() const { return ok_; }
  // Every datagram from or to this port: the machine's cable is pulled.
  bool unplug(unsigned port) {
    return nft("add rule inet " + table_ + " cable udp sport " + std::to_string(port) + " drop") &&
           nft("add rule inet " + table_ + " cable udp dport " + std::to_string(port) + " drop");
  }
  bool plug() { return nft("flush chain inet " + table_ + " cable"); }
  // Only the machine's requests to be let back in (kind 6 of this version) to that port.
  bool dropRequests(unsigned from, unsigned to) {
    return nft("add rule inet " + table_ + " kept udp sport " + std::to_string(from) +
               " udp dport " + std::to_string(to) + " @th,64,32 0x51420406 drop");
  }

 private:
  static bool nft(const std::string& args) {
    return std::system(("nft " + args + " 2>/dev/null").c_str()) == 0;
  }
  std::string table_;
  bool ok_ = false;
};

class SessionResume : public sessiontest::PeerTest {
 protected:
  Peer& add(const std::string& name, const std::string& ports) {
    return addPeer(name, sessiontest::loopbackArgs(ports, app_));
  }
  // Hosts or joins, creates the player named after the machine; its id, and the port
  // the machine's session socket has.
  DPID enter(Peer& p, const std::string& session, bool host, unsigned* port) {
    EXPECT_EQ(p.run((host ? "host " : "join ") + session), host ? "ok host" : "ok join")
        << p.name();
    const std::string c = p.run("create " + p.name());
    EXPECT_EQ(c.rfind("ok create ", 0), 0u) << p.name() << ": " << c;
    *port = answerNumber(p.run("port"));
    EXPECT_NE(*port, 0u) << p.name();
    return answerNumber(c);
  }
  // The notice of a player created, with its name.
  static auto created(DPID id, const std::string& name) {
    return sessiontest::framedLine("sys create " + std::to_string(id) + " ",
                                   " " + name);
  }
  // The session carries game messages both ways between `a` and `b` again.
  static void expectTalk(Peer& a, DPID ap, Peer& b, DPID bp) {
    const size_t am = a.size(), bm = b.size();
    EXPECT_EQ(a.run("send " + std::to_string(bp) + " g 5 24 0 2"), "ok send 5");
    EXPECT_EQ(b.run("send " + std::to_string(ap) + " g 5 24 0 3"), "ok send 5");
    auto from = [](DPID id) {
      return [id](const std::string& l) { return l.rfind("recv " + std::to_string(id) + " ", 0) == 0; };
    };
    EXPECT_TRUE(b.waitCount(from(ap), 5, 5000, bm)) << b.name() << " hears nothing of " << a.name();
    EXPECT_TRUE(a.waitCount(from(bp), 5, 5000, am)) << a.name() << " hears nothing of " << b.name();
  }
  const std::string app_ = sessiontest::randomAppGuid();
};

TEST_F(SessionResume, ThroughAMemberWhenTheHostIsNotReached) {
  Firewall wall("quarbo_resume_member");
  if (!wall.ok()) GTEST_SKIP() << "needs nftables in the test's network namespace";
  const std::string ports = "43800:8";
  unsigned hPort = 0, aPort = 0, bPort = 0;
  Peer& h = add("h", ports);
  Peer& a = add("a", ports);
  Peer& b = add("b", ports);
  const DPID hp = enter(h, "blink", true, &hPort), ap = enter(a, "blink", false, &aPort),
             bp = enter(b, "blink", false, &bPort);
  ASSERT_NE(a.waitFor(created(bp, "b"), 5000), "");
  const size_t hm = h.size(), am = a.size(), bm = b.size();

  // b's cable is pulled: everybody drops it, and it drops everybody, with no notice of a
  // lost session.
  ASSERT_TRUE(wall.dropRequests(bPort, hPort));
  ASSERT_TRUE(wall.unplug(bPort));
  EXPECT_NE(h.waitPrefix("sys destroy " + std::to_string(bp) + " ", 8000, hm), "");
  EXPECT_NE(a.waitPrefix("sys destroy " + std::to_string(bp) + " ", 8000, am), "");
  EXPECT_NE(b.waitPrefix("sys destroy " + std::to_string(hp) + " ", 8000, bm), "");
  EXPECT_NE(b.waitPrefix("sys destroy " + std::to_string(ap) + " ", 8000, bm), "");
  std::this_thread::sleep_for(std::chrono::seconds(3));

  // Plugged back, except that its requests to the host itself are still lost: a passes
  // them on, and b is back, with its player id, on every machine.
  const size_t h2 = h.size(), a2 = a.size(), b2 = b.size();
  ASSERT_TRUE(wall.plug());
  EXPECT_NE(h.waitFor(created(bp, "b"), 5000, h2), "") << "the host does not see b again";
  EXPECT_NE(a.waitFor(created(bp, "b"), 5000, a2), "") << "a does not see b again";
  EXPECT_NE(b.waitFor(created(hp, "h"), 5000, b2), "");
  EXPECT_NE(b.waitFor(created(ap, "a"), 5000, b2), "");
  EXPECT_EQ(h.run("list").find(std::to_string(bp) + ":b") != std::string::npos, true);
  expectTalk(h, hp, b, bp);
  expectTalk(a, ap, b, bp);
  for (Peer* p : {&h, &a, &b}) {
    EXPECT_EQ(p->countPrefix("sys lost"), 0u) << p->name();
    EXPECT_EQ(p->countPrefix("sys host"), 0u) << p->name();
  }
}

TEST_F(SessionResume, AcrossAHostChange) {
  Firewall wall("quarbo_resume_host");
  if (!wall.ok()) GTEST_SKIP() << "needs nftables in the test's network namespace";
  const std::string ports = "43810:8";
  unsigned hPort = 0, aPort = 0, bPort = 0, cPort = 0;
  Peer& h = add("h", ports);
  Peer& a = add("a", ports);
  Peer& b = add("b", ports);
  Peer& c = add("c", ports);
  const DPID hp = enter(h, "moved", true, &hPort), ap = enter(a, "moved", false, &aPort),
             bp = enter(b, "moved", false, &bPort), cp = enter(c, "moved", false, &cPort);
  ASSERT_NE(a.waitFor(created(cp, "c"), 5000), "");
  ASSERT_NE(b.waitFor(created(cp, "c"), 5000), "");
  const size_t am = a.size(), bm = b.size(), cm = c.size();

  // b drops out; while it is away the host goes too, and a, with the lowest player id
  // left, takes its place.
  ASSERT_TRUE(wall.unplug(bPort));
  EXPECT_NE(a.waitPrefix("sys destroy " + std::to_string(bp) + " ", 8000, am), "");
  EXPECT_NE(c.waitPrefix("sys destroy " + std::to_string(bp) + " ", 8000, cm), "");
  h.kill(SIGKILL);
  EXPECT_NE(a.waitPrefix("sys host", 8000, am), "");
  EXPECT_NE(c.waitPrefix("sys destroy " + std::to_string(hp) + " ", 8000, cm), "");

  // Back: it finds a as host, and every machine sees it again.
  const size_t a2 = a.size(), b2 = b.size(), c2 = c.size();
  ASSERT_TRUE(wall.plug());
  EXPECT_NE(a.waitFor(created(bp, "b"), 8000, a2), "") << "the new host does not see b";
  EXPECT_NE(c.waitFor(created(bp, "b"), 5000, c2), "");
  EXPECT_NE(b.waitFor(created(ap, "a"), 5000, b2), "");
  EXPECT_NE(b.waitFor(created(cp, "c"), 5000, b2), "");
  const std::string list = "ok list " + std::to_string(ap) + ":a," + std::to_string(bp) + ":b," +
                           std::to_string(cp) + ":c current=3";
  EXPECT_EQ(a.run("list"), list);
  EXPECT_EQ(b.run("list"), list);
  EXPECT_EQ(c.run("list"), list);
  expectTalk(a, ap, b, bp);
  expectTalk(c, cp, b, bp);
  EXPECT_EQ(b.countPrefix("sys lost", bm), 0u);
  EXPECT_EQ(b.countPrefix("sys host", bm), 0u);
  EXPECT_EQ(c.countPrefix("sys host", cm), 0u);
}

}  // namespace

// A hostile member among real processes of the test peer: a machine made by hand in this
// process, through ENet and the wire format, that joins like any other and then tries to
// get an honest machine's link keys confused, its links closed, or the machine removed.
// Each attack is in the form that once kicked its victim; the honest machines go on.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "platform/dplay/nat/punch.h"
#include "platform/dplay/wire/gate.h"
#include "platform/dplay/wire/resume_format.h"
#include "tests/session/guid_text.h"
#include "tests/session/hand_member.h"
#include "tests/session/hostile.h"
#include "tests/session/peer_fixture.h"

namespace {

using namespace hostile;
using sessiontest::guidText;
using sessiontest::Peer;

class HostileMember : public sessiontest::PeerTest {
 protected:
  Peer& add(const std::string& name, const std::string& ports) {
    return addPeer(name, sessiontest::loopbackArgs(ports, guidText(kApp)));
  }
  static auto stream(DPID from, unsigned stream) { return sessiontest::streamLine(from, stream); }
};

TEST_F(HostileMember, CannotShadowOrForetellALinksKey) {
  Peer& h = add("h", "43540:16");
  const DPID hp = enter(h, "keys", true, "h");
  HandMember m, other;
  ASSERT_TRUE(m.join(43540, 16, "m"));
  {
    Pumping answering(m);
    ASSERT_TRUE(other.join(43540, 16, "other"));
  }
  // A newcomer dials the host, then both members, each under its own connect id.
  const size_t before = m.callIds_.size();
  Peer& n = add("n", "43540:16");
  DPID np = 0;
  {
    Pumping a(m), b(other);
    np = enter(n, "keys", false, "n");
  }
  ASSERT_EQ(m.callIds_.size(), before + 1) << "the newcomer called the member";
  ASSERT_EQ(other.callIds_.size(), 1u) << "the newcomer called the other member";
  const uint32_t called = m.callIds_[before], calledOther = other.callIds_[0];
  // Ids counted up from one seed would lie next to each other.
  const uint32_t apart = std::min(called - calledOther, calledOther - called);
  EXPECT_GT(apart, 1u << 16) << "the ids of one machine's dials are foretold by each other";
  Pumping keepOtherLinked(other);

  // Another machine of the LAN owned by the member: the smallest of thirty cookies, so that
  // a key made with it would win over the real one wherever the smaller is taken.
  std::vector<std::unique_ptr<Stranger>> sockets;
  for (int i = 0; i < 30; ++i) {
    sockets.push_back(std::make_unique<Stranger>(0x7F000002));
    sockets.back()->send(m.hostAddress_.port, encodeEnumRequest(kApp, 40 + i));
  }
  Stranger* best = nullptr;
  uint32_t bestCookie = 0;
  for (auto& s : sockets) {
    s->collect(40);
    OobDatagram reply;
    for (const auto& d : s->datagrams_)
      if (decodeOob(d.data(), d.size(), &reply) && reply.kind == kOobEnumReply &&
          (!best || reply.cookie < bestCookie)) {
        best = s.get();
        bestCookie = reply.cookie;
      }
  }
  ASSERT_NE(best, nullptr);
  // Connection requests naming the newcomer's link to the host as one counting up would
  // foretell it (the id before those it called the members with), and the member's own
  // live link to the host.
  for (uint32_t id : {std::min(called, calledOther) - 1, m.hostPeer_->connectID}) {
    std::vector<uint8_t> c = forgedConnect(bestCookie);
    std::memcpy(c.data() + 48, &id, 4);
    retag(c);
    best->send(m.hostAddress_.port, c);
  }

  // Longer than a silence period, the host sends to everybody; both links carry it all.
  const size_t nm = n.size();
  constexpr size_t kCount = 50;
  h.send("send 0 g " + std::to_string(kCount) + " 24 100 9");
  EXPECT_TRUE(m.pumpUntil([&] { return m.games_[m.hostPeer_] >= kCount; }, 20000))
      << "the member's link to the host carried " << m.games_[m.hostPeer_];
  EXPECT_TRUE(n.waitCount(stream(hp, 9), kCount, 5000, nm)) << "the newcomer's link broke";
  EXPECT_TRUE(m.closed_.empty());
  EXPECT_EQ(h.countPrefix("sys destroy"), 0u);
  EXPECT_EQ(n.countPrefix("sys destroy"), 0u);
  EXPECT_EQ(n.countPrefix("sys lost"), 0u);
  EXPECT_EQ(n.countPrefix("sys host"), 0u);
  EXPECT_EQ(h.run("list").find(std::to_string(np) + ":n") != std::string::npos, true);
}

TEST_F(HostileMember, CannotGetAnotherMemberRemoved) {
  Peer& h = add("h", "43560:16");
  const DPID hp = enter(h, "trust", true, "h");
  Peer& v = add("v", "43560:16");
  const DPID vp = enter(v, "trust", false, "v");
  Peer& w = add("w", "43560:16");
  const DPID wp = enter(w, "trust", false, "w");
  HandMember m;
  ASSERT_TRUE(m.join(43560, 16, "m"));
  ASSERT_EQ(m.members_.size(), 2u);
  ASSERT_NE(v.waitPrefix("sys create " + std::to_string(m.player_) + " ", 5000), "");
  ASSERT_NE(w.waitPrefix("sys create " + std::to_string(m.player_) + " ", 5000), "");
  // Nodes count up: the first member is v's machine, the second w's.
  const DPID vNode = m.members_.begin()->first, wNode = m.members_.rbegin()->first;
  const size_t hm = h.size(), vm = v.size(), wm = w.size();

  // It hangs up on v with ENet's disconnect, data 0, and tells the host w is lost.
  enet_peer_disconnect_now(m.members_[vNode], 0);
  m.send(m.hostPeer_, encodeIdMessage(kMsgLinkLost, wNode));
  constexpr size_t kCount = 60;
  h.send("send 0 g " + std::to_string(kCount) + " 24 100 4");
  EXPECT_TRUE(m.pumpUntil([&] { return m.games_[m.hostPeer_] >= kCount; }, 20000));
  EXPECT_TRUE(v.waitCount(stream(hp, 4), kCount, 5000, vm)) << "v was removed";
  EXPECT_TRUE(w.waitCount(stream(hp, 4), kCount, 5000, wm)) << "w was removed";
  EXPECT_EQ(m.closed_.count(m.hostPeer_), 0u) << "nobody is removed on a member's word";
  EXPECT_NE(v.waitPrefix("sys destroy " + std::to_string(m.player_) + " ", 100, vm), "")
      << "v no longer sees the member that hung up on it";

  // It drops its link to w without a word: w finds it silent and reports it; the member
  // gives the host no sign of life, so it is the one removed, and it alone.
  enet_peer_reset(m.members_[wNode]);
  ASSERT_TRUE(m.pumpUntil([&] { return m.closed_.count(m.hostPeer_) > 0; }, 15000));
  EXPECT_EQ(m.closed_[m.hostPeer_], kDisconnectRemoved);
  EXPECT_NE(h.waitPrefix("sys destroy " + std::to_string(m.player_) + " ", 3000, hm), "");
  EXPECT_NE(w.waitPrefix("sys destroy " + std::to_string(m.player_) + " ", 3000, wm), "");
  const size_t w2 = w.size(), v2 = v.size();
  EXPECT_EQ(h.run("send 0 g 5 24 0 5"), "ok send 5");
  EXPECT_TRUE(v.waitCount(stream(hp, 5), 5, 5000, v2));
  EXPECT_TRUE(w.waitCount(stream(hp, 5), 5, 5000, w2));
  for (Peer* p : {&h, &v, &w}) {
    EXPECT_EQ(p->countPrefix("sys lost"), 0u) << p->name();
    EXPECT_EQ(p->countPrefix("sys host"), 0u) << p->name();
  }
  EXPECT_EQ(h.countPrefix("sys destroy " + std::to_string(vp) + " "), 0u);
  EXPECT_EQ(h.countPrefix("sys destroy " + std::to_string(wp) + " "), 0u);
}

// The member's socket moves to a new port, as behind a router that maps it anew: its
// links follow it, since its datagrams carry their tags, and nobody is removed. Before
// that, a stranger sends a datagram for the member's link with a tag it had to guess from
// yet another port: the link stays where it is.
TEST_F(HostileMember, ALinkFollowsItsMemberToANewPortAndNotASpoof) {
  Peer& h = add("h", "43580:16");
  const DPID hp = enter(h, "moving", true, "h");
  Peer& v = add("v", "43580:16");
  const DPID vp = enter(v, "moving", false, "v");
  HandMember m;
  ASSERT_TRUE(m.join(43580, 16, "m"));
  ASSERT_EQ(m.members_.size(), 1u);
  ENetPeer* toV = m.members_.begin()->second;
  ASSERT_NE(v.waitPrefix("sys create " + std::to_string(m.player_) + " ", 5000), "");

  // A ping for the member's slot at the host, in the link's session, under a made-up tag.
  Stranger spoofer;
  std::vector<uint8_t> ping(12, 0);
  const uint16_t head = uint16_t(m.hostPeer_->outgoingPeerID |
                                 (m.hostPeer_->outgoingSessionID << ENET_PROTOCOL_HEADER_SESSION_SHIFT));
  ping[0] = uint8_t(head >> 8);
  ping[1] = uint8_t(head);
  for (int i = 2; i < 6; ++i) ping[size_t(i)] = uint8_t(0x5A + i);
  ping[6] = uint8_t(ENET_PROTOCOL_COMMAND_PING) | uint8_t(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
  ping[7] = 0xFF;
  ping[9] = 0x40;
  for (int i = 0; i < 20; ++i) {
    ping[2] = uint8_t(i);
    spoofer.send(m.hostAddress_.port, ping);
  }
  const size_t before = m.games_[m.hostPeer_];
  h.send("send " + std::to_string(m.player_) + " g 10 24 50 3");
  EXPECT_TRUE(m.pumpUntil([&] { return m.games_[m.hostPeer_] >= before + 10; }, 5000))
      << "the host no longer sends to the member's port";
  EXPECT_EQ(spoofer.collect(200), 0u) << "a guessed tag moved the link";

  // The member's socket is rebound to a port of its own choosing.
  ENetSocket moved = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  ENetAddress any{htonl(INADDR_LOOPBACK), 0};
  ASSERT_EQ(enet_socket_bind(moved, &any), 0);
  enet_socket_set_option(moved, ENET_SOCKOPT_NONBLOCK, 1);
  ENetAddress old{}, now{};
  enet_socket_get_address(m.host_->socket, &old);
  enet_socket_get_address(moved, &now);
  ASSERT_NE(old.port, now.port);
  enet_socket_destroy(m.host_->socket);
  m.host_->socket = moved;

  // Longer than a silence period, both other machines send to it, and it to the host.
  const size_t hm = h.size(), fromHost = m.games_[m.hostPeer_], fromV = m.games_[toV];
  constexpr size_t kCount = 40;
  h.send("send " + std::to_string(m.player_) + " g " + std::to_string(kCount) + " 24 100 6");
  v.send("send " + std::to_string(m.player_) + " g " + std::to_string(kCount) + " 24 100 7");
  std::vector<uint8_t> game(16);
  game.resize(putGameHeader(game.data(), m.player_, hp));
  game.insert(game.end(), 24, 0x42);
  for (size_t i = 0; i < 5; ++i) m.send(m.hostPeer_, game);
  EXPECT_TRUE(m.pumpUntil(
      [&] { return m.games_[m.hostPeer_] >= fromHost + kCount && m.games_[toV] >= fromV + kCount; },
      20000))
      << "from the host " << m.games_[m.hostPeer_] - fromHost << ", from v "
      << m.games_[toV] - fromV;
  EXPECT_TRUE(h.waitCount(
      [&](const std::string& l) { return l.rfind("recv " + std::to_string(m.player_) + " ", 0) == 0; },
      5, 3000, hm));
  EXPECT_TRUE(m.closed_.empty());
  for (Peer* p : {&h, &v}) {
    EXPECT_EQ(p->countPrefix("sys destroy"), 0u) << p->name();
    EXPECT_EQ(p->countPrefix("sys lost"), 0u) << p->name();
  }
  EXPECT_NE(h.run("list").find(std::to_string(vp) + ":v"), std::string::npos);
}

// A member the newcomer cannot reach does not stop its join: one that drops every
// connection request made to it, which the host then pairs with the newcomer for a relay
// and keeps, and one behind the same router that reports a false LAN address, which the
// newcomer reaches where the host sees it instead.
TEST_F(HostileMember, AMemberTheNewcomerCannotReachDoesNotStopTheJoin) {
  struct Case {
    const char* name;
    bool refusesCalls;
    Endpoint lan;
    double within;  // seconds the join may take
  } cases[] = {
      {"a member that drops every connection request", true, {}, 12.0},
      {"a member reporting a false LAN address", false, {htonl(INADDR_LOOPBACK), 9}, 4.0},
  };
  for (const Case& c : cases) {
    Peer& h = add("h", "43740:16");
    enter(h, "apart", true, "h");
    HandMember m;
    m.refusesCalls_ = c.refusesCalls;
    m.lan_ = c.lan;
    ASSERT_TRUE(m.join(43740, 16, "m")) << c.name;
    Peer& n = add("n", "43740:16");
    const auto start = Clock::now();
    {
      Pumping answering(m);
      EXPECT_EQ(n.run("join apart"), "ok join") << c.name;
      const double took = std::chrono::duration<double>(Clock::now() - start).count();
      std::printf("%s: the newcomer joined in %.2f s\n", c.name, took);
      EXPECT_LE(took, c.within) << c.name;
      EXPECT_EQ(n.run("create n").rfind("ok create ", 0), 0u) << c.name;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the host's word arrives
    }
    if (c.refusesCalls) {
      LinkMessage paired;
      EXPECT_TRUE(m.first(kMsgPairKey, &paired)) << c.name << ": the host did not hear of it";
    } else {
      EXPECT_EQ(m.callers_.size(), 1u) << c.name << ": the newcomer did not reach the member";
    }
    m.pump(200);
    EXPECT_NE(h.run("list").find(std::to_string(m.player_) + ":m"), std::string::npos) << c.name;
    EXPECT_TRUE(m.closed_.empty()) << c.name << ": the member was removed";
    if (HasFailure()) return;
    peers_.clear();
  }
}

}  // namespace

namespace {

// A member asks the host to relay what the host must not: to a machine not in the session,
// back to itself, and more than a pair's budget. Each is dropped and counted; what it may
// send reaches the other member only as a sealed message that member has no key for.
TEST_F(HostileMember, RelayRequestsOutsideTheSessionOrBudgetAreDroppedAndCounted) {
  Peer& h = add("h", "43780:16");
  enter(h, "relay", true, "h");
  Peer& v = add("v", "43780:16");
  enter(v, "relay", false, "v");
  HandMember m;
  ASSERT_TRUE(m.join(43780, 16, "m"));
  ASSERT_EQ(m.members_.size(), 1u);
  const DPID vNode = m.members_.begin()->first;
  auto counter = [](Peer& p, const std::string& name) {
    const std::string t = p.run("traffic");
    const size_t at = t.find(name + "=");
    return at == std::string::npos ? 0ul : std::stoul(t.substr(at + name.size() + 1));
  };
  const std::vector<uint8_t> sealed(kMaxSealed, 0x5A);
  struct Case {
    const char* name;
    DPID to;
    int times;
    bool passed;  // some are passed on, as sealed messages the other end checks
  } cases[] = {
      {"a machine not in the session", 0x7777, 20, false},
      {"back to the asker", m.node_, 20, false},
      {"a member, far past the pair's budget", vNode, 600, true},
  };
  for (const Case& c : cases) {
    const unsigned long refused = counter(h, "refused"), relayed = counter(h, "relayed");
    const unsigned long rejected = counter(v, "rejected");
    for (int i = 0; i < c.times; ++i) m.send(m.hostPeer_, encodeRelay(kMsgRelayThis, c.to, sealed));
    m.pump(1500);
    const unsigned long refusedNow = counter(h, "refused"), relayedNow = counter(h, "relayed");
    if (!c.passed) {
      EXPECT_EQ(refusedNow - refused, unsigned(c.times)) << c.name;
      EXPECT_EQ(relayedNow, relayed) << c.name;
      continue;
    }
    // 128 KB at once and 64 KB a second for one pair: about 300 of these in 1.5 s.
    EXPECT_GT(refusedNow - refused, 200u) << c.name;
    EXPECT_LT(relayedNow - relayed, 400u) << c.name;
    EXPECT_GT(relayedNow - relayed, 100u) << c.name;
    EXPECT_EQ(counter(v, "rejected") - rejected, relayedNow - relayed)
        << c.name << ": each passed on was rejected by the member without a key";
  }
  EXPECT_EQ(v.countPrefix("recv "), 0u);
  EXPECT_EQ(h.countPrefix("sys lost") + v.countPrefix("sys lost"), 0u);
}

// A member drops out. A stranger asking to be let back in as that member gets a
// challenge, but its answers, made without the member's secret, are refused: a made-up
// proof, or one made with the key the member gave another machine. Nor is a machine no
// session knew answered. The member itself answers and is let back in; the same answer
// again, from it or from the stranger, gets nothing.
TEST_F(HostileMember, AForgedOrReplayedResumeIsRefused) {
  Peer& h = add("h", "43820:8");
  enter(h, "forged", true, "h");
  HandMember m;
  ASSERT_TRUE(m.join(43820, 8, "m"));
  LinkMessage accept, given;
  ASSERT_TRUE(m.first(kMsgJoinAccept, &accept));
  ASSERT_TRUE(m.first(kMsgResumeSecret, &given)) << "the host gave no secret";
  ResumeKey secret;
  std::memcpy(secret.data(), given.key, secret.size());
  const DPID node = accept.node, hostNode = accept.hostNode;
  m.send(m.hostPeer_, encodeKeyMessage(kMsgResumeKey, resumeKeyFor(secret, hostNode).data()));
  m.pump(200);
  const size_t hm = h.size();
  enet_peer_reset(m.hostPeer_);
  ASSERT_NE(h.waitPrefix("sys destroy " + std::to_string(m.player_) + " ", 8000, hm), "");

  Stranger stranger;
  const uint16_t port = m.hostAddress_.port;
  // What comes back to the stranger of one kind within a while.
  auto strangerGets = [&](uint8_t kind, int ms) {
    stranger.datagrams_.clear();
    stranger.collect(ms);
    std::vector<ResumeDatagram> got;
    for (const auto& b : stranger.datagrams_) {
      ResumeDatagram d;
      if (decodeResume(b.data(), b.size(), &d) && d.kind == kind) got.push_back(d);
    }
    return got;
  };
  // A session instance is no secret: enumeration tells it.
  GUID session{};
  {
    stranger.send(port, encodeEnumRequest(kApp, 5));
    stranger.collect(300);
    OobDatagram reply;
    ASSERT_FALSE(stranger.datagrams_.empty());
    ASSERT_TRUE(decodeOob(stranger.datagrams_[0].data(), stranger.datagrams_[0].size(), &reply));
    session = reply.instance;
  }
  stranger.send(port, encodeResumeRequest(session, 999, 1));
  EXPECT_TRUE(strangerGets(kOobResumeChallenge, 300).empty()) << "a machine nobody knew";

  struct {
    const char* what;
    std::function<uint64_t(uint64_t)> proof;
  } forged[] = {
      {"a made-up proof", [](uint64_t) { return uint64_t(0x0123456789ABCDEF); }},
      {"the key it gave another machine",
       [&](uint64_t c) { return resumeProof(resumeKeyFor(secret, hostNode + 1), c, node, hostNode); }},
      {"a proof for another node id",
       [&](uint64_t c) { return resumeProof(resumeKeyFor(secret, hostNode), c, node + 1, hostNode); }},
  };
  for (const auto& f : forged) {
    stranger.send(port, encodeResumeRequest(session, node, 2));
    const auto c = strangerGets(kOobResumeChallenge, 300);
    ASSERT_EQ(c.size(), 1u) << f.what;
    ASSERT_NE(c[0].challenge, 0u) << f.what;
    EXPECT_EQ(c[0].hostNode, hostNode);
    stranger.send(port, encodeResumeAnswer(session, node, c[0].challenge, f.proof(c[0].challenge)));
    EXPECT_TRUE(strangerGets(kOobResumeGranted, 300).empty()) << f.what << " was let in";
  }

  // The member, with its secret.
  auto memberGets = [&](uint8_t kind, std::vector<uint8_t>* raw = nullptr) {
    ResumeDatagram d;
    m.pumpUntil(
        [&] {
          for (const auto& [b, from] : m.oob_)
            if (decodeResume(b.data(), b.size(), &d) && d.kind == kind) {
              if (raw) *raw = b;
              return true;
            }
          return false;
        },
        500);
    m.oob_.clear();
    return d.kind == kind ? d : ResumeDatagram{};
  };
  m.oob_.clear();
  sendDatagram(m.host_, m.hostAddress_, encodeResumeRequest(session, node, 3));
  const ResumeDatagram c = memberGets(kOobResumeChallenge);
  ASSERT_NE(c.challenge, 0u);
  const std::vector<uint8_t> answer = encodeResumeAnswer(
      session, node, c.challenge, resumeProof(resumeKeyFor(secret, hostNode), c.challenge, node, hostNode));
  sendDatagram(m.host_, m.hostAddress_, answer);
  const ResumeDatagram granted = memberGets(kOobResumeGranted);
  EXPECT_EQ(granted.node, node) << "the member itself is not let back in";
  EXPECT_NE(granted.token, 0u);
  // The same answer again: from the member, and from the stranger.
  sendDatagram(m.host_, m.hostAddress_, answer);
  EXPECT_EQ(memberGets(kOobResumeGranted).kind, 0) << "a replayed answer was let in";
  stranger.send(port, answer);
  EXPECT_TRUE(strangerGets(kOobResumeGranted, 300).empty()) << "a replayed answer was let in";
}

}  // namespace

// Attacks a hostile machine on the LAN can make with a few datagrams, each in the form
// that once kicked, blocked or split the players: a burst of connection requests, a
// member that poisons the id counters or calls another member with its join token,
// datagrams forged with a member's address, and a flood of player creations. The honest
// machines go on in each.
#include <netinet/ip.h>
#include <netinet/udp.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <set>

#include "tests/session/hostile.h"

namespace {

using namespace hostile;

class Attack : public HostAndGuest {
 protected:
  Attack() : HostAndGuest(43440) {}

  // Enumerates and joins the fixture's session, creating one player; seconds it took.
  double joinNewcomer(IDirectPlay2A* play, DPID* player) {
    const auto start = Clock::now();
    GUID instance{};
    EXPECT_TRUE(findSession(play, &instance));
    DPSESSIONDESC2 j = describe();
    j.guidInstance = instance;
    EXPECT_EQ(play->Open(&j, DPOPEN_JOIN), DP_OK);
    *player = create(play, "newcomer");
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  std::map<DPID, std::string> players(IDirectPlay2A* play) {
    std::map<DPID, std::string> out;
    auto add = [](DPID id, DWORD, const DPNAME* n, DWORD, void* c) -> BOOL {
      (*static_cast<std::map<DPID, std::string>*>(c))[id] = n->lpszShortNameA;
      return TRUE;
    };
    play->EnumPlayers(nullptr, add, &out, 0);
    return out;
  }

  // Reads everything waiting; the number of session-lost notices among it.
  int drainLost(IDirectPlay2A* play, int waitMs) {
    int lost = 0;
    for (Message m = receive(play, waitMs); m.hr == DP_OK; m = receive(play, 50))
      if (m.from == DPID_SYSMSG && m.type() == DPSYS_SESSIONLOST) ++lost;
    return lost;
  }
};

TEST_F(Attack, AConnectionBurstLeavesRoomForANewcomer) {
  // Another machine of the LAN: one request with the cookie it was given, eighty with
  // cookie 0, again and again while a newcomer joins.
  Stranger s(0x7F000002);
  s.send(port_, encodeEnumRequest(kApp, 5));
  ASSERT_GT(s.collect(300), 0u);
  OobDatagram reply;
  ASSERT_TRUE(decodeOob(s.datagrams_.back().data(), s.datagrams_.back().size(), &reply));
  auto burst = [&](int round) {
    for (int i = 0; i < 81; ++i) {
      std::vector<uint8_t> c = forgedConnect(i == 0 ? reply.cookie : 0);
      c[48] = uint8_t(i);  // connect id: a new connection each time
      c[49] = uint8_t(round);
      retag(c);
      s.send(port_, c);
    }
  };
  burst(0);
  std::thread again([&] {
    for (int round = 1; round <= 8; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      burst(round);
    }
  });
  // Two more bursts first, so that the newcomer comes in the middle of them.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  OwnedPlay newcomer(makePlay());
  DPID np = 0;
  const double took = joinNewcomer(newcomer.get(), &np);
  again.join();
  std::printf("newcomer joined in %.2f s during bursts of 81 connection requests\n", took);
  EXPECT_LE(took, 4.0);
  EXPECT_NE(np, 0u);
  drainLost(host_, 200);
  // The stranger got at most a few handshakes started, not one per request.
  s.datagrams_.clear();
  s.collect(300);
  size_t verifies = 0;
  for (const auto& d : s.datagrams_)
    if (d.size() >= 9 && (d[8] & 0x0F) == 3) ++verifies;
  EXPECT_LE(verifies, 12u);
  expectSessionGoesOn("the connection bursts", 3);
  // And after the bursts, a second newcomer still gets in.
  OwnedPlay later(makePlay());
  DPID lp = 0;
  EXPECT_LE(joinNewcomer(later.get(), &lp), 4.0);
  EXPECT_NE(lp, 0u);
}

TEST_F(Attack, AMemberCannotPoisonTheIds) {
  Rogue r(port_);
  const RogueIds ids = joinRogue(r, instance_, host_);
  ASSERT_NE(ids.player, 0u);
  // HelloHost, as if this host had just taken over, with counters at the top.
  r.send(encodeHelloHost(0xFFFFFFFF, 0xFFFFFFFF));
  r.send(encodeHelloHost(0x7FFFFFF0, 0x7FFFFFF0));
  r.send(encodeTableEnd(0xFFFFFFFF, 0xFFFFFFFF));
  r.send(encodePlayerAdded(0xFFFFFFFF, ids.node, 9, 0xFFFFFFFF, "top"));
  r.pump(300);
  EXPECT_EQ(r.find(kMsgTableBegin), nullptr) << "the host answered a HelloHost it did not expect";
  // The next players: the rogue's second, and a newcomer's.
  r.send(encodeCreatePlayer(2, "second"));
  ASSERT_TRUE(r.pumpUntil(
      [&] {
        for (const auto& m : r.messages_) {
          LinkMessage d;
          if (decodeLink(m.data(), m.size(), &d) && d.kind == kMsgPlayerReady && d.request == 2)
            return true;
        }
        return false;
      },
      5000));
  // The rogue answers the newcomer's call meanwhile and acknowledges its player, as a
  // member does.
  std::atomic<bool> joined{false};
  std::thread answer([&] {
    size_t seen = r.messages_.size();
    while (!joined) {
      r.pump(10);
      for (; seen < r.messages_.size(); ++seen) {
        LinkMessage d;
        if (decodeLink(r.messages_[seen].data(), r.messages_[seen].size(), &d) &&
            d.kind == kMsgPlayerAdded)
          r.queue(encodeIdMessage(kMsgPlayerKnown, d.player));
      }
    }
  });
  OwnedPlay newcomer(makePlay());
  DPID np = 0;
  const double took = joinNewcomer(newcomer.get(), &np);
  joined = true;
  std::printf("newcomer joined in %.2f s after the poisoning\n", took);
  EXPECT_LE(took, 4.0);
  answer.join();
  drainLost(host_, 500);
  const auto table = players(host_);
  EXPECT_EQ(table.size(), 5u);
  EXPECT_TRUE(table.count(hostPlayer_)) << "the host lost its own player";
  for (const auto& [id, name] : table) EXPECT_LT(id, 100u) << name;
  EXPECT_EQ(players(newcomer.get()), table) << "the newcomer sees the same table";
  expectSessionGoesOn("the poisoned counters", 5);
}

TEST_F(Attack, AMemberCannotPassForAJoinerWithItsToken) {
  Rogue r(port_);
  ASSERT_NE(joinRogue(r, instance_, host_).player, 0u);
  const LinkMessage* guest = r.find(kMsgMember);
  ASSERT_NE(guest, nullptr);
  const ENetAddress guestAddress{guest->address, guest->port};
  const size_t seen = r.messages_.size();
  // A joiner that gets the member list and then takes its time dialling.
  Rogue joiner(port_);
  joiner.sendRaw(encodeEnumRequest(kApp, 97));
  ASSERT_TRUE(joiner.pumpUntil([&] { return !joiner.oob_.empty(); }, 3000));
  OobDatagram reply;
  ASSERT_TRUE(decodeOob(joiner.oob_[0].data(), joiner.oob_[0].size(), &reply));
  joiner.dial(reply.cookie);
  ASSERT_TRUE(joiner.pumpUntil([&] { return joiner.connected_; }, 5000));
  joiner.send(encodeJoinRequest(kApp, instance_));
  ASSERT_TRUE(joiner.pumpUntil([&] { return joiner.find(kMsgJoinAccept) != nullptr; }, 5000));
  // Meanwhile the rogue, told a joiner will call, calls the guest first with its token.
  uint32_t token = 0;
  ASSERT_TRUE(r.pumpUntil(
      [&] {
        for (size_t i = seen; i < r.messages_.size(); ++i) {
          LinkMessage d;
          if (decodeLink(r.messages_[i].data(), r.messages_[i].size(), &d) &&
              d.kind == kMsgNewMember)
            token = d.token;
        }
        return token != 0;
      },
      5000));
  ENetPeer* impostor = enet_host_connect(r.host_, &guestAddress, kChannelCount, token);
  r.keys_.remember(impostor->connectID, token);
  r.pumpUntil([&] { return impostor->state == ENET_PEER_STATE_CONNECTED; }, 2000);
  EXPECT_NE(impostor->state, ENET_PEER_STATE_CONNECTED)
      << "the guest took the rogue for the joiner";
  joiner.pump(100);
  expectSessionGoesOn("a member calling with its join token", 3);
}

// Datagrams from a raw socket with any source address on loopback.
class Spoofer {
 public:
  Spoofer() : fd_(socket(AF_INET, SOCK_RAW, IPPROTO_RAW)), error_(errno) {}
  ~Spoofer() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int error() const { return error_; }
  void send(uint16_t fromPort, uint16_t toPort, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> d(sizeof(iphdr) + sizeof(udphdr) + payload.size());
    auto* ip = reinterpret_cast<iphdr*>(d.data());
    ip->version = 4;
    ip->ihl = 5;
    ip->ttl = 8;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(uint16_t(d.size()));
    ip->saddr = htonl(INADDR_LOOPBACK);
    ip->daddr = htonl(INADDR_LOOPBACK);
    auto* udp = reinterpret_cast<udphdr*>(d.data() + sizeof(iphdr));
    udp->source = htons(fromPort);
    udp->dest = htons(toPort);
    udp->len = htons(uint16_t(sizeof(udphdr) + payload.size()));
    std::memcpy(d.data() + sizeof(iphdr) + sizeof(udphdr), payload.data(), payload.size());
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

 private:
  int fd_;
  int error_;
};

TEST_F(Attack, DatagramsForgedWithAMembersAddressAreDropped) {
  Spoofer spoof;
  if (!spoof.ok())
    GTEST_SKIP() << "raw sockets are not permitted here (" << std::strerror(spoof.error())
                 << "): forging a member's source address on loopback cannot be tried";
  const uint16_t guestPort = platform::GetDirectPlayPort(guest_);
  ASSERT_NE(guestPort, 0);
  std::mt19937 rng(11);
  // ENet DISCONNECTs for every peer slot and session id, as ENet frames them without a
  // tag (12 bytes) and with a guessed one (16 bytes); then ENet-shaped junk.
  std::vector<std::vector<uint8_t>> forged;
  for (int slot = 0; slot < 72; ++slot)
    for (int session = 0; session < 4; ++session) {
      const uint16_t word = uint16_t(0x8000 | (session << 12) | slot);
      std::vector<uint8_t> d = {uint8_t(word >> 8), uint8_t(word), 0x12, 0x34,
                                0x84, 0xFF, 0x00, 0x01, 0, 0, 0, 0};
      forged.push_back(d);
      std::vector<uint8_t> t = d;
      const uint32_t tag = rng();
      t.insert(t.begin() + 4, {uint8_t(tag), uint8_t(tag >> 8), uint8_t(tag >> 16),
                               uint8_t(tag >> 24)});
      forged.push_back(t);
    }
  for (int i = 0; i < 500; ++i) {
    std::vector<uint8_t> junk(8 + rng() % 60);
    for (uint8_t& b : junk) b = uint8_t(rng());
    junk[0] &= 0xBF;  // not this layer's own datagrams: ENet's
    junk[1] = uint8_t(rng() % 72);
    forged.push_back(junk);
  }
  for (const auto& d : forged) {
    spoof.send(guestPort, port_, d);  // to the host, as the guest
    spoof.send(port_, guestPort, d);  // to the guest, as the host
  }
  // Longer than a silence period: a link cut by the forgeries would be gone by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_EQ(drainLost(guest_, 100), 0) << "the guest was thrown out of the session";
  expectSessionGoesOn("datagrams forged with the members' addresses");
  uint8_t msg[24] = {0x77};
  ASSERT_EQ(host_->Send(hostPlayer_, guestPlayer_, DPSEND_GUARANTEED, msg, sizeof msg), DP_OK);
  const Message m = receive(guest_, 3000);
  ASSERT_EQ(m.hr, DP_OK) << "the guest still receives";
  EXPECT_EQ(m.from, hostPlayer_);
}

TEST_F(Attack, AFloodOfPlayerCreationsIsCapped) {
  Rogue r(port_);
  ASSERT_NE(joinRogue(r, instance_, host_).player, 0u);
  const auto start = Clock::now();
  for (uint32_t i = 0; i < 100000; ++i) {
    r.queue(encodeCreatePlayer(100 + i, "x"));
    if (i % 2000 == 1999) r.pump(5);
  }
  // Until ENet has handed all of them over, or the host has cut the rogue off.
  r.pumpUntil([&] { return r.disconnected_ || enet_list_empty(&r.peer_->outgoingCommands); },
              60000);
  r.pump(1000);
  std::printf("100000 create requests sent in %.1f s; rogue %s\n",
              std::chrono::duration<double>(Clock::now() - start).count(),
              r.disconnected_ ? "removed" : "still linked");
  const size_t limit = 2 + 4;  // host, guest, and at most four players of the rogue
  EXPECT_LE(players(host_).size(), limit);
  EXPECT_LE(players(guest_).size(), limit);
  int created = 0;
  for (Message m = receive(guest_, 200); m.hr == DP_OK; m = receive(guest_, 50))
    if (m.from == DPID_SYSMSG && m.type() == DPSYS_CREATEPLAYERORGROUP) ++created;
  EXPECT_LE(created, 4);
  uint8_t msg[24] = {0x66, 1, 2};
  ASSERT_EQ(guest_->Send(guestPlayer_, hostPlayer_, DPSEND_GUARANTEED, msg, sizeof msg), DP_OK);
  bool got = false;
  for (Message m = receive(host_, 5000); m.hr == DP_OK && !got; m = receive(host_, 2000))
    got = m.from == guestPlayer_;
  EXPECT_TRUE(got) << "the guest's message got through";
  EXPECT_EQ(drainLost(guest_, 100), 0);
  EXPECT_EQ(drainLost(host_, 100), 0);
}

// A member sends far more than the game reads; it fills only its own share of the
// waiting messages, and the guest's message, sent after the flood, still gets in.
TEST_F(Attack, AMembersFloodWaitsOnlyInItsOwnShare) {
  Rogue r(port_);
  const RogueIds ids = joinRogue(r, instance_, host_);
  ASSERT_NE(ids.player, 0u);
  for (int i = 0; i < 6000; ++i) {
    r.queue(r.game(ids.player, hostPlayer_, "flood"));
    if (i % 500 == 499) r.pump(5);
  }
  r.pumpUntil([&] { return r.disconnected_ || enet_list_empty(&r.peer_->outgoingCommands); },
              60000);
  r.pump(300);
  uint8_t msg[24] = {0x66, 1, 2};
  ASSERT_EQ(guest_->Send(guestPlayer_, hostPlayer_, DPSEND_GUARANTEED, msg, sizeof msg), DP_OK);
  size_t flood = 0;
  bool got = false;
  for (Message m = receive(host_, 5000); m.hr == DP_OK; m = receive(host_, got ? 50 : 2000)) {
    if (m.from == ids.player) ++flood;
    if (m.from == guestPlayer_) got = true;
  }
  std::printf("%zu of the rogue's 6000 messages waited\n", flood);
  EXPECT_GT(flood, 0u);
  EXPECT_LE(flood, 4096u);
  EXPECT_TRUE(got) << "the guest's message got through";
}

}  // namespace

// Datagrams nobody should send: from a socket that is not a member, and from a member
// that forges ids on its own link. Each is dropped and the session goes on; no datagram
// without a link is answered with more bytes than it carried.
#include "tests/session/hostile.h"

namespace {

using namespace hostile;

class BadInput : public HostAndGuest {
 protected:
  BadInput() : HostAndGuest(43420) {}
};
TEST_F(BadInput, StrangersDatagramsAreDroppedUnanswered) {
  Stranger s;
  const std::vector<uint8_t> request = encodeEnumRequest(kApp, 42);
  std::vector<uint8_t> wrongVersion = request;
  wrongVersion[2] = kProtocolVersion + 1;
  std::vector<uint8_t> oversized(3000, 0);
  std::memcpy(oversized.data(), request.data(), 4);
  std::vector<uint8_t> dirtyPadding = request;
  dirtyPadding[100] = 7;
  // A game message claiming to be the guest's player, in an ENet datagram for the
  // guest's peer slot: its address is not the guest's.
  std::vector<uint8_t> forgedSender = {0x80, 0x00, 0x00, 0x01, 0x86, 0x00, 0x00, 0x01, 0x00, 0x06};
  uint8_t header[8];
  const size_t h = putGameHeader(header, guestPlayer_, hostPlayer_);
  forgedSender.insert(forgedSender.end(), header, header + h);
  forgedSender.insert(forgedSender.end(), {0x66, 0x01, 0x02});
  forgedSender[9] = uint8_t(h + 3);
  GUID stale = instance_;
  stale.Data1 ^= 1;
  std::vector<uint8_t> staleJoin = encodeJoinRequest(kApp, stale);
  staleJoin.insert(staleJoin.begin(), {0x8F, 0xFF, 0, 0});
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"one byte", {0x51}},
      {"truncated enumeration request",
       std::vector<uint8_t>(request.begin(), request.begin() + 100)},
      {"oversized", oversized},
      {"wrong version", wrongVersion},
      {"enumeration request with a tail", dirtyPadding},
      {"enumeration for another game", encodeEnumRequest(DPSPGUID_TCPIP, 43)},
      {"forged sender id", forgedSender},
      {"stale session: player list", encodePlayersRequest(stale, 44, 0)},
      {"stale session: join request outside a link", staleJoin},
      {"connection request without cookie", forgedConnect(0)},
      {"connection request with a guessed cookie", forgedConnect(0x12345678)},
      {"empty ENet datagram", {0x80, 0x00}},
  };
  for (const auto& c : cases) {
    s.send(port_, c.bytes);
    EXPECT_EQ(s.collect(150), 0u) << c.what << " was answered";
    expectSessionGoesOn(c.what);
  }
}

TEST_F(BadInput, NoAnswerIsLongerThanItsRequestUnlikeBareEnet) {
  // This layer: an enumeration and a player list request are answered, smaller; a forged
  // connection request is not answered at all.
  Stranger layer;
  layer.send(port_, encodeEnumRequest(kApp, 7));
  const size_t enumBack = layer.collect(300);
  EXPECT_GT(enumBack, 0u);
  EXPECT_LE(enumBack, kEnumRequestSize);
  layer.send(port_, encodePlayersRequest(instance_, 8, 0));
  const size_t playersBack = layer.collect(300);
  EXPECT_GT(playersBack, 0u);
  EXPECT_LE(playersBack, kPlayersRequestSize);
  layer.send(port_, forgedConnect(0));
  EXPECT_EQ(layer.collect(3000), 0u);
  const double ours = double(layer.received()) / double(layer.sent());
  EXPECT_LE(ours, 1.0);

  // Bare ENet, as a host that accepts any connection, for one forged request.
  ASSERT_EQ(enet_initialize(), 0);
  ENetAddress a{htonl(INADDR_LOOPBACK), 0};
  ENetHost* bare = enet_host_create(&a, 4, 2, 0, 0);
  ASSERT_NE(bare, nullptr);
  Stranger forger;
  std::vector<uint8_t> connect = forgedConnect(0, false);
  forger.send(bare->address.port, connect);
  size_t enetBack = 0;
  const auto until = Clock::now() + std::chrono::seconds(4);
  while (Clock::now() < until) {
    ENetEvent ev;
    while (enet_host_service(bare, &ev, 5) > 0)
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    enetBack += forger.collect(5);
  }
  enet_host_destroy(bare);
  const double enetRatio = double(enetBack) / double(connect.size());
  std::printf(
      "reply/request bytes without a link: this layer %.2f (enumeration %zu of %zu, player list "
      "%zu of %zu, forged connection 0 of %zu); bare ENet %.2f for one forged connection request "
      "(%zu bytes back for %zu within 4 s, %zu datagrams)\n",
      ours, enumBack, kEnumRequestSize, playersBack, kPlayersRequestSize, connect.size(), enetRatio,
      enetBack, connect.size(), forger.datagrams_.size());
  EXPECT_GT(enetBack, 0u) << "bare ENet answers a forged connection request";
  expectSessionGoesOn("the requests");
}

TEST_F(BadInput, ConnectionAttemptsAreRateLimitedPerAddress) {
  // Valid cookies from an enumeration answer: even those are let through only at a rate.
  Stranger s;
  s.send(port_, encodeEnumRequest(kApp, 9));
  ASSERT_GT(s.collect(300), 0u);
  ASSERT_EQ(s.datagrams_.size(), 1u);
  OobDatagram reply;
  ASSERT_TRUE(decodeOob(s.datagrams_[0].data(), s.datagrams_[0].size(), &reply));
  size_t answered = 0;
  for (int i = 0; i < 60; ++i) {
    std::vector<uint8_t> c = forgedConnect(reply.cookie);
    c[48] = uint8_t(i);  // a new connect id each time
    retag(c);
    s.send(port_, c);
  }
  s.datagrams_.clear();
  s.collect(500);
  for (const auto& d : s.datagrams_)
    if (d.size() >= 9 && (d[8] & 0x0F) == 3) ++answered;  // VERIFY_CONNECT, after the tag
  EXPECT_GT(answered, 0u) << "a real cookie opens a connection";
  EXPECT_LE(answered, 10u) << "but not sixty at once";
  expectSessionGoesOn("the connection flood");
}

TEST_F(BadInput, AMemberThatForgesIdsIsNotBelieved) {
  Rogue r(port_);
  const RogueIds ids = joinRogue(r, instance_, host_);
  ASSERT_NE(ids.player, 0u);
  const DPID rogue = ids.player, rogueNode = ids.node, guestNode = ids.guestNode;

  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    uint8_t channel;
  } lies[] = {
      {"game message as the guest's player", r.game(guestPlayer_, hostPlayer_, "lie"),
       kChannelReliable},
      {"game message as the host's own player", r.game(hostPlayer_, 0, "lie"), kChannelReliable},
      {"game message as nobody", r.game(777, 0, "lie"), kChannelUnreliable},
      {"game message to nobody", r.game(rogue, 9999, "lie"), kChannelReliable},
      {"removing the guest's player", encodeIdMessage(kMsgPlayerRemoved, guestPlayer_),
       kChannelReliable},
      {"removing the guest's machine", encodeIdMessage(kMsgMemberGone, guestNode),
       kChannelReliable},
      {"announcing a player for the guest", encodePlayerAdded(500, guestNode, 1, 501, "fake"),
       kChannelReliable},
      {"a table as if host", encodeTableBegin(0), kChannelReliable},
      {"accepting a join as if host", encodeJoinAccept(rogueNode, 1, 1, 0, 0, 9, 9, 0, 0, "x"),
       kChannelReliable},
      {"control message on the unguaranteed channel", encodeIdMessage(kMsgPlayerRemoved, rogue),
       kChannelUnreliable},
      {"unknown kind", {0x99, 1, 2, 3}, kChannelReliable},
      {"truncated player announcement", {kMsgPlayerAdded, 1, 0}, kChannelReliable},
  };
  for (const auto& lie : lies) {
    r.send(lie.bytes, lie.channel);
    r.pump(50);
    expectSessionGoesOn(lie.what, 3);
  }
  // Its own messages are delivered, with its own id as the sender.
  r.send(r.game(rogue, hostPlayer_, "true"));
  const Message m = receive(host_, 3000);
  ASSERT_EQ(m.hr, DP_OK);
  EXPECT_EQ(m.from, rogue);
  EXPECT_EQ(m.bytes, std::vector<uint8_t>({'t', 'r', 'u', 'e'}));

  // Complaining that the guest cannot be reached gets nobody removed: the guest answers
  // the host over its own link. The complaint is judged a silence period and more later.
  r.send(encodeIdMessage(kMsgLinkLost, guestNode));
  r.pump(5000);
  EXPECT_FALSE(r.disconnected_) << "the complainer was removed";
  expectSessionGoesOn("the complaint", 3);
}

TEST_F(BadInput, AJoinForAStaleSessionIsRefused) {
  // A real cookie, but a join request for a session this host no longer holds.
  Rogue r(port_);
  r.sendRaw(encodeEnumRequest(kApp, 98));
  ASSERT_TRUE(r.pumpUntil([&] { return !r.oob_.empty(); }, 3000));
  OobDatagram reply;
  ASSERT_TRUE(decodeOob(r.oob_[0].data(), r.oob_[0].size(), &reply));
  r.dial(reply.cookie);
  ASSERT_TRUE(r.pumpUntil([&] { return r.connected_; }, 5000));
  GUID stale = instance_;
  stale.Data4[7] ^= 0x80;
  r.send(encodeJoinRequest(kApp, stale));
  ASSERT_TRUE(r.pumpUntil([&] { return r.find(kMsgJoinRefused) != nullptr; }, 5000));
  EXPECT_EQ(r.find(kMsgJoinRefused)->reason, kRefuseNoSession);
  EXPECT_TRUE(r.pumpUntil([&] { return r.disconnected_; }, 5000));
  EXPECT_EQ(r.find(kMsgJoinAccept), nullptr);
  expectSessionGoesOn("a stale join request");
}

TEST_F(BadInput, AnOversizedMessageCostsOnlyItsSender) {
  Rogue r(port_);
  ASSERT_NE(joinRogue(r, instance_, host_).player, 0u);
  // Larger than any message of the game: ENet refuses it and never acknowledges it, so
  // the sender's own link is what suffers.
  r.send(std::vector<uint8_t>(2000, 0x01));
  r.pump(200);
  expectSessionGoesOn("an oversized message", 3);
}

}  // namespace

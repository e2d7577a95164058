// Datagrams nobody should send: from a socket that is not a member, and from a member
// that forges ids on its own link. Each is dropped and the session goes on; no datagram
// without a link is answered with more bytes than it carried.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/link_tag.h"
#include "platform/dplay/wire.h"
#include "tests/session/session_objects.h"

namespace {

using namespace dplay;
using namespace session_objects;
using Clock = std::chrono::steady_clock;

// A plain UDP socket on loopback that belongs to no session.
class Stranger {
 public:
  Stranger() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~Stranger() { close(fd_); }
  void send(uint16_t port, const std::vector<uint8_t>& bytes) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    sent_ += bytes.size();
  }
  // Everything that comes back within the time, in bytes; the datagrams are kept.
  size_t collect(int ms) {
    size_t got = 0;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      uint8_t buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        got += size_t(n);
        datagrams_.emplace_back(buf, buf + n);
      }
    }
    received_ += got;
    return got;
  }
  size_t sent() const { return sent_; }
  size_t received() const { return received_; }
  std::vector<std::vector<uint8_t>> datagrams_;

 private:
  int fd_ = -1;
  size_t sent_ = 0, received_ = 0;
};

// Puts the tag of a datagram of no link (the field holds 0 while it is made).
void retag(std::vector<uint8_t>& b) {
  const size_t at = (b[0] & 0x80) ? 4 : 2;
  std::memset(b.data() + at, 0, 4);
  ENetBuffer all;
  all.data = b.data();
  all.dataLength = b.size();
  const uint32_t tag = linkTag(&all, 1);
  std::memcpy(b.data() + at, &tag, 4);
}

// ENet's connection request as a stranger would forge it: with the tag field that this
// layer's hosts expect, made as for a datagram of no link, or for bare ENet without it.
std::vector<uint8_t> forgedConnect(uint32_t data, bool tagged = true) {
  std::vector<uint8_t> b = {0x8F, 0xFF, 0x00, 0x01};  // slot 0xFFF, with sent time
  if (tagged) b.insert(b.end(), 4, 0);
  std::vector<uint8_t> c(48, 0);
  c[0] = 0x82;  // CONNECT, acknowledge
  c[1] = 0xFF;
  c[3] = 1;
  c[4] = 0x0F;  // outgoing peer id
  c[5] = 0xFF;
  c[6] = 0xFF;
  c[10] = 0x05;
  c[11] = 0x78;  // mtu 1400
  c[14] = 0x80;  // window 32768
  c[19] = 2;     // channels
  c[30] = 0x13;
  c[31] = 0x88;  // throttle interval 5000
  c[35] = 2;
  c[39] = 2;
  c[40] = 0x12;
  c[41] = 0x34;  // connect id
  for (int i = 0; i < 4; ++i) c[44 + i] = uint8_t(data >> (24 - 8 * i));
  b.insert(b.end(), c.begin(), c.end());
  if (tagged) retag(b);
  return b;
}

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetDirectPlayPorts(43420, 8);
    platform::SetDirectPlayBroadcastAddresses("");
    platform::SetDirectPlayHostAddress("127.0.0.1");
    host_ = makePlay();
    guest_ = makePlay();
    DPSESSIONDESC2 d = describe("target");
    ASSERT_EQ(host_->Open(&d, DPOPEN_CREATE), DP_OK);
    hostPlayer_ = create(host_, "host");
    port_ = platform::GetDirectPlayPort(host_);
    ASSERT_NE(port_, 0);
    struct Found {
      GUID instance{};
      bool seen = false;
    } found;
    DPSESSIONDESC2 e = describe();
    auto onSession = [](const DPSESSIONDESC2* s, DWORD*, DWORD flags, void* c) -> BOOL {
      if (!(flags & DPESC_TIMEDOUT)) {
        static_cast<Found*>(c)->instance = s->guidInstance;
        static_cast<Found*>(c)->seen = true;
      }
      return !(flags & DPESC_TIMEDOUT);
    };
    ASSERT_EQ(guest_->EnumSessions(&e, 0, onSession, &found, 0), DP_OK);
    ASSERT_TRUE(found.seen);
    instance_ = found.instance;
    DPSESSIONDESC2 j = describe();
    j.guidInstance = instance_;
    ASSERT_EQ(guest_->Open(&j, DPOPEN_JOIN), DP_OK);
    guestPlayer_ = create(guest_, "guest");
    ASSERT_EQ(receive(host_, 5000).hr, DP_OK);  // the guest's creation
  }
  void TearDown() override {
    if (guest_) guest_->Release();
    if (host_) host_->Release();
  }
  // The session still works: a guaranteed message goes through, nothing else arrived,
  // and the host still has exactly its players.
  void expectSessionGoesOn(const char* after, int expectedPlayers = 2) {
    uint8_t msg[24] = {0x66, 1, 2};
    ASSERT_EQ(guest_->Send(guestPlayer_, hostPlayer_, DPSEND_GUARANTEED, msg, sizeof msg), DP_OK)
        << after;
    const Message m = receive(host_, 5000);
    ASSERT_EQ(m.hr, DP_OK) << after;
    EXPECT_EQ(m.from, guestPlayer_) << after;
    EXPECT_EQ(m.bytes, std::vector<uint8_t>(msg, msg + sizeof msg)) << after;
    EXPECT_EQ(receive(host_, 50).hr, DPERR_NOMESSAGES) << after;
    int players = 0;
    auto count = [](DPID, DWORD, const DPNAME*, DWORD, void* c) -> BOOL {
      ++*static_cast<int*>(c);
      return TRUE;
    };
    host_->EnumPlayers(nullptr, count, &players, 0);
    EXPECT_EQ(players, expectedPlayers) << after;
  }
  IDirectPlay2A* host_ = nullptr;
  IDirectPlay2A* guest_ = nullptr;
  DPID hostPlayer_ = 0, guestPlayer_ = 0;
  uint16_t port_ = 0;
  GUID instance_{};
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

}  // namespace

namespace {

// A member that joins by hand, through ENet and the wire format, and then lies.
class Rogue {
 public:
  explicit Rogue(uint16_t hostPort) {
    ENetAddress bind{htonl(INADDR_LOOPBACK), 0};
    host_ = enet_host_create(&bind, 4, kChannelCount, 0, 0);
    host_->checksum = linkTag;
    host_->intercept = [](ENetHost* h, ENetEvent*) -> int {
      if (!hasOobMark(h->receivedData, h->receivedDataLength)) return 0;
      current_->oob_.emplace_back(h->receivedData, h->receivedData + h->receivedDataLength);
      return 1;
    };
    target_ = ENetAddress{htonl(INADDR_LOOPBACK), hostPort};
  }
  ~Rogue() {
    enet_host_destroy(host_);
    for (auto [id, data] : keys_) forgetLinkKey(id, data);
  }
  // Dials the host with this connect data, keying the link as the layer does.
  void dial(uint32_t connectData) {
    peer_ = enet_host_connect(host_, &target_, kChannelCount, connectData);
    keys_.push_back({peer_->connectID, connectData});
    rememberLinkKey(peer_->connectID, connectData);
  }

  void pump(int ms) {
    current_ = this;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    do {
      ENetEvent ev;
      while (enet_host_service(host_, &ev, 2) > 0) {
        if (ev.type == ENET_EVENT_TYPE_CONNECT) connected_ = true;
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
          disconnected_ = true;
          disconnectData_ = ev.data;
        }
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
          messages_.emplace_back(ev.packet->data, ev.packet->data + ev.packet->dataLength);
          enet_packet_destroy(ev.packet);
        }
      }
    } while (Clock::now() < until);
  }
  template <typename Pred>
  bool pumpUntil(Pred done, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done() && Clock::now() < until) pump(10);
    return done();
  }
  void sendRaw(const std::vector<uint8_t>& b) {
    ENetBuffer buf;
    buf.data = const_cast<uint8_t*>(b.data());
    buf.dataLength = b.size();
    enet_socket_send(host_->socket, &target_, &buf, 1);
  }
  void send(const std::vector<uint8_t>& b, uint8_t channel = kChannelReliable) {
    ENetPacket* p = enet_packet_create(b.data(), b.size(),
                                       channel == kChannelReliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    enet_peer_send(peer_, channel, p);
    pump(30);
  }
  std::vector<uint8_t> game(DPID from, DPID to, const char* text) {
    std::vector<uint8_t> b(16);
    b.resize(putGameHeader(b.data(), from, to));
    b.insert(b.end(), text, text + std::strlen(text));
    return b;
  }
  const LinkMessage* find(uint8_t kind) {
    for (const auto& m : messages_) {
      decoded_.emplace_back();
      if (decodeLink(m.data(), m.size(), &decoded_.back()) && decoded_.back().kind == kind)
        return &decoded_.back();
    }
    return nullptr;
  }

  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  ENetAddress target_{};
  bool connected_ = false, disconnected_ = false;
  uint32_t disconnectData_ = 0;
  std::vector<std::vector<uint8_t>> oob_, messages_;
  std::deque<LinkMessage> decoded_;
  std::vector<std::pair<uint32_t, uint32_t>> keys_;
  static Rogue* current_;
};
Rogue* Rogue::current_ = nullptr;

struct RogueIds {
  DPID node = 0, guestNode = 0, player = 0;
};

// In by the front door: enumeration answer, cookie, join request, joined, a player.
RogueIds joinRogue(Rogue& r, const GUID& instance, IDirectPlay2A* host) {
  RogueIds ids;
  r.sendRaw(encodeEnumRequest(kApp, 99));
  EXPECT_TRUE(r.pumpUntil([&] { return !r.oob_.empty(); }, 3000));
  if (r.oob_.empty()) return ids;
  OobDatagram reply;
  EXPECT_TRUE(decodeOob(r.oob_[0].data(), r.oob_[0].size(), &reply));
  r.dial(reply.cookie);
  EXPECT_TRUE(r.pumpUntil([&] { return r.connected_; }, 5000));
  r.send(encodeJoinRequest(kApp, instance));
  EXPECT_TRUE(r.pumpUntil([&] { return r.find(kMsgJoinAccept) != nullptr; }, 5000));
  EXPECT_TRUE(r.pumpUntil([&] { return r.find(kMsgMember) != nullptr; }, 2000));
  if (!r.find(kMsgJoinAccept) || !r.find(kMsgMember)) return ids;
  ids.node = r.find(kMsgJoinAccept)->node;
  ids.guestNode = r.find(kMsgMember)->node;
  r.send(encodeBare(kMsgJoined));
  r.send(encodeCreatePlayer(1, "rogue"));
  EXPECT_TRUE(r.pumpUntil([&] { return r.find(kMsgPlayerReady) != nullptr; }, 5000));
  if (r.find(kMsgPlayerReady)) ids.player = r.find(kMsgPlayerReady)->player;
  const Message created = receive(host, 3000);
  EXPECT_EQ(created.hr, DP_OK);
  EXPECT_EQ(created.from, DPID_SYSMSG);
  return ids;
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

  // Complaining that the guest cannot be reached gets the complainer removed, not the guest.
  r.send(encodeIdMessage(kMsgLinkLost, guestNode));
  ASSERT_TRUE(r.pumpUntil([&] { return r.disconnected_; }, 8000));
  EXPECT_EQ(r.disconnectData_, kDisconnectRemoved);
  const Message gone = receive(host_, 3000);
  ASSERT_EQ(gone.hr, DP_OK);
  DPMSG_DESTROYPLAYERORGROUP d;
  std::memcpy(&d, gone.bytes.data(), sizeof d);
  EXPECT_EQ(d.dwType, DPSYS_DESTROYPLAYERORGROUP);
  EXPECT_EQ(d.dpId, rogue);
  expectSessionGoesOn("the complaint", 2);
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

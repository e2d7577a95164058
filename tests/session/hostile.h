// Hostile machines on loopback for the in-process session tests: a socket outside any
// session, a member that joins by hand through ENet and the wire format and then lies,
// and a fixture of a host and a guest in session with one player each.
#pragma once

#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/wire/link_tag.h"
#include "platform/dplay/wire/format.h"
#include "tests/session/session_objects.h"

namespace hostile {

using namespace dplay;
using namespace session_objects;
using Clock = std::chrono::steady_clock;

// A plain UDP socket on loopback that belongs to no session; another machine of the LAN
// when bound to another loopback address (127.0.0.2).
class Stranger {
 public:
  explicit Stranger(uint32_t address = INADDR_LOOPBACK) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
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
inline void retag(std::vector<uint8_t>& b) {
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
inline std::vector<uint8_t> forgedConnect(uint32_t data, bool tagged = true) {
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

class HostAndGuest : public ::testing::Test {
 protected:
  explicit HostAndGuest(WORD firstPort) : firstPort_(firstPort) {}
  void SetUp() override {
    platform::SetDirectPlayPorts(firstPort_, 8);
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
  // Enumerates the fixture's session from `play`, stopping at the first answer; whether
  // one came, with its instance.
  bool findSession(IDirectPlay2A* play, GUID* instance = nullptr) {
    struct Found {
      GUID instance{};
      bool seen = false;
    } found;
    DPSESSIONDESC2 e = describe();
    auto onSession = [](const DPSESSIONDESC2* s, DWORD*, DWORD flags, void* c) -> BOOL {
      if (flags & DPESC_TIMEDOUT) return FALSE;
      static_cast<Found*>(c)->instance = s->guidInstance;
      static_cast<Found*>(c)->seen = true;
      return FALSE;
    };
    EXPECT_EQ(play->EnumSessions(&e, 0, onSession, &found, 0), DP_OK);
    if (instance) *instance = found.instance;
    return found.seen;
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
  WORD firstPort_;
};

// An ENet host for a machine made by hand at a loopback address (on any free port unless
// one is given), tagging its datagrams as the layer's hosts expect.
inline ENetHost* makeHandHost(size_t peers, uint32_t address = INADDR_LOOPBACK,
                              uint16_t port = 0) {
  ENetAddress bind{htonl(address), port};
  ENetHost* h = enet_host_create(&bind, peers, kChannelCount, 0, 0);
  if (!h) {
    // Another run holds the port: say so rather than crash on the missing host.
    std::fprintf(stderr, "no ENet host on port %u: it is taken\n", unsigned(port));
    std::abort();
  }
  h->checksum = linkTag;
  return h;
}

// One datagram from a hand-made host's socket, outside its links.
inline void sendDatagram(ENetHost* from, const ENetAddress& to, const std::vector<uint8_t>& b) {
  ENetBuffer buf;
  buf.data = const_cast<uint8_t*>(b.data());
  buf.dataLength = b.size();
  enet_socket_send(from->socket, &to, &buf, 1);
}

// A guaranteed message queued on a link; the host's next service sends it.
inline void queueReliable(ENetPeer* to, const std::vector<uint8_t>& b) {
  ENetPacket* p = enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE);
  if (enet_peer_send(to, kChannelReliable, p) != 0) enet_packet_destroy(p);
}

// The link keys a hand-made machine taught the layer, forgotten again when it goes.
class TaughtLinkKeys {
 public:
  TaughtLinkKeys() = default;
  TaughtLinkKeys(const TaughtLinkKeys&) = delete;
  TaughtLinkKeys& operator=(const TaughtLinkKeys&) = delete;
  ~TaughtLinkKeys() {
    for (auto [id, data] : keys_) forgetLinkKey(id, data);
  }
  void remember(uint32_t connectId, uint32_t data) {
    keys_.push_back({connectId, data});
    rememberLinkKey(connectId, data);
  }

 private:
  std::vector<std::pair<uint32_t, uint32_t>> keys_;
};

// Gives a hand-made machine that has pump(ms) its pumpUntil: it pumps until the condition
// holds or the time is up, and tells whether it holds.
template <typename Machine>
class PumpsUntil {
 public:
  template <typename Pred>
  bool pumpUntil(Pred done, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done() && Clock::now() < until) static_cast<Machine*>(this)->pump(10);
    return done();
  }
};

// A member that joins by hand, through ENet and the wire format, and then lies.
class Rogue : public PumpsUntil<Rogue> {
 public:
  // At `address` (another machine of the LAN when not 127.0.0.1).
  explicit Rogue(uint16_t hostPort, uint32_t address = INADDR_LOOPBACK) {
    host_ = makeHandHost(4, address);
    host_->intercept = [](ENetHost* h, ENetEvent*) -> int {
      if (!hasOobMark(h->receivedData, h->receivedDataLength)) return 0;
      current_->oob_.emplace_back(h->receivedData, h->receivedData + h->receivedDataLength);
      return 1;
    };
    target_ = ENetAddress{htonl(INADDR_LOOPBACK), hostPort};
  }
  ~Rogue() { enet_host_destroy(host_); }
  // Dials the host with this connect data, keying the link as the layer does.
  void dial(uint32_t connectData) {
    peer_ = enet_host_connect(host_, &target_, kChannelCount, connectData);
    keys_.remember(peer_->connectID, connectData);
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
  void sendRaw(const std::vector<uint8_t>& b) { sendDatagram(host_, target_, b); }
  // Queued without waiting; pump() sends it.
  void queue(const std::vector<uint8_t>& b) { queueReliable(peer_, b); }
  void send(const std::vector<uint8_t>& b, uint8_t channel = kChannelReliable) {
    ENetPacket* p = enet_packet_create(b.data(), b.size(),
                                       channel == kChannelReliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (enet_peer_send(peer_, channel, p) != 0) enet_packet_destroy(p);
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
  TaughtLinkKeys keys_;
  static inline Rogue* current_ = nullptr;
};

struct RogueIds {
  DPID node = 0, guestNode = 0, player = 0;
};

// In by the front door: enumeration answer, cookie, join request, joined, a player. A
// host in this process (`host`) is told of the player; a host elsewhere is not waited for.
// The join request reports `lanAddress` (network order) and `lanPort` as its LAN address.
inline RogueIds joinRogue(Rogue& r, const GUID& instance, IDirectPlay2A* host,
                          uint32_t lanAddress = 0, uint16_t lanPort = 0) {
  RogueIds ids;
  r.sendRaw(encodeEnumRequest(kApp, 99));
  EXPECT_TRUE(r.pumpUntil([&] { return !r.oob_.empty(); }, 3000));
  if (r.oob_.empty()) return ids;
  OobDatagram reply;
  EXPECT_TRUE(decodeOob(r.oob_[0].data(), r.oob_[0].size(), &reply));
  r.dial(reply.cookie);
  EXPECT_TRUE(r.pumpUntil([&] { return r.connected_; }, 5000));
  r.send(encodeJoinRequest(kApp, instance, lanAddress, lanPort));
  EXPECT_TRUE(r.pumpUntil([&] { return r.find(kMsgJoinAccept) != nullptr; }, 5000));
  EXPECT_TRUE(r.pumpUntil([&] { return r.find(kMsgMember) != nullptr; }, 2000));
  if (!r.find(kMsgJoinAccept) || !r.find(kMsgMember)) return ids;
  ids.node = r.find(kMsgJoinAccept)->node;
  ids.guestNode = r.find(kMsgMember)->node;
  r.send(encodeBare(kMsgJoined));
  r.send(encodeCreatePlayer(1, "rogue"));
  EXPECT_TRUE(r.pumpUntil([&] { return r.find(kMsgPlayerReady) != nullptr; }, 5000));
  if (r.find(kMsgPlayerReady)) ids.player = r.find(kMsgPlayerReady)->player;
  if (!host) return ids;
  const Message created = receive(host, 3000);
  EXPECT_EQ(created.hr, DP_OK);
  EXPECT_EQ(created.from, DPID_SYSMSG);
  return ids;
}

}  // namespace hostile

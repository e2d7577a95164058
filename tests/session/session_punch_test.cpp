// A hostile host cannot make its members flood others with punches: a session object
// joins a host made by hand, which then announces many newcomers at addresses of its
// choosing. Each address gets at most four punches, and only a few addresses get any.
// And an honest host passes a joiner's LAN address on to the next joiner.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "platform/dplay/nat/punch.h"
#include "tests/session/hostile.h"

namespace {

using namespace hostile;

constexpr WORD kFirstPort = 43620;
constexpr uint32_t kCookie = 0x5EED1234;

// A host that answers one enumeration and one join, then says what it likes.
class RogueHost {
 public:
  // ENet takes the hook as a plain function pointer, so the lambda captures nothing and finds its
  // RogueHost through current_, which pump() sets before servicing the host.
  RogueHost() {
    host_ = makeHandHost(4, INADDR_LOOPBACK, kFirstPort);
    host_->intercept = [](ENetHost* h, ENetEvent*) -> int {
      OobDatagram d;
      if (!hasOobMark(h->receivedData, h->receivedDataLength)) return 0;
      if (decodeOob(h->receivedData, h->receivedDataLength, &d) && d.kind == kOobEnumRequest) {
        const std::vector<uint8_t> reply = encodeEnumReply(
            d.nonce, current_->instance_, DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE, 0, 1,
            kCookie, "rogue");
        ENetBuffer b;
        b.data = const_cast<uint8_t*>(reply.data());
        b.dataLength = reply.size();
        // The reply goes out on ENet's own socket to the sender of the datagram ENet has just
        // read, so no connection is needed yet.
        enet_socket_send(h->socket, &h->receivedAddress, &b, 1);
      }
      // 1 tells ENet the datagram is consumed. Marked datagrams end here even when they do not
      // decode or are of another kind; 0 above leaves the rest to ENet's protocol.
      return 1;
    };
    instance_.Data1 = 0xBAD;
  }
  ~RogueHost() { enet_host_destroy(host_); }

  // Services the host for at least one round and about ms milliseconds. What send() queues leaves
  // only while this runs, and ENet hosts have no locking, so one thread at a time may be in here
  // or in send().
  void pump(int ms) {
    current_ = this;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    do {
      ENetEvent ev;
      while (enet_host_service(host_, &ev, 2) > 0) {
        if (ev.type == ENET_EVENT_TYPE_CONNECT) peer_ = ev.peer;
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
          LinkMessage m;
          if (decodeLink(ev.packet->data, ev.packet->dataLength, &m) && m.kind == kMsgJoinRequest)
            send(encodeJoinAccept(2, 1, htonl(INADDR_LOOPBACK), DPSESSION_MIGRATEHOST, 0, 3, 1,
                                  0, 0, "rogue"));
          enet_packet_destroy(ev.packet);
        }
      }
    } while (Clock::now() < until);
  }
  // A successful enet_peer_send takes over the packet; with no peer yet, or on failure, it is
  // still ours to destroy.
  void send(const std::vector<uint8_t>& b) {
    ENetPacket* p = enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE);
    if (!peer_ || enet_peer_send(peer_, kChannelReliable, p) != 0) enet_packet_destroy(p);
  }

  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  GUID instance_{};
  static inline RogueHost* current_ = nullptr;
};

// A socket on loopback that counts the punches it receives.
struct Target {
  // Port 0 in the zeroed address lets the system pick a free port, which getsockname then reads
  // back.
  Target() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  // Closes the descriptor once per object, so a Target must not be copied; the test builds its
  // vector at full size and loops by reference.
  ~Target() { close(fd); }
  // The zero timeout makes this empty the socket without ever blocking.
  void drain() {
    uint8_t buf[2048];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      OobDatagram d;
      if (n > 0 && decodeOob(buf, size_t(n), &d) && d.kind == kOobPunch) ++punches;
    }
  }
  int fd = -1;
  uint16_t port = 0;
  int punches = 0;
};

TEST(SessionPunch, AHostileHostGetsOnlyAFewPunchesSent) {
  platform::SetDirectPlayPorts(kFirstPort, 8);
  platform::SetDirectPlayBroadcastAddresses("");
  platform::SetDirectPlayHostAddress("127.0.0.1");
  RogueHost rogue;
  OwnedPlay member(makePlay());
  ASSERT_NE(member, nullptr);
  std::thread service([&] { rogue.pump(6000); });
  GUID found{};
  DPSESSIONDESC2 e = describe();
  auto onSession = [](const DPSESSIONDESC2* s, DWORD*, DWORD flags, void* c) -> BOOL {
    if (!(flags & DPESC_TIMEDOUT)) *static_cast<GUID*>(c) = s->guidInstance;
    return FALSE;
  };
  const HRESULT enumerated = member->EnumSessions(&e, 0, onSession, &found, 0);
  DPSESSIONDESC2 j = describe();
  j.guidInstance = found;
  const HRESULT joined = enumerated == DP_OK ? member->Open(&j, DPOPEN_JOIN) : enumerated;
  service.join();  // before any assertion can leave the test with the thread running
  ASSERT_EQ(enumerated, DP_OK);
  ASSERT_EQ(joined, DP_OK);

  // Twenty newcomers at once, each at an address of the host's choosing.
  std::vector<Target> targets(20);
  for (size_t i = 0; i < targets.size(); ++i)
    rogue.send(encodeNewMember(uint32_t(10 + i), uint32_t(100 + i), uint32_t(30 + i),
                               htonl(INADDR_LOOPBACK), targets[i].port));
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < until) {
    rogue.pump(20);
    for (Target& t : targets) t.drain();
  }
  int reached = 0, total = 0;
  for (const Target& t : targets) {
    EXPECT_LE(t.punches, kPunchCount);
    reached += t.punches > 0;
    total += t.punches;
  }
  EXPECT_EQ(targets[0].punches, kPunchCount) << "the first newcomer is punched towards";
  EXPECT_LE(size_t(reached), kMaxPunchTargets);
  EXPECT_LE(total, int(kMaxPunchTargets) * kPunchCount);
}

// Two joiners behind one router: the host tells the second the first one's LAN address
// as well as its public one. Without it the second dials the router's public address,
// which a router that does not loop traffic back to its own LAN never delivers.
class BehindOneRouter : public HostAndGuest {
 protected:
  BehindOneRouter() : HostAndGuest(kFirstPort) {}
};

TEST_F(BehindOneRouter, TheHostPassesTheFirstJoinersLanAddressToTheSecond) {
  const uint32_t lanAddress = htonl(0x7F000009);  // 127.0.0.9
  const uint16_t lanPort = 47999;
  Rogue first(port_), second(port_);
  const RogueIds a = joinRogue(first, instance_, host_, lanAddress, lanPort);
  ASSERT_NE(a.node, 0u);
  ASSERT_NE(joinRogue(second, instance_, host_).node, 0u);
  const LinkMessage* told = nullptr;
  for (const auto& bytes : second.messages_) {
    LinkMessage& m = second.decoded_.emplace_back();
    if (decodeLink(bytes.data(), bytes.size(), &m) && m.kind == kMsgMember && m.node == a.node)
      told = &m;
  }
  ASSERT_NE(told, nullptr) << "the second joiner was not told of the first";
  EXPECT_EQ(told->address, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(told->port, first.host_->address.port);
  EXPECT_EQ(told->lanAddress, lanAddress);
  EXPECT_EQ(told->lanPort, lanPort);
}

}  // namespace

// Floods and stalls a hostile machine of the LAN can make without being a member, each in
// the form that once starved the honest machines: enumeration requests from many source
// addresses, joiners that never say "joined", and connection requests that never finish
// from many addresses. The honest asker is still answered and joins in its usual time;
// the flood gets back no more than its own sources' budgets. And a hostile host, whose
// member list cannot make a joiner dial more than a few addresses.
#include <fcntl.h>

#include <atomic>
#include <memory>

#include "tests/session/hostile.h"

namespace {

using namespace hostile;

class Guard : public HostAndGuest {
 protected:
  Guard() : HostAndGuest(43460) {}

  // Joins the fixture's session and creates a player; seconds it took, or -1. It
  // enumerates until the session shows, a few times at most, as the join page does; with
  // `shownAfter`, for as long as that many seconds, and the seconds until it showed are
  // told there and left out of what the join took.
  double join(IDirectPlay2A* play, DPID* player, double* shownAfter = nullptr) {
    auto start = Clock::now();
    const auto searchUntil =
        start + std::chrono::duration<double>(shownAfter ? *shownAfter : 0.0);
    GUID instance{};
    bool seen = false;
    for (int i = 0; !seen && (i < 6 || Clock::now() < searchUntil); ++i)
      seen = findSession(play, &instance);
    if (!seen) return -1;
    if (shownAfter) {
      *shownAfter = std::chrono::duration<double>(Clock::now() - start).count();
      start = Clock::now();
    }
    DPSESSIONDESC2 j = describe();
    j.guidInstance = instance;
    if (play->Open(&j, DPOPEN_JOIN) != DP_OK) return -1;
    *player = create(play, "newcomer");
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
};

// Plain UDP sockets bound to loopback source addresses (all of 127.0.0.0/8 is this
// machine's), sending enumeration requests round the sources at a steady rate and
// counting the answers that come back.
class EnumFlood {
 public:
  EnumFlood(const std::vector<uint32_t>& sources, uint16_t port, int perSecond)
      : port_(port), perSecond_(perSecond) {
    for (uint32_t s : sources) {
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(s);
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) close(fd);
        continue;
      }
      fcntl(fd, F_SETFL, O_NONBLOCK);
      fds_.push_back(fd);
    }
  }
  ~EnumFlood() {
    stop();
    for (int fd : fds_) close(fd);
  }
  size_t sources() const { return fds_.size(); }
  void start() {
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  size_t sent() const { return sent_; }
  size_t answered() const { return answered_; }
  size_t largestAnswer() const { return largest_; }
  size_t requestSize() const { return encodeEnumRequest(kApp, 1).size(); }

 private:
  void run() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port_);
    const auto begin = Clock::now();
    size_t next = 0;
    uint64_t nonce = 1;
    while (running_) {
      const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
      for (; sent_ < size_t(elapsed * perSecond_); ++sent_, ++next) {
        const std::vector<uint8_t> r = encodeEnumRequest(kApp, ++nonce);
        sendto(fds_[next % fds_.size()], r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
      }
      uint8_t buf[2048];
      for (int fd : fds_)
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) {
          ++answered_;
          if (size_t(n) > largest_) largest_ = size_t(n);
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::vector<int> fds_;
  uint16_t port_;
  int perSecond_;
  std::thread thread_;
  std::atomic<bool> running_{true};
  std::atomic<size_t> sent_{0}, answered_{0}, largest_{0};
};

TEST_F(Guard, PlayerCapsTellWhichPlayersAreTheHosts) {
  // What the game's receive pass asks before it takes the field from a sender.
  struct Case {
    IDirectPlay2A* play;
    DPID player;
    DWORD flags;
  };
  const Case cases[] = {
      {host_, hostPlayer_, DPCAPS_ISHOST | DPPLAYERCAPS_LOCAL},
      {host_, guestPlayer_, 0},
      {guest_, hostPlayer_, DPCAPS_ISHOST},
      {guest_, guestPlayer_, DPPLAYERCAPS_LOCAL},
  };
  for (const Case& c : cases) {
    DPCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(c.play->GetPlayerCaps(c.player, &caps, 0), DP_OK);
    EXPECT_EQ(caps.dwFlags, c.flags) << (c.play == host_ ? "host" : "guest") << " " << c.player;
  }
  DPCAPS caps{};
  caps.dwSize = sizeof caps;
  EXPECT_EQ(guest_->GetPlayerCaps(0xABCDEF, &caps, 0), DPERR_INVALIDPLAYER);
  caps.dwSize = 4;
  EXPECT_EQ(guest_->GetPlayerCaps(hostPlayer_, &caps, 0), DPERR_INVALIDPARAMS);
}

TEST_F(Guard, AnHonestAskerIsAnsweredDuringAnEnumerationFlood) {
  // 2,500 spoofed requests a second, about what took nearly every answer once. The
  // honest asker is at 127.0.0.1, in none of the flood's /24s but the last three's: a
  // source over its own budget must leave its neighbours' /24 budget alone, and an asker
  // that has shown it receives (it sends back its cookie) has a budget of its own that a
  // flood from its /24, or from its own address, cannot spend.
  struct Case {
    const char* name;
    std::vector<uint32_t> sources;
    int perSecond;
    double maxAnswersPerSecond;  // what the flood's sources may get back, at most
  };
  std::vector<uint32_t> spread, subnet, single = {0x7F000801}, neighbours;
  for (uint32_t i = 0; i < 200; ++i) spread.push_back(0x7F010001 + (i << 8));  // 200 /24s
  for (uint32_t i = 0; i < 200; ++i) subnet.push_back(0x7F000901 + i);         // one /24
  for (uint32_t i = 0; i < 200; ++i) neighbours.push_back(0x7F000002 + i);     // the asker's
  const Case cases[] = {
      {"200 addresses in 200 /24s", spread, 2500, 2500},
      {"200 addresses in one /24", subnet, 2500, 100},
      {"one address", single, 2500, 30},
      {"one address in the asker's /24", {0x7F00004D}, 2500, 30},
      {"300 a second from the asker's /24", neighbours, 300, 100},
      {"300 a second from the asker's own address", {0x7F000001}, 300, 30},
  };
  OwnedPlay asker(makePlay());
  for (const Case& c : cases) {
    EnumFlood flood(c.sources, port_, c.perSecond);
    ASSERT_EQ(flood.sources(), c.sources.size()) << c.name << ": could not bind the sources";
    flood.start();
    // The flood is on, and has had time to spend the bursts of the budgets it can.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const auto start = Clock::now();
    int found = 0, asked = 0;
    // Enumerations one after another for two seconds of flood.
    for (; asked < 5 || Clock::now() < start + std::chrono::seconds(2); ++asked)
      found += findSession(asker.get()) ? 1 : 0;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() + 1.2;
    flood.stop();
    std::printf("%s: %zu requests, %zu answered; the honest asker found the session %d of %d\n",
                c.name, flood.sent(), flood.answered(), found, asked);
    EXPECT_EQ(found, asked) << c.name;
    EXPECT_GT(flood.sent(), size_t(c.perSecond * 2)) << c.name << ": too little flood to tell";
    // The bursts of the budgets come on top of their rates.
    EXPECT_LE(double(flood.answered()), c.maxAnswersPerSecond * seconds + 200) << c.name;
    EXPECT_LE(flood.largestAnswer(), flood.requestSize()) << c.name;
  }
  asker.reset();
  // Joins during the floods: each newcomer's cookie comes from a fresh answer. A newcomer
  // that has not shown it receives yet asks from the shared budgets of its address and
  // /24: during a flood that spends them it gets about one answer of every ten it asks
  // for, so it searches as the join page does, each second, until the session shows. From
  // that answer on it has shown it receives, and the join takes its usual time.
  struct JoinCase {
    const Case& flood;
    double shownWithin;  // seconds of searching until the session shows, at most
  };
  int players = 2;
  std::vector<OwnedPlay> joined;
  for (const JoinCase& c : {JoinCase{cases[0], 6}, JoinCase{cases[4], 30}, JoinCase{cases[5], 30}}) {
    EnumFlood flood(c.flood.sources, port_, c.flood.perSecond);
    flood.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    OwnedPlay newcomer(makePlay());
    DPID np = 0;
    double shown = c.shownWithin;
    const double took = join(newcomer.get(), &np, &shown);
    flood.stop();
    std::printf("newcomer saw the session after %.2f s and joined in %.2f s during %s\n", shown,
                took, c.flood.name);
    EXPECT_GE(took, 0.0) << c.flood.name;
    EXPECT_LE(shown, c.shownWithin) << c.flood.name;
    EXPECT_LE(took, 4.0) << c.flood.name;
    EXPECT_NE(np, 0u) << c.flood.name;
    ASSERT_EQ(receive(host_, 3000).hr, DP_OK) << c.flood.name;  // the newcomer's creation
    expectSessionGoesOn(c.flood.name, ++players);
    joined.push_back(std::move(newcomer));
  }
}

// A joiner by hand from `address` that sends its join request and never says "joined".
std::unique_ptr<Rogue> stallingJoiner(uint16_t port, uint32_t address, const GUID& instance) {
  auto r = std::make_unique<Rogue>(port, address);
  r->sendRaw(encodeEnumRequest(kApp, 10));
  if (!r->pumpUntil([&] { return !r->oob_.empty(); }, 3000)) return nullptr;
  OobDatagram reply;
  if (!decodeOob(r->oob_[0].data(), r->oob_[0].size(), &reply)) return nullptr;
  r->dial(reply.cookie);
  if (!r->pumpUntil([&] { return r->connected_; }, 3000)) return nullptr;
  r->send(encodeJoinRequest(kApp, instance));
  return r;
}

// Five joiners from one other address, friends behind one router, that are let in and
// never say "joined", and keep their links alive: those waiting for their turn are not
// half-open, so the fifth still gets in line. A newcomer joins in its usual time all the same.
TEST_F(Guard, JoinersThatNeverSayJoinedCannotStallANewcomer) {
  std::vector<std::unique_ptr<Rogue>> stallers;
  for (int i = 0; i < 5; ++i) {
    stallers.push_back(stallingJoiner(port_, 0x7F000A01, instance_));
    ASSERT_NE(stallers.back(), nullptr) << "staller " << i << " was refused";
  }
  std::atomic<bool> stop{false};
  std::thread alive([&] {
    while (!stop)
      for (auto& r : stallers) r->pump(5);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first is let in
  OwnedPlay newcomer(makePlay());
  DPID np = 0;
  const double took = join(newcomer.get(), &np);
  stop = true;
  alive.join();
  std::printf("newcomer joined in %.2f s behind five stalled joiners\n", took);
  EXPECT_NE(stallers[0]->find(kMsgJoinAccept), nullptr) << "the first staller was never let in";
  EXPECT_GE(took, 0.0);
  EXPECT_LE(took, 4.0);
  EXPECT_NE(np, 0u);
  ASSERT_EQ(receive(host_, 3000).hr, DP_OK);  // the newcomer's creation
  expectSessionGoesOn("the stalled joiners", 3);
}

// A joiner that never says "joined" has its turn cut short while two newcomers wait: its
// loss lets exactly one of them in, and the other waits for that one's "joined", rather than
// dialling a machine that is still joining and cannot answer yet.
TEST_F(Guard, ACutShortTurnLetsInOneNextJoiner) {
  std::unique_ptr<Rogue> staller = stallingJoiner(port_, 0x7F000A02, instance_);
  ASSERT_NE(staller, nullptr);
  ASSERT_TRUE(staller->pumpUntil([&] { return staller->find(kMsgJoinAccept) != nullptr; }, 3000));
  std::atomic<bool> stop{false};
  std::thread alive([&] {
    while (!stop) staller->pump(5);
  });
  OwnedPlay newcomers[2] = {OwnedPlay(makePlay()), OwnedPlay(makePlay())};
  DPID players[2] = {0, 0};
  double took[2] = {-1, -1};
  std::thread second([&] { took[1] = join(newcomers[1].get(), &players[1]); });
  took[0] = join(newcomers[0].get(), &players[0]);
  second.join();
  stop = true;
  alive.join();
  std::printf("newcomers joined in %.2f and %.2f s behind a cut-short turn\n", took[0], took[1]);
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(took[i], 0.0) << "newcomer " << i;
    EXPECT_LE(took[i], 5.0) << "newcomer " << i;
    EXPECT_NE(players[i], 0u) << "newcomer " << i;
  }
  for (int i = 0; i < 2; ++i) ASSERT_EQ(receive(host_, 3000).hr, DP_OK);  // their creations
  expectSessionGoesOn("a cut-short turn", 4);
}

// Thirty other addresses, each with the cookie it was given, open three connections
// every 0.3 s and never finish them: more than ENet has peer slots. A newcomer still
// joins in its usual time.
TEST_F(Guard, ASpreadConnectionBurstLeavesRoomForANewcomer) {
  std::vector<std::unique_ptr<Stranger>> sources;
  for (uint32_t k = 0; k < 30; ++k) {
    sources.push_back(std::make_unique<Stranger>(0x7F0B0001 + (k << 8)));  // 127.11.k.1
    sources.back()->send(port_, encodeEnumRequest(kApp, 100 + k));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<uint32_t> cookies;
  for (auto& s : sources) {
    s->collect(20);
    OobDatagram reply;
    ASSERT_FALSE(s->datagrams_.empty());
    ASSERT_TRUE(decodeOob(s->datagrams_.back().data(), s->datagrams_.back().size(), &reply));
    cookies.push_back(reply.cookie);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread burst([&] {
    for (uint8_t round = 0; !stop; ++round) {
      for (size_t k = 0; k < sources.size(); ++k)
        for (uint8_t i = 0; i < 3; ++i) {
          std::vector<uint8_t> c = forgedConnect(cookies[k]);
          c[48] = round;  // connect id: a new connection each time
          c[49] = i;
          c[50] = uint8_t(k);
          retag(c);
          sources[k]->send(port_, c);
        }
      ++rounds;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  while (rounds < 4) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  OwnedPlay newcomer(makePlay());
  DPID np = 0;
  const double took = join(newcomer.get(), &np);
  stop = true;
  burst.join();
  std::printf("newcomer joined in %.2f s during a burst from %zu addresses\n", took,
              sources.size());
  EXPECT_GE(took, 0.0);
  EXPECT_LE(took, 4.0);
  EXPECT_NE(np, 0u);
  ASSERT_EQ(receive(host_, 3000).hr, DP_OK);  // the newcomer's creation
  expectSessionGoesOn("the spread connection burst", 3);
}

// A hostile host on loopback, by hand through ENet and the wire format: it answers
// enumeration and lets a joiner in with a member list of its choosing, every member an
// address where nothing answers. Each such address is a socket here that counts what
// arrives.
class ListingHost {
 public:
  ListingHost(uint16_t port, uint32_t maxPlayers,
              std::vector<std::pair<uint32_t, uint16_t>> members)
      : maxPlayers_(maxPlayers), members_(std::move(members)) {
    host_ = makeHandHost(4, INADDR_LOOPBACK, port);
    host_->intercept = [](ENetHost* h, ENetEvent*) -> int {
      if (!hasOobMark(h->receivedData, h->receivedDataLength)) return 0;
      OobDatagram d;
      if (decodeOob(h->receivedData, h->receivedDataLength, &d) && d.kind == kOobEnumRequest) {
        const std::vector<uint8_t> r = encodeEnumReply(d.nonce, current_->instance_, 0,
                                                       current_->maxPlayers_, 1, 4242, "evil");
        sendDatagram(h, h->receivedAddress, r);
      }
      return 1;
    };
    instance_.Data1 = 0xE7E7;
  }
  ~ListingHost() {
    stop();
    enet_host_destroy(host_);
  }
  void start() {
    thread_ = std::thread([this] {
      current_ = this;
      while (!stopping_) {
        ENetEvent ev;
        while (enet_host_service(host_, &ev, 2) > 0) {
          if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
          LinkMessage m;
          if (decodeLink(ev.packet->data, ev.packet->dataLength, &m) && m.kind == kMsgJoinRequest)
            answer(ev.peer);
          enet_packet_destroy(ev.packet);
        }
      }
    });
  }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void send(ENetPeer* peer, const std::vector<uint8_t>& b) { queueReliable(peer, b); }
  void answer(ENetPeer* peer) {
    send(peer,
         encodeJoinAccept(2, 1, 0, 0, maxPlayers_, 100, 100, uint16_t(members_.size()), 0, "evil"));
    for (size_t i = 0; i < members_.size(); ++i)
      send(peer, encodeMember(uint32_t(10 + i), htonl(members_[i].first), members_[i].second,
                              uint32_t(77 + i)));
  }
  ENetHost* host_ = nullptr;
  GUID instance_{};
  uint32_t maxPlayers_;
  std::vector<std::pair<uint32_t, uint16_t>> members_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  static inline ListingHost* current_ = nullptr;
};

// A joiner dials no more members than the session's cap allows, only unicast ones, each
// with a few connection requests: the listed addresses get nothing, or a few datagrams.
// Members within the cap that never answer do not fail the join.
TEST(HostileHost, AJoinerDialsOnlyWhatTheSessionCapAllows) {
  platform::SetDirectPlayPorts(43480, 8);
  platform::SetDirectPlayBroadcastAddresses("");
  platform::SetDirectPlayHostAddress("127.0.0.1");
  struct Case {
    const char* name;
    uint32_t maxPlayers;
    size_t members;
    bool dialled;  // within the cap: dialled, a few times each
  } cases[] = {
      {"70 members of a session without a maximum", 0, 70, false},
      {"6 members of a session of 4 players", 4, 6, false},
      {"2 members of a session of 4 players", 4, 2, true},
  };
  for (const Case& c : cases) {
    std::vector<int> targets;
    std::vector<std::pair<uint32_t, uint16_t>> listed;
    for (size_t i = 0; i < c.members; ++i) {
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      fcntl(fd, F_SETFL, O_NONBLOCK);
      targets.push_back(fd);
      listed.push_back({INADDR_LOOPBACK, ntohs(a.sin_port)});
    }
    ListingHost evil(43480, c.maxPlayers, listed);
    evil.start();
    OwnedPlay joiner(makePlay());
    struct Found {
      GUID instance{};
      bool seen = false;
    } found;
    DPSESSIONDESC2 e = describe();
    auto onSession = [](const DPSESSIONDESC2* s, DWORD*, DWORD flags, void* f) -> BOOL {
      if (flags & DPESC_TIMEDOUT) return FALSE;
      static_cast<Found*>(f)->instance = s->guidInstance;
      static_cast<Found*>(f)->seen = true;
      return FALSE;
    };
    ASSERT_EQ(joiner->EnumSessions(&e, 0, onSession, &found, 0), DP_OK) << c.name;
    ASSERT_TRUE(found.seen) << c.name;
    DPSESSIONDESC2 j = describe();
    j.guidInstance = found.instance;
    // Over the cap the join fails; within it, members nobody answers for are left to a relay.
    const HRESULT opened = joiner->Open(&j, DPOPEN_JOIN);
    if (c.dialled)
      EXPECT_EQ(opened, DP_OK) << c.name << ": the join goes on without the unreached members";
    else
      EXPECT_NE(opened, DP_OK) << c.name;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // anything late lands
    size_t reached = 0, most = 0;
    for (int fd : targets) {
      size_t got = 0;
      uint8_t buf[2048];
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      // Only what the joiner sent counts: it binds one of the session ports above the host's.
      while (recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen) > 0) {
        const uint16_t port = ntohs(from.sin_port);
        if (port > 43480 && port < 43488) ++got;
        fromLen = sizeof from;
      }
      reached += got ? 1 : 0;
      most = std::max(most, got);
      close(fd);
    }
    std::printf("%s: %zu of %zu addresses dialled, %zu datagrams at most to one\n", c.name, reached,
                c.members, most);
    if (c.dialled) {
      EXPECT_EQ(reached, c.members) << c.name;
      EXPECT_LE(most, 6u) << c.name;
    } else {
      EXPECT_EQ(reached, 0u) << c.name;
    }
    joiner.reset();
    evil.stop();
  }
}

}  // namespace

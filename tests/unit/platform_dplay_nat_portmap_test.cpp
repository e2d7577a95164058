// The router port-mapping client against a NAT-PMP router of our own on a loopback
// address: what it believes of the router's answers, and that the mapping goes when the
// session ends. Nothing leaves loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay/nat/portmap.h"
#include "platform/dplay/nat/remembered.h"

namespace {

using dplay::PortMapper;
using dplay::RouterMapping;

uint32_t ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

// A NAT-PMP router answering on 127.88.x.y:5351 as configured; records the requests.
class FakeRouter {
 public:
  struct Answer {
    const char* publicAddress = "203.0.113.1";
    int mappedPort = -1;  // -1: the port asked for
    uint32_t lifetime = 3600;
    uint16_t result = 0;  // of the mapping request
    // A LAN device's forged answer after each mapping answer: from the gateway's own
    // address and port, or from another port of it.
    const char* forged = nullptr;
    bool forgedFromOtherPort = false;
  };
  explicit FakeRouter(Answer answer) : answer_(answer) {
    std::random_device rd;
    for (int tries = 0; tries < 20 && fd_ < 0; ++tries) {
      char text[32];
      snprintf(text, sizeof text, "127.88.%u.%u", rd() % 250 + 1, rd() % 250 + 1);
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(5351);
      a.sin_addr.s_addr = ip(text);
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        fd_ = fd;
        address_ = a.sin_addr.s_addr;
      } else {
        close(fd);
      }
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeRouter() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  uint32_t address() const { return address_; }
  // Lifetimes of the UDP mapping requests received, in order (0 removes).
  std::vector<uint32_t> mappingLifetimes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lifetimes_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t in[16];
      sockaddr_in from{};
      socklen_t fromSize = sizeof from;
      const ssize_t n = recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from),
                                 &fromSize);
      if (n < 2 || in[0] != 0) continue;
      uint8_t out[16] = {0, uint8_t(128 + in[1])};
      size_t size = 0;
      if (in[1] == 0 && n == 2) {
        const uint32_t a = ip(answer_.publicAddress);
        memcpy(out + 8, &a, 4);
        size = 12;
      } else if (in[1] == 1 && n == 12) {
        uint32_t lifetime;
        memcpy(&lifetime, in + 8, 4);
        lifetime = ntohl(lifetime);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          lifetimes_.push_back(lifetime);
        }
        out[2] = uint8_t(answer_.result >> 8);  // a refusal refuses the mapping
        out[3] = uint8_t(answer_.result);
        memcpy(out + 8, in + 4, 2);  // the private port
        if (answer_.mappedPort >= 0) {
          out[10] = uint8_t(answer_.mappedPort >> 8);
          out[11] = uint8_t(answer_.mappedPort);
        } else {
          memcpy(out + 10, in + 4, 2);
        }
        const uint32_t granted = htonl(lifetime ? answer_.lifetime : 0);
        memcpy(out + 12, &granted, 4);
        size = 16;
      } else {
        continue;
      }
      sendto(fd_, out, size, 0, reinterpret_cast<sockaddr*>(&from), fromSize);
      if (answer_.forged && size == 16) forge(out, from);
    }
  }

  // The same answer with another public port, 4444.
  void forge(uint8_t* out, const sockaddr_in& to) {
    out[10] = 4444 >> 8;
    out[11] = 4444 & 0xFF;
    int fd = fd_;
    if (answer_.forgedFromOtherPort) {
      fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = address_;
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    sendto(fd, out, 16, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (fd != fd_) close(fd);
  }

  Answer answer_;
  int fd_ = -1;
  uint32_t address_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<uint32_t> lifetimes_;
  std::thread thread_;
};

// Runs one mapping of `port` through NAT-PMP at `gateway` until the mapper has told.
PortMapper::Outcome mapOnce(PortMapper& mapper, uint32_t gateway, uint16_t port,
                            PortMapper::Options options = {}) {
  std::mutex m;
  std::condition_variable cv;
  bool told = false;
  PortMapper::Outcome outcome;
  PortMapper::Protocols protocols;
  protocols.push_back(dplay::MakeNatPmpProtocol(gateway));
  mapper.start(port, std::move(protocols), [&](const PortMapper::Outcome& o) {
    std::lock_guard<std::mutex> lock(m);
    outcome = o;
    told = true;
    cv.notify_all();
  }, std::move(options));
  std::unique_lock<std::mutex> lock(m);
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return told; }));
  return outcome;
}

TEST(PlatformDplayPortMap, RouterAnswersAreBelievedOnlyWhenSound) {
  struct Case {
    const char* what;
    FakeRouter::Answer answer;
    bool mapped;
    uint16_t publicPort;
  };
  const Case cases[] = {
      {"a plain mapping", {}, true, 47624},
      {"a private public side, behind a carrier's NAT", {"100.64.3.4"}, true, 47624},
      {"another public port", {"203.0.113.1", 50000}, true, 50000},
      {"public address 0.0.0.0", {"0.0.0.0"}, false, 0},
      {"a multicast public address", {"224.0.0.1"}, false, 0},
      {"the limited broadcast", {"255.255.255.255"}, false, 0},
      {"a loopback public address", {"127.0.0.1"}, false, 0},
      {"a link-local public address", {"169.254.1.1"}, false, 0},
      {"public port 0", {"203.0.113.1", 0}, false, 0},
      {"a lease of 0", {"203.0.113.1", -1, 0}, false, 0},
      {"a lease of 30 s", {"203.0.113.1", -1, 30}, false, 0},
      {"a refusal", {"203.0.113.1", -1, 3600, 2}, false, 0},
      // A LAN device forging the gateway's answers makes the two disagree: neither counts.
      {"a forged second answer", {"203.0.113.1", -1, 3600, 0, "x"}, false, 0},
      {"a forged answer from another port", {"203.0.113.1", -1, 3600, 0, "x", true}, true, 47624},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRouter router(c.answer);
    ASSERT_NE(router.address(), 0u);
    PortMapper mapper;
    const PortMapper::Outcome o = mapOnce(mapper, router.address(), 47624);
    EXPECT_EQ(o.mapped, c.mapped);
    if (c.mapped) {
      EXPECT_EQ(o.mapping.publicAddress, ip(c.answer.publicAddress));
      EXPECT_EQ(o.mapping.publicPort, c.publicPort);
    }
    mapper.stop();
    // A mapping made, or one granted and not believed, is taken back.
    const std::vector<uint32_t> asked = router.mappingLifetimes();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), PortMapper::kLeaseSeconds);
    const bool granted = c.answer.result == 0 && c.answer.lifetime != 0 &&
                         c.answer.mappedPort != 0 && ip(c.answer.publicAddress) != 0;
    if (c.mapped || granted) {
      ASSERT_EQ(asked.size(), 2u);
      EXPECT_EQ(asked.back(), 0u);
    }
  }
}

TEST(PlatformDplayPortMap, NoRouterIsToldInBoundedTime) {
  PortMapper mapper;
  const auto start = std::chrono::steady_clock::now();
  // Nothing listens at this loopback address.
  const PortMapper::Outcome o = mapOnce(mapper, ip("127.88.251.251"), 47624);
  EXPECT_FALSE(o.mapped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  mapper.stop();
}

// A protocol that answers as scripted, one answer a call (the last one repeats), and
// logs what it was asked; `busyMs` makes each call take that long whatever its bound says.
class ScriptedProtocol final : public dplay::RouterProtocol {
 public:
  struct Answer {
    bool ok;
    RouterMapping mapping;
  };
  ScriptedProtocol(const char* name, std::vector<Answer> answers, std::vector<std::string>* log,
                   std::mutex* logMutex = nullptr, int busyMs = 0)
      : name_(name), answers_(std::move(answers)), log_(log), logMutex_(logMutex), busyMs_(busyMs) {}
  const char* name() const override { return name_; }
  bool map(uint16_t port, uint32_t, const dplay::Bound&, RouterMapping* out) override {
    say("map " + std::to_string(port));
    if (busyMs_) std::this_thread::sleep_for(std::chrono::milliseconds(busyMs_));
    const Answer a = answers_[std::min(calls_++, answers_.size() - 1)];
    if (a.ok) *out = a.mapping;
    return a.ok;
  }
  void unmap(uint16_t port, const dplay::Bound&) override { say("unmap " + std::to_string(port)); }
  void forget() override { say("forget"); }

 private:
  void say(const std::string& what) {
    std::unique_lock<std::mutex> lock;
    if (logMutex_) lock = std::unique_lock<std::mutex>(*logMutex_);
    log_->push_back(std::string(name_) + " " + what);
  }
  const char* name_;
  std::vector<Answer> answers_;
  size_t calls_ = 0;
  std::vector<std::string>* log_;
  std::mutex* logMutex_;
  int busyMs_;
};

// Waits until the mapper has told; the outcome.
struct Teller {
  std::mutex m;
  std::condition_variable cv;
  bool told = false;
  PortMapper::Outcome outcome;
  std::function<void(const PortMapper::Outcome&)> callback() {
    return [this](const PortMapper::Outcome& o) {
      std::lock_guard<std::mutex> lock(m);
      outcome = o;
      told = true;
      cv.notify_all();
    };
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return told; });
  }
};

TEST(PlatformDplayPortMap, TriesEachProtocolUntilOneMapsAndRemovesItAtTheEnd) {
  std::vector<std::string> log;
  RouterMapping good{ip("198.51.100.7"), 47625, 3600, 0};
  PortMapper::Protocols protocols;
  protocols.push_back(std::make_unique<ScriptedProtocol>(
      "UPnP", std::vector<ScriptedProtocol::Answer>{{false, good}}, &log));
  protocols.push_back(std::make_unique<ScriptedProtocol>(
      "NAT-PMP", std::vector<ScriptedProtocol::Answer>{{true, good}}, &log));
  Teller teller;
  PortMapper mapper;
  mapper.start(47625, std::move(protocols), teller.callback());
  ASSERT_TRUE(teller.wait());
  mapper.stop();
  EXPECT_TRUE(teller.outcome.mapped);
  EXPECT_STREQ(teller.outcome.protocol, "NAT-PMP");
  EXPECT_EQ(log, (std::vector<std::string>{"UPnP map 47625", "NAT-PMP map 47625",
                                           "NAT-PMP unmap 47625"}));
}

// A clock the test moves; it shows when the mapper waits, and for what time.
class FakeClock final : public dplay::MapperClock {
 public:
  uint64_t nowMs() override { return now_; }
  void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                 uint64_t dueMs) override {
    due_ = dueMs;
    wake.wait_for(lock, std::chrono::milliseconds(1));
  }
  // Waits until the mapper waits for a time still to come; that time, or 0 after 10 s.
  // The mapper may report its last wait once more after the test has taken it, between
  // reading the clock and the clock being moved on to that time: such a report is passed.
  uint64_t awaitDue() {
    for (int i = 0; i < 10000; ++i) {
      const uint64_t due = due_.exchange(0);
      if (due > now_) return due;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }
  void set(uint64_t ms) { now_ = ms; }

 private:
  std::atomic<uint64_t> now_{1000000}, due_{0};
};

TEST(PlatformDplayPortMap, RenewsAtHalfTheGrantedLeaseAndSoonAfterAFailure) {
  // Each case: the leases UPnP grants at each call (0: refuses, -1: kept until removed),
  // whether NAT-PMP grants 1200 s, the waits of the mapper's schedule in seconds, and the
  // calls made. A failed renewal forgets the router and looks for it again at once, UPnP
  // first; when nothing answers, again after 30 s, 60 s, ...
  struct Case {
    const char* what;
    std::vector<int> upnpLeases;
    bool natPmp;
    std::vector<uint64_t> waits;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"an hour's lease", {3600}, true, {1800, 1800}, {"UPnP map", "UPnP map", "UPnP map"}},
      {"the router grants ten minutes", {600}, true, {300, 300},
       {"UPnP map", "UPnP map", "UPnP map"}},
      {"a lease kept until removed is asked again hourly", {-1}, true, {1800},
       {"UPnP map", "UPnP map"}},
      {"a failed renewal falls back to NAT-PMP", {3600, 0}, true, {1800, 600},
       {"UPnP map", "UPnP map", "UPnP forget", "UPnP map", "NAT-PMP map", "NAT-PMP map"}},
      {"nothing answers a renewal", {3600, 0}, false, {1800, 30, 60},
       {"UPnP map", "UPnP map", "UPnP forget", "UPnP map", "NAT-PMP map", "UPnP map",
        "NAT-PMP map", "UPnP map", "NAT-PMP map"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> log;
    std::mutex logMutex;
    std::vector<ScriptedProtocol::Answer> upnp;
    for (const int lease : c.upnpLeases)
      upnp.push_back({lease != 0, {ip("198.51.100.7"), 47626, uint32_t(lease < 0 ? 0 : lease), 0}});
    PortMapper::Protocols protocols;
    protocols.push_back(std::make_unique<ScriptedProtocol>("UPnP", upnp, &log, &logMutex));
    protocols.push_back(std::make_unique<ScriptedProtocol>(
        "NAT-PMP",
        std::vector<ScriptedProtocol::Answer>{{c.natPmp, {ip("198.51.100.7"), 47626, 1200, 0}}},
        &log, &logMutex));
    auto clock = std::make_shared<FakeClock>();
    PortMapper::Options options;
    options.clock = clock;
    Teller teller;
    PortMapper mapper;
    mapper.start(47626, std::move(protocols), teller.callback(), options);
    ASSERT_TRUE(teller.wait());
    uint64_t now = clock->nowMs();
    for (const uint64_t wait : c.waits) {
      const uint64_t due = clock->awaitDue();
      ASSERT_EQ(due, now + wait * 1000);
      now = due;
      clock->set(now);
    }
    clock->awaitDue();  // the calls of the last wait's end are made
    mapper.stop();
    std::lock_guard<std::mutex> lock(logMutex);
    std::vector<std::string> asked;
    for (const std::string& line : log)
      if (line.find("unmap") == std::string::npos) asked.push_back(line.substr(0, line.rfind(" 47626")));
    EXPECT_EQ(asked, c.log);
  }
}

TEST(PlatformDplayPortMap, StopDoesNotWaitForABusyRouter) {
  std::vector<std::string> log;
  std::mutex logMutex;
  PortMapper::Protocols protocols;
  // A router exchange that ignores its deadline, as a library call might.
  protocols.push_back(std::make_unique<ScriptedProtocol>(
      "UPnP", std::vector<ScriptedProtocol::Answer>{{false, {}}}, &log, &logMutex, 3000));
  PortMapper mapper;
  mapper.start(47627, std::move(protocols), nullptr);
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard<std::mutex> lock(logMutex);
      if (!log.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto start = std::chrono::steady_clock::now();
  mapper.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(PortMapper::kStopMs + 150));
}

// A STUN server on a loopback address that says every asker is at `seen`.
class FakeStun {
 public:
  explicit FakeStun(const char* seen) : seen_(ip(seen)) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ip("127.0.0.1");
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
    server_ = {a.sin_addr.s_addr, ntohs(a.sin_port)};
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeStun() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  dplay::StunServer server() const { return server_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t in[64];
      sockaddr_in from{};
      socklen_t size = sizeof from;
      if (recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &size) != 20) continue;
      uint8_t out[32] = {0x01, 0x01, 0, 12};
      memcpy(out + 4, in + 4, 16);  // the cookie and the transaction
      const uint8_t attribute[4] = {0x00, 0x20, 0, 8};
      memcpy(out + 20, attribute, 4);
      out[25] = 1;
      const uint32_t x = seen_ ^ htonl(0x2112A442);
      memcpy(out + 28, &x, 4);
      sendto(fd_, out, sizeof out, 0, reinterpret_cast<sockaddr*>(&from), size);
    }
  }
  uint32_t seen_;
  int fd_;
  dplay::StunServer server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(PlatformDplayPortMap, TheRoutersAddressIsBelievedOnlyWhereStunSeesThisMachine) {
  struct Case {
    const char* what;
    const char* seen;
    bool mapped;
    std::vector<std::string> log;
  };
  // UPnP (a LAN device posing as the router) claims 198.51.100.66; NAT-PMP says 203.0.113.9.
  const Case cases[] = {
      {"both claims checked: UPnP's is false", "203.0.113.9", true,
       {"UPnP map 47628", "UPnP unmap 47628", "NAT-PMP map 47628", "NAT-PMP unmap 47628"}},
      {"neither is where the internet sees this machine", "192.0.2.5", false,
       {"UPnP map 47628", "UPnP unmap 47628", "NAT-PMP map 47628", "NAT-PMP unmap 47628"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeStun stun(c.seen);
    std::vector<std::string> log;
    PortMapper::Protocols protocols;
    protocols.push_back(std::make_unique<ScriptedProtocol>(
        "UPnP", std::vector<ScriptedProtocol::Answer>{{true, {ip("198.51.100.66"), 47628, 3600, 0}}},
        &log));
    protocols.push_back(std::make_unique<ScriptedProtocol>(
        "NAT-PMP", std::vector<ScriptedProtocol::Answer>{{true, {ip("203.0.113.9"), 47628, 3600, 0}}},
        &log));
    PortMapper::Options options;
    options.stun = stun.server();
    Teller teller;
    PortMapper mapper;
    mapper.start(47628, std::move(protocols), teller.callback(), options);
    ASSERT_TRUE(teller.wait());
    mapper.stop();
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(teller.outcome.mapped, c.mapped);
    EXPECT_EQ(teller.outcome.disputed, !c.mapped);
    EXPECT_EQ(teller.outcome.seenAddress, ip(c.seen));
    if (!c.mapped) {
      EXPECT_EQ(dplay::PortMappingNotice(teller.outcome, 47628, 47624, 16),
                "Quarbo: the router (NAT-PMP) says friends reach 203.0.113.9, but the internet "
                "sees this machine at 192.0.2.5; to play with friends over the internet, forward "
                "UDP port 47628 to this machine by hand");
    }
  }
}

// Mappings an earlier run left: each is removed at the start when no socket here holds
// its port, or it is this session's port; one whose port another program holds is kept.
TEST(PlatformDplayPortMap, RemovesMappingsAnEarlierRunLeft) {
  char dir[] = "/tmp/quarbo-mappings-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/quarbo/mappings";
  const int held = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t size = sizeof a;
  getsockname(held, reinterpret_cast<sockaddr*>(&a), &size);
  const uint16_t heldPort = ntohs(a.sin_port);
  // An unused port: one just held and let go.
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in b{};
  b.sin_family = AF_INET;
  bind(probe, reinterpret_cast<sockaddr*>(&b), sizeof b);
  size = sizeof b;
  getsockname(probe, reinterpret_cast<sockaddr*>(&b), &size);
  const uint16_t freePort = ntohs(b.sin_port);
  close(probe);
  ASSERT_TRUE(dplay::WriteRememberedMappings(
      path, {{"UPnP", freePort}, {"NAT-PMP", heldPort}, {"NAT-PMP", 47629}}));
  std::vector<std::string> log;
  PortMapper::Protocols protocols;
  protocols.push_back(std::make_unique<ScriptedProtocol>(
      "UPnP", std::vector<ScriptedProtocol::Answer>{{true, {ip("203.0.113.9"), 47629, 3600, 0}}},
      &log));
  protocols.push_back(std::make_unique<ScriptedProtocol>(
      "NAT-PMP", std::vector<ScriptedProtocol::Answer>{{false, {}}}, &log));
  PortMapper::Options options;
  options.remembered = path;
  Teller teller;
  PortMapper mapper;
  mapper.start(47629, std::move(protocols), teller.callback(), options);
  ASSERT_TRUE(teller.wait());
  const std::vector<std::string> removed{"UPnP unmap " + std::to_string(freePort),
                                         "NAT-PMP unmap 47629", "UPnP map 47629"};
  EXPECT_EQ(log, removed);
  // While mapped, the file names the mapping made; afterwards only the other program's.
  const std::vector<dplay::RememberedMapping> during = dplay::ReadRememberedMappings(path);
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[1].protocol, "UPnP");
  EXPECT_EQ(during[1].port, 47629);
  mapper.stop();
  const std::vector<dplay::RememberedMapping> after = dplay::ReadRememberedMappings(path);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].port, heldPort);
  close(held);
  std::remove(path.c_str());
  rmdir((std::string(dir) + "/quarbo").c_str());
  rmdir(dir);
}

TEST(PlatformDplayPortMap, NoticeSaysWhatToTypeOrWhatToForward) {
  PortMapper::Outcome none;
  EXPECT_EQ(dplay::PortMappingNotice(none, 47624, 47624, 16),
            "Quarbo: no router forwarded UDP port 47624 to this machine; to play with friends "
            "over the internet, forward that port to this machine by hand");
  PortMapper::Outcome mapped{true, "UPnP", {ip("203.0.113.1"), 47625, 3600, 0}};
  EXPECT_EQ(dplay::PortMappingNotice(mapped, 47625, 47624, 16),
            "Quarbo: the router forwards UDP port 47625 (UPnP); friends on the internet join "
            "at 203.0.113.1");
  mapped.mapping.publicPort = 50000;
  EXPECT_EQ(dplay::PortMappingNotice(mapped, 47625, 47624, 16),
            "Quarbo: the router forwards UDP port 50000 (UPnP); friends on the internet join "
            "at 203.0.113.1:50000");
}

}  // namespace

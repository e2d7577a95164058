// The router port-mapping client against a NAT-PMP router of our own on a loopback
// address: what it believes of the router's answers, and that the mapping goes when the
// session ends. Nothing leaves loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/dplay/nat/portmap.h"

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
    }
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
PortMapper::Outcome mapOnce(PortMapper& mapper, uint32_t gateway, uint16_t port) {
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
  });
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

// A protocol that answers as told, for the mapper's order of trying.
class ScriptedProtocol final : public dplay::RouterProtocol {
 public:
  ScriptedProtocol(const char* name, bool ok, RouterMapping m, std::vector<std::string>* log)
      : name_(name), ok_(ok), m_(m), log_(log) {}
  const char* name() const override { return name_; }
  bool map(uint16_t, uint32_t, RouterMapping* out) override {
    log_->push_back(std::string(name_) + " map");
    if (ok_) *out = m_;
    return ok_;
  }
  void unmap(uint16_t) override { log_->push_back(std::string(name_) + " unmap"); }

 private:
  const char* name_;
  bool ok_;
  RouterMapping m_;
  std::vector<std::string>* log_;
};

TEST(PlatformDplayPortMap, TriesEachProtocolUntilOneMapsAndRemovesItAtTheEnd) {
  std::vector<std::string> log;
  RouterMapping good{ip("198.51.100.7"), 47625, 3600, 0};
  PortMapper::Protocols protocols;
  protocols.push_back(std::make_unique<ScriptedProtocol>("UPnP", false, good, &log));
  protocols.push_back(std::make_unique<ScriptedProtocol>("NAT-PMP", true, good, &log));
  std::mutex m;
  std::condition_variable cv;
  bool told = false;
  PortMapper::Outcome outcome;
  PortMapper mapper;
  mapper.start(47625, std::move(protocols), [&](const PortMapper::Outcome& o) {
    std::lock_guard<std::mutex> lock(m);
    outcome = o;
    told = true;
    cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return told; }));
  }
  mapper.stop();
  EXPECT_TRUE(outcome.mapped);
  EXPECT_STREQ(outcome.protocol, "NAT-PMP");
  EXPECT_EQ(log, (std::vector<std::string>{"UPnP map", "NAT-PMP map", "NAT-PMP unmap"}));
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

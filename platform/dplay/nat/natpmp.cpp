// NAT-PMP (RFC 6886) to the default route's gateway: one request at a time from a socket
// connected to the gateway's port 5351, so only datagrams from there are read. Any LAN
// device can still forge that source, so after the first sound answer the socket is
// listened to a moment longer: two answers that differ are not believed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dplay/nat/portmap.h"

namespace dplay {
namespace {

constexpr uint16_t kNatPmpPort = 5351;
constexpr int kAnswerMs = 2000;
constexpr int kFirstRetryMs = 250;
constexpr int kSettleMs = 150;  // how long a second, different answer is waited for

struct Answer {
  uint8_t bytes[16];
  size_t size;
  bool operator==(const Answer& o) const {
    // The seconds since the router's start (bytes 4-7) may tick between two answers.
    return size == o.size && std::memcmp(bytes, o.bytes, 4) == 0 &&
           std::memcmp(bytes + 8, o.bytes + 8, size - 8) == 0;
  }
};

class NatPmp final : public RouterProtocol {
 public:
  explicit NatPmp(uint32_t gateway) : gateway_(gateway) {}
  const char* name() const override { return "NAT-PMP"; }

  bool map(uint16_t port, uint32_t lease, const Bound& bound, RouterMapping* out) override {
    const int fd = open();
    if (fd < 0) return false;
    RouterMapping m;
    Answer a{};
    const uint8_t ask[2] = {0, 0};
    bool ok = exchange(fd, ask, sizeof ask, 12, bound, &a);
    if (ok) std::memcpy(&m.publicAddress, a.bytes + 8, 4);
    uint8_t request[12] = {0, 1};
    request[4] = request[6] = uint8_t(port >> 8);
    request[5] = request[7] = uint8_t(port);
    const uint32_t l = htonl(lease);
    std::memcpy(request + 8, &l, 4);
    bool disputed = false;
    ok = ok && exchange(fd, request, sizeof request, 16, bound, &a, &disputed) &&
         ((a.bytes[8] << 8) | a.bytes[9]) == port;
    if (ok) {
      m.publicPort = uint16_t((a.bytes[10] << 8) | a.bytes[11]);
      uint32_t granted;
      std::memcpy(&granted, a.bytes + 12, 4);
      m.leaseSeconds = ntohl(granted);
      // A lifetime of 0 in an answer means "removed", not "for ever".
      ok = m.leaseSeconds != 0;
    }
    close(fd);
    if (disputed) unmap(port, bound);  // the router may have granted it: take it back
    if (ok) *out = m;
    return ok;
  }

  // NAT-PMP removes only the asking machine's own mappings.
  void unmap(uint16_t port, const Bound& bound) override {
    const int fd = open();
    if (fd < 0) return;
    uint8_t request[12] = {0, 1};
    request[4] = uint8_t(port >> 8);
    request[5] = uint8_t(port);
    Answer a{};
    exchange(fd, request, sizeof request, 16, bound, &a);
    close(fd);
  }

 private:
  int open() const {
    if (gateway_ == 0) return -1;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kNatPmpPort);
    to.sin_addr.s_addr = gateway_;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // Sends `request`, resending at 250 ms, 500 ms, ... as RFC 6886 says, until an answer to
  // it of `size` bytes with result 0 comes; then listens kSettleMs for a different one.
  static bool exchange(int fd, const uint8_t* request, size_t requestSize, size_t size,
                       const Bound& outer, Answer* out, bool* disputed = nullptr) {
    Bound bound = Bound::in(kAnswerMs, outer.cancel);
    if (outer.until < bound.until) bound.until = outer.until;
    uint8_t stale[64];
    while (recv(fd, stale, sizeof stale, MSG_DONTWAIT) > 0) {
    }  // whatever came before the question answers nothing
    auto resend = std::chrono::steady_clock::now();
    int retryMs = kFirstRetryMs;
    bool have = false;
    Answer first{};
    std::chrono::steady_clock::time_point settled{};
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (have && now >= settled) break;
      if (bound.over()) break;
      if (!have && now >= resend) {
        send(fd, request, requestSize, 0);
        resend = now + std::chrono::milliseconds(retryMs);
        retryMs *= 2;
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, bound.sliceMs()) <= 0) continue;
      Answer a{};
      const ssize_t n = recv(fd, a.bytes, sizeof a.bytes, 0);
      if (n < 0 && errno == ECONNREFUSED && !have) return false;  // nothing listens there
      if (n != ssize_t(size) || a.bytes[0] != 0 || a.bytes[1] != 128 + request[1]) continue;
      a.size = size_t(n);
      if (a.bytes[2] != 0 || a.bytes[3] != 0) {
        if (!have) return false;  // refused
        continue;
      }
      if (have && !(a == first)) {  // two routers, or one forged: believe neither
        if (disputed) *disputed = true;
        return false;
      }
      if (!have) {
        have = true;
        first = a;
        settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleMs);
      }
    }
    if (!have) return false;
    *out = first;
    return true;
  }

  uint32_t gateway_;
};

}  // namespace

std::unique_ptr<RouterProtocol> MakeNatPmpProtocol(uint32_t gateway) {
  return std::make_unique<NatPmp>(gateway);
}

}  // namespace dplay

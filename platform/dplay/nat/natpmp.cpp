// NAT-PMP (RFC 6886) through libnatpmp: one request at a time to the gateway's port 5351,
// each answer awaited for at most kAnswerMs in all (libnatpmp would retry for a minute).
#include <natpmp.h>
#include <sys/select.h>

#include <chrono>

#include "platform/dplay/nat/portmap.h"

namespace dplay {
namespace {

constexpr int kAnswerMs = 2000;

class NatPmp final : public RouterProtocol {
 public:
  explicit NatPmp(uint32_t gateway) : gateway_(gateway) {}
  const char* name() const override { return "NAT-PMP"; }

  bool map(uint16_t port, uint32_t lease, RouterMapping* out) override {
    natpmp_t n;
    if (initnatpmp(&n, gateway_ != 0, gateway_) < 0) return false;
    RouterMapping m;
    natpmpresp_t r;
    bool ok = sendpublicaddressrequest(&n) >= 0 && await(&n, &r) &&
              r.type == NATPMP_RESPTYPE_PUBLICADDRESS;
    if (ok) m.publicAddress = r.pnu.publicaddress.addr.s_addr;
    ok = ok && sendnewportmappingrequest(&n, NATPMP_PROTOCOL_UDP, port, port, lease) >= 0 &&
         await(&n, &r) && r.type == NATPMP_RESPTYPE_UDPPORTMAPPING &&
         r.pnu.newportmapping.privateport == port;
    if (ok) {
      m.publicPort = r.pnu.newportmapping.mappedpublicport;
      m.leaseSeconds = r.pnu.newportmapping.lifetime;
      // A lifetime of 0 in an answer means "removed", not "for ever".
      ok = m.leaseSeconds != 0;
    }
    closenatpmp(&n);
    if (ok) *out = m;
    return ok;
  }

  void unmap(uint16_t port) override {
    natpmp_t n;
    if (initnatpmp(&n, gateway_ != 0, gateway_) < 0) return;
    natpmpresp_t r;
    if (sendnewportmappingrequest(&n, NATPMP_PROTOCOL_UDP, port, 0, 0) >= 0) await(&n, &r);
    closenatpmp(&n);
  }

 private:
  // Waits for the answer to the request just sent, retrying as libnatpmp schedules it.
  static bool await(natpmp_t* n, natpmpresp_t* r) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
    for (;;) {
      const int got = readnatpmpresponseorretry(n, r);
      if (got != NATPMP_TRYAGAIN) return got >= 0;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      timeval tv{};
      if (getnatpmprequesttimeout(n, &tv) < 0) return false;
      const long long want = tv.tv_sec * 1000000ll + tv.tv_usec;
      const long long wait = want < left.count() ? want : left.count();
      tv.tv_sec = wait / 1000000;
      tv.tv_usec = wait % 1000000;
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(n->s, &fds);
      select(n->s + 1, &fds, nullptr, nullptr, &tv);
    }
  }

  uint32_t gateway_;
};

}  // namespace

std::unique_ptr<RouterProtocol> MakeNatPmpProtocol(uint32_t gateway) {
  return std::make_unique<NatPmp>(gateway);
}

}  // namespace dplay

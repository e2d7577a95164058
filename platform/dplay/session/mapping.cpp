// The router's forwarding of this machine's port: asked for by the host as it opens its
// session, and by a joiner while it asks the host for a fresh cookie, so that its join
// request can say where the router forwards to it.
#include <cstdio>

#include "platform/dplay/nat/host_notice.h"
#include "platform/dplay/nat/remembered.h"
#include "platform/dplay/session/session.h"

namespace dplay {
namespace {

// How long a joiner waits for its router's answer before it dials the host.
constexpr uint64_t kMappingWaitMs = 3000;

}  // namespace

// Asks the router to forward this machine's port, when the program allows it. The host's
// player is told on standard output and on the desktop what friends on the internet type,
// or which port to forward by hand; a joiner reports its mapping in its join request, so that members
// behind other routers reach it there.
void Session::startPortMappingLocked() {
  mappingHeard_.reset();
  const ProviderSettings s = providerSettings();
  if (!s.portMapping || !host_) return;
  const uint16_t port = host_->address.port;
  PortMapper::Options options;
  options.leaseSeconds = s.mappingLease;
  ParseStunServer(s.stunServer, &options.stun);
  options.remembered = RememberedMappingsPath();
  const bool host = isHost_;
  auto heard = std::make_shared<MappingHeard>();
  mappingHeard_ = heard;
  portMapper_.start(port, DefaultRouterProtocols(),
                    [host, port, first = s.portFirst, count = s.portCount,
                     heard](const PortMapper::Outcome& o) {
                      {
                        std::lock_guard<std::mutex> lock(heard->mutex);
                        heard->outcome = o;
                        heard->told = true;
                      }
                      if (!host) return;
                      std::printf("%s\n", PortMappingNotice(o, port, first, count).c_str());
                      std::fflush(stdout);
                      NotifyHostsPlayer(o, port, first, count);  // and on the desktop
                    },
                    std::move(options));
}

// A joiner's own mapping, once its router has answered or kMappingWaitMs have passed: the
// address and port to report, or none.
Endpoint Session::awaitMappingLocked(std::unique_lock<std::mutex>& lock) {
  const std::shared_ptr<MappingHeard> heard = mappingHeard_;
  if (!heard) return {};
  const uint64_t until = nowMs() + kMappingWaitMs;
  for (;;) {
    {
      std::lock_guard<std::mutex> h(heard->mutex);
      if (heard->told) {
        const RouterMapping& m = heard->outcome.mapping;
        return heard->outcome.mapped ? Endpoint{m.publicAddress, m.publicPort} : Endpoint{};
      }
    }
    if (nowMs() >= until) return {};
    changed_.wait_for(lock, std::chrono::milliseconds(10));
  }
}

}  // namespace dplay

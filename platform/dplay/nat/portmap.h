// Router port mapping, so that friends across the internet can reach a session: the
// session asks the home router (UPnP IGD first, then NAT-PMP) to forward its UDP port to
// this machine, learns the router's public address, renews the lease while the session
// lives and removes the mapping when the session ends. No router, or a refusal, is not an
// error: the session plays on the local network as before.
//
// Only the gateway on this machine's default route is asked, and what it says of the
// public address is checked against a STUN server when one is set. Every exchange has a
// deadline, so no LAN device can hang the program; a failed renewal looks for the router
// again soon; mappings made are remembered on disk until removed, so that one a crash left
// behind goes at the next start.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay/nat/bound.h"
#include "platform/dplay/nat/stun.h"

namespace dplay {

// What a router granted. Addresses in network byte order, ports in host order.
struct RouterMapping {
  uint32_t publicAddress = 0;
  uint16_t publicPort = 0;
  uint32_t leaseSeconds = 0;  // 0: the router keeps it until it is removed
  uint32_t lanAddress = 0;    // this machine's address on the router's side, 0 if unknown
};

// One protocol's client. Each call returns within its Bound.
class RouterProtocol {
 public:
  virtual ~RouterProtocol() = default;
  virtual const char* name() const = 0;
  // Asks for UDP `port` on the router forwarded to `port` here for `lease` seconds.
  // False when there is no such router or it refused; `out` is then untouched.
  virtual bool map(uint16_t port, uint32_t lease, const Bound& bound, RouterMapping* out) = 0;
  // Removes the router's forwarding of `port` if it points at this machine.
  virtual void unmap(uint16_t port, const Bound& bound) = 0;
  // Forgets what discovery found: the next call looks for the router again.
  virtual void forget() {}
};

// UPnP IGD at `gateway` (network byte order): SSDP discovery, sent to the multicast group
// unless `ssdpTo`/`ssdpPort` say otherwise (tests), believes only the gateway's answers.
std::unique_ptr<RouterProtocol> MakeUpnpProtocol(uint32_t gateway, uint32_t ssdpTo = 0,
                                                 uint16_t ssdpPort = 0);
// NAT-PMP to `gateway`'s port 5351.
std::unique_ptr<RouterProtocol> MakeNatPmpProtocol(uint32_t gateway);

// An IPv4 address (network byte order) that the internet can send to: not 0.0.0.0/8,
// loopback, link-local, multicast, reserved or broadcast. Private and documentation
// ranges count: a router behind a carrier's NAT has a private public side.
bool RoutableUnicast(uint32_t address);
// A router's answer to a mapping of `asked` is believed only when its public address is
// routable unicast, its port is not 0 and its lease, when it has one, is not shorter than
// a minute.
bool RouterAnswerValid(const RouterMapping& m);

// The mapper's sense of time for its schedule, which tests drive.
class MapperClock {
 public:
  virtual ~MapperClock() = default;
  virtual uint64_t nowMs() = 0;
  // Waits on `wake` (whose mutex `lock` holds) until about `dueMs`, or a notify.
  virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                         uint64_t dueMs) = 0;
};
std::shared_ptr<MapperClock> SteadyMapperClock();

struct PortMapperOptions {
  uint32_t leaseSeconds = 3600;        // asked of the router
  StunServer stun;                     // the second opinion; none when its address is 0
  std::string remembered;              // the file of mappings made; "" keeps none
  std::shared_ptr<MapperClock> clock;  // null: the steady clock
};

// Keeps one mapping alive on a thread of its own.
class PortMapper {
 public:
  struct Outcome {
    bool mapped = false;
    const char* protocol = "";  // which protocol made it, or whose answer was disputed
    RouterMapping mapping;
    uint32_t seenAddress = 0;  // where a STUN server saw this machine, 0 if not asked
    bool disputed = false;     // the router's public address is not where STUN saw us
  };
  using Options = PortMapperOptions;
  using Protocols = std::vector<std::unique_ptr<RouterProtocol>>;
  PortMapper();
  ~PortMapper();
  PortMapper(const PortMapper&) = delete;
  PortMapper& operator=(const PortMapper&) = delete;

  // Starts mapping `port` (stops any earlier mapping first). `protocols` are tried in
  // order; `told` is called once, on the mapper's thread, when the first attempt has an
  // answer.
  void start(uint16_t port, Protocols protocols, std::function<void(const Outcome&)> told,
             Options options = {});
  // Tells the thread to remove the mapping and end, without waiting for it.
  void cancel();
  // Removes the mapping, if one was made, and ends the thread. Returns within kStopMs
  // whatever the router does: a thread still busy then is left to finish on its own.
  void stop();

  static constexpr uint32_t kLeaseSeconds = 3600;
  static constexpr int kExchangeMs = 4000;      // one protocol's attempt, discovery included
  static constexpr int kUnmapMs = 500;          // the removal when the session ends
  static constexpr int kStopMs = 800;
  static constexpr uint32_t kRetrySeconds = 30;  // after a failed renewal, then doubling
  static constexpr uint32_t kMaxRetrySeconds = 300;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// What a mapper's first attempt came to, handed from its thread to the session.
struct MappingHeard {
  std::mutex mutex;
  bool told = false;
  PortMapper::Outcome outcome;
};

// The protocols a session uses: UPnP, then NAT-PMP, both at this machine's default
// route's gateway.
PortMapper::Protocols DefaultRouterProtocols();

// The line that tells the host's player what friends on the internet type, or which port
// to forward by hand. A public port among the session ports [first, first + count) needs
// no typing: enumeration asks all of them.
std::string PortMappingNotice(const PortMapper::Outcome& outcome, uint16_t port, uint16_t first,
                              uint16_t count);

}  // namespace dplay

// Router port mapping, so that friends across the internet can reach a session: the
// session asks the home router (UPnP IGD first, then NAT-PMP) to forward its UDP port to
// this machine, learns the router's public address, renews the lease while the session
// lives and removes the mapping when the session ends. No router, or a refusal, is not an
// error: the session plays on the local network as before.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dplay {

// What a router granted. Addresses in network byte order, ports in host order.
struct RouterMapping {
  uint32_t publicAddress = 0;
  uint16_t publicPort = 0;
  uint32_t leaseSeconds = 0;  // 0: the router keeps it until it is removed
  uint32_t lanAddress = 0;    // this machine's address on the router's side, 0 if unknown
};

// One protocol's client. Each call blocks for at most a few seconds.
class RouterProtocol {
 public:
  virtual ~RouterProtocol() = default;
  virtual const char* name() const = 0;
  // Asks for UDP `port` on the router forwarded to `port` here for `lease` seconds.
  // False when there is no such router or it refused; `out` is then untouched.
  virtual bool map(uint16_t port, uint32_t lease, RouterMapping* out) = 0;
  // Removes the mapping of `port` that map() made; nothing when there is none.
  virtual void unmap(uint16_t port) = 0;
};

// UPnP IGD through libminiupnpc: discovery by SSDP multicast on the local network.
std::unique_ptr<RouterProtocol> MakeUpnpProtocol();
// NAT-PMP through libnatpmp, asking the default route's gateway, or `gateway` (network
// byte order) when it is not 0.
std::unique_ptr<RouterProtocol> MakeNatPmpProtocol(uint32_t gateway = 0);

// An IPv4 address (network byte order) that the internet can send to: not 0.0.0.0/8,
// loopback, link-local, multicast, reserved or broadcast. Private and documentation
// ranges count: a router behind a carrier's NAT has a private public side.
bool RoutableUnicast(uint32_t address);
// A router's answer to a mapping of `asked` is believed only when its public address is
// routable unicast, its port is not 0 and its lease, when it has one, is not shorter than
// a minute.
bool RouterAnswerValid(const RouterMapping& m);

// Keeps one mapping alive on a thread of its own.
class PortMapper {
 public:
  struct Outcome {
    bool mapped = false;
    const char* protocol = "";  // which protocol made it
    RouterMapping mapping;
  };
  using Protocols = std::vector<std::unique_ptr<RouterProtocol>>;
  // `protocols` are tried in order; `told` is called once, on the mapper's thread, when
  // the first attempt has an answer.
  PortMapper();
  ~PortMapper();
  PortMapper(const PortMapper&) = delete;
  PortMapper& operator=(const PortMapper&) = delete;

  // Starts mapping `port` (stops any earlier mapping first).
  void start(uint16_t port, Protocols protocols, std::function<void(const Outcome&)> told);
  // Removes the mapping, if one was made, and ends the thread.
  void stop();

  static constexpr uint32_t kLeaseSeconds = 3600;

 private:
  void run(uint16_t port, Protocols protocols, std::function<void(const Outcome&)> told);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// The line that tells the host's player what friends on the internet type, or which port
// to forward by hand. A public port among the session ports [first, first + count) needs
// no typing: enumeration asks all of them.
std::string PortMappingNotice(const PortMapper::Outcome& outcome, uint16_t port, uint16_t first,
                              uint16_t count);

}  // namespace dplay

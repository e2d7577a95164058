// UPnP IGD through libminiupnpc: SSDP discovery on the local network, then the router's
// WANIPConnection service for the public address and the port mapping.
#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dplay/nat/portmap.h"

namespace dplay {
namespace {

constexpr int kDiscoverMs = 1500;

// Whether this machine has a route to SSDP's multicast group. Without one (a LAN with no
// default route) no router can answer the search, and libminiupnpc would print a line on
// stderr for each of its four requests that the network is unreachable.
bool SsdpReachable() {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return true;  // let the search itself find out
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(1900);
  group.sin_addr.s_addr = htonl(0xEFFFFFFA);  // 239.255.255.250
  // A datagram socket's connect sends nothing: it only looks the route up.
  const bool routed = connect(s, reinterpret_cast<sockaddr*>(&group), sizeof group) == 0 ||
                      (errno != ENETUNREACH && errno != EHOSTUNREACH);
  close(s);
  return routed;
}
// UPnP's error for a router that keeps mappings only until they are removed.
constexpr int kOnlyPermanentLeases = 725;

class Upnp final : public RouterProtocol {
 public:
  ~Upnp() override { release(); }
  const char* name() const override { return "UPnP"; }

  bool map(uint16_t port, uint32_t lease, RouterMapping* out) override {
    if (!found_ && !discover()) return false;
    RouterMapping m;
    char external[40] = "";
    in_addr a{};
    if (UPNP_GetExternalIPAddress(urls_.controlURL, data_.first.servicetype, external) != 0 ||
        inet_pton(AF_INET, external, &a) != 1)
      return false;
    m.publicAddress = a.s_addr;
    if (inet_pton(AF_INET, lan_, &a) == 1) m.lanAddress = a.s_addr;
    const std::string p = std::to_string(port);
    const std::string leaseText = std::to_string(lease);
    bool permanent = false;
    int e = UPNP_AddPortMapping(urls_.controlURL, data_.first.servicetype, p.c_str(), p.c_str(),
                                lan_, "Quarbo", "UDP", nullptr, leaseText.c_str());
    if (e == kOnlyPermanentLeases) {
      permanent = true;
      e = UPNP_AddPortMapping(urls_.controlURL, data_.first.servicetype, p.c_str(), p.c_str(),
                              lan_, "Quarbo", "UDP", nullptr, "0");
    }
    if (e != UPNPCOMMAND_SUCCESS) return false;
    // Believe the mapping once the router lists it for this machine and this port.
    char client[40] = "", clientPort[8] = "", desc[80] = "", enabled[4] = "", left[16] = "";
    if (UPNP_GetSpecificPortMappingEntry(urls_.controlURL, data_.first.servicetype, p.c_str(),
                                         "UDP", nullptr, client, clientPort, desc, enabled,
                                         left) != UPNPCOMMAND_SUCCESS ||
        strcmp(client, lan_) != 0 || p != clientPort) {
      unmap(port);
      return false;
    }
    mapped_ = true;
    m.publicPort = port;
    m.leaseSeconds = permanent ? 0 : lease;
    *out = m;
    return true;
  }

  void unmap(uint16_t port) override {
    if (!found_ || !mapped_) return;
    const std::string p = std::to_string(port);
    UPNP_DeletePortMapping(urls_.controlURL, data_.first.servicetype, p.c_str(), "UDP", nullptr);
    mapped_ = false;
  }

 private:
  bool discover() {
    if (!SsdpReachable()) return false;
    int error = 0;
    UPNPDev* devices =
        upnpDiscover(kDiscoverMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    if (!devices) return false;
    // 1 is a connected router; 2 also comes from a router whose public side has a
    // reserved or private address (behind a carrier's NAT), where mapping still works.
    const int r = UPNP_GetValidIGD(devices, &urls_, &data_, lan_, sizeof lan_);
    freeUPNPDevlist(devices);
    if (r == 1 || r == 2) {
      found_ = true;
      return true;
    }
    if (r != 0) FreeUPNPUrls(&urls_);
    return false;
  }

  void release() {
    if (found_) FreeUPNPUrls(&urls_);
    found_ = false;
  }

  UPNPUrls urls_{};
  IGDdatas data_{};
  char lan_[64] = "";
  bool found_ = false;
  bool mapped_ = false;
};

}  // namespace

std::unique_ptr<RouterProtocol> MakeUpnpProtocol() { return std::make_unique<Upnp>(); }

}  // namespace dplay

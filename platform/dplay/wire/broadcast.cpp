/*
 * Turns the system's interface list into the directed broadcast addresses to send to.
 * listInterfaceAddresses copies what getifaddrs reports, converted to host byte order, and
 * pickBroadcastAddresses filters such a list, so its mask arithmetic needs no conversion.
 */
#include "platform/dplay/wire/broadcast.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace dplay {

std::vector<uint32_t> pickBroadcastAddresses(const std::vector<InterfaceAddress>& interfaces) {
  std::vector<uint32_t> out;
  for (const InterfaceAddress& i : interfaces) {
    if (!(i.flags & IFF_UP) || (i.flags & IFF_LOOPBACK) || !(i.flags & IFF_BROADCAST)) continue;
    if (i.flags & IFF_POINTOPOINT) continue;
    if (i.address == 0) continue;
    // A /31 or /32 has no room for a broadcast address.
    if (i.netmask == 0xFFFFFFFFu || i.netmask == 0xFFFFFFFEu) continue;
    // Without a reported broadcast the host bits are all set: 0xC0A80105 with mask 0xFFFFFF00
    // gives 0xC0A801FF.
    uint32_t b = i.broadcast ? i.broadcast : (i.address | ~i.netmask);
    // The subnet's own broadcast only: a stray value outside the subnet is recomputed.
    if ((b & i.netmask) != (i.address & i.netmask)) b = i.address | ~i.netmask;
    // A netmask of 0 with no reported broadcast computes to 0xFFFFFFFF, the limited broadcast, and
    // is dropped here.
    if (b == i.address || b == 0xFFFFFFFFu || (b >> 24) == 127) continue;
    if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(b);
  }
  return out;
}

std::vector<InterfaceAddress> listInterfaceAddresses() {
  std::vector<InterfaceAddress> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    InterfaceAddress i;
    i.name = a->ifa_name ? a->ifa_name : "";
    i.flags = a->ifa_flags;
    i.address = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    if (a->ifa_netmask)
      i.netmask = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
    if ((a->ifa_flags & IFF_BROADCAST) && a->ifa_broadaddr &&
        a->ifa_broadaddr->sa_family == AF_INET)
      i.broadcast = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_broadaddr)->sin_addr.s_addr);
    out.push_back(i);
  }
  // The entries hold copies, name included, so nothing in out points into the list once it is
  // freed.
  freeifaddrs(list);
  return out;
}

}  // namespace dplay

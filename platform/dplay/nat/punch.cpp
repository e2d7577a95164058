// Address choice for machines behind routers, and the local address of a route.
#include "platform/dplay/nat/punch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "platform/dplay/wire/broadcast.h"

namespace dplay {

bool dialableGiven(uint32_t networkOrder, const uint32_t* broadcasts, size_t count) {
  const uint32_t a = ntohl(networkOrder);
  if ((a >> 24) == 0 || (a >> 28) >= 0xE) return false;
  for (size_t i = 0; i < count; ++i)
    if (broadcasts[i] == a) return false;
  return true;
}

bool dialable(uint32_t networkOrder) {
  std::vector<uint32_t> broadcasts;
  for (const InterfaceAddress& i : listInterfaceAddresses())
    if (i.broadcast && i.broadcast != i.address) broadcasts.push_back(i.broadcast);
  return dialableGiven(networkOrder, broadcasts.data(), broadcasts.size());
}

bool privateAddress(uint32_t networkOrder) {
  const uint32_t a = ntohl(networkOrder);
  return (a >> 24) == 10 || (a >> 20) == (172u << 4 | 1) || (a >> 16) == (192u << 8 | 168) ||
         (a >> 22) == (100u << 2 | 1);
}

Endpoint chooseAddress(uint32_t selfSeen, const Endpoint& seen, const Endpoint& lan,
                       const Homes& homes, uint32_t host, const Endpoint& mapped) {
  const bool lanUsable = lan.host != 0 && lan.port != 0 && dialable(lan.host);
  const bool mappedUsable = mapped.host != 0 && mapped.port != 0 && dialable(mapped.host);
  if (homes.self && homes.member) {
    if (homes.self == homes.member) return lanUsable ? lan : seen;
    if (mappedUsable) return mapped;
    // A machine of the host's home that the host sees at its LAN address: from another
    // home it is behind the address this machine reaches the host at.
    if (homes.member == homes.host && homes.self != homes.host && privateAddress(seen.host) &&
        host && !privateAddress(host))
      return {host, seen.port};
    return seen;
  }
  const bool sameRouter = selfSeen != 0 && selfSeen == seen.host;
  if (sameRouter && lanUsable) return lan;
  if (mappedUsable) return mapped;
  return seen;
}

uint32_t localAddressToward(uint32_t to, uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = to;
  a.sin_port = htons(port ? port : 9);
  uint32_t local = 0;
  // Connecting a datagram socket sends nothing; it only picks the route and source.
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    sockaddr_in mine{};
    socklen_t n = sizeof mine;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&mine), &n) == 0) local = mine.sin_addr.s_addr;
  }
  ::close(s);
  if (local == htonl(INADDR_ANY) || (ntohl(local) >> 24) == 127) return 0;
  return local;
}

}  // namespace dplay

#include "platform/dplay/nat/member_dial.h"

#include <arpa/inet.h>

#include <algorithm>

namespace dplay {

size_t memberDialLimit(uint32_t maxPlayers, size_t maxMachines) {
  const size_t others = maxMachines >= 2 ? maxMachines - 2 : 0;  // not the host, not the joiner
  return maxPlayers ? std::min<size_t>(others, maxPlayers) : others;
}

bool memberDialable(uint32_t a, uint32_t host, const std::vector<InterfaceAddress>& interfaces) {
  if ((a >> 24) == 0 || (a >> 28) >= 0xE) return false;
  if ((a >> 24) == 127 && (host >> 24) != 127) return false;
  for (const InterfaceAddress& i : interfaces)
    if (i.broadcast && i.broadcast == a && a != i.address) return false;
  return true;
}

Endpoint memberTarget(uint32_t selfSeen, const Endpoint& seen, const Endpoint& lan, uint32_t host,
                      const std::vector<InterfaceAddress>& interfaces) {
  const Endpoint to = chooseAddress(selfSeen, seen, lan);
  if (to.port == 0 || !memberDialable(ntohl(to.host), ntohl(host), interfaces)) return {};
  return to;
}

}  // namespace dplay

/*
 * Decides how many members a joiner dials and which address is used for each. The target function
 * lets chooseAddress pick, turns the pick into host byte order and puts it through the filter. If
 * a refused pick was the router mapping, it calls itself without one, and the mapping's default
 * port 0 ends the recursion there.
 */
#include "platform/dplay/nat/member_dial.h"

#include <arpa/inet.h>

#include <algorithm>

namespace dplay {

size_t memberDialLimit(uint32_t maxPlayers, size_t maxMachines) {
  // With 8 machines there are 6 others; a maximum of 4 players lowers that to 4.
  const size_t others = maxMachines >= 2 ? maxMachines - 2 : 0;  // not the host, not the joiner
  return maxPlayers ? std::min<size_t>(others, maxPlayers) : others;
}

bool memberDialable(uint32_t a, uint32_t host, const std::vector<InterfaceAddress>& interfaces,
                    uint16_t port, const SessionPorts& sessionPorts) {
  if ((a >> 24) == 0 || (a >> 28) >= 0xE) return false;
  if ((a >> 24) == 127 && (host >> 24) != 127) return false;
  // Testing the lower end first keeps the subtraction from going negative: from 2300 with count 4,
  // port 2303 is in and 2304 is not.
  const bool sessionPort =
      port != 0 && port >= sessionPorts.first && port - sessionPorts.first < sessionPorts.count;
  for (const InterfaceAddress& i : interfaces) {
    if (i.broadcast && i.broadcast == a && a != i.address) return false;
    if (i.address == a && (host >> 24) != 127 && !sessionPort) return false;
  }
  return true;
}

Endpoint memberTarget(uint32_t selfSeen, const Endpoint& seen, const Endpoint& lan, uint32_t host,
                      const std::vector<InterfaceAddress>& interfaces,
                      const SessionPorts& sessionPorts, const Homes& homes,
                      const Endpoint& mapped) {
  const Endpoint to = chooseAddress(selfSeen, seen, lan, homes, host, mapped);
  if (to.port == 0 ||
      !memberDialable(ntohl(to.host), ntohl(host), interfaces, to.port, sessionPorts)) {
    // A mapping not to be dialled is dropped, and the choice made without it.
    if (mapped.port != 0 && to.host == mapped.host && to.port == mapped.port)
      return memberTarget(selfSeen, seen, lan, host, interfaces, sessionPorts, homes);
    return {};
  }
  return to;
}

}  // namespace dplay

// Which members a joiner dials, from the list a host sends it. A hostile host may list any
// address, so a joiner dials only what an honest session could hold, and only addresses
// of the host's own kind. Each is dialled once, for a bounded time (ENet resends the
// request with back-off, a few times), so a hostile host can make a joiner send only a
// few datagrams to each of a few addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dplay/wire/broadcast.h"
#include "platform/dplay/nat/punch.h"

namespace dplay {

// The most members, the host not counted, a session hosted for `maxPlayers` players (0
// for no maximum) can have besides the joiner: one machine per player, and no more than
// `maxMachines` in all.
size_t memberDialLimit(uint32_t maxPlayers, size_t maxMachines);

// The ports this layer's sockets bind, first to first + count - 1: another session object
// of this machine listens on one of them.
struct SessionPorts {
  uint16_t first = 0, count = 0;
};

// A member address worth dialling, both in host byte order: IPv4 unicast, not 0/8,
// multicast, class E or the limited broadcast, not the broadcast address of one of
// `interfaces`, and on loopback only when the host is. Nor one of this machine's own
// `interfaces`' addresses, unless the host is on loopback (on this machine itself) or the
// member's `port` is one of `sessionPorts`: a host elsewhere cannot aim this machine's
// dials and punches at its own services.
bool memberDialable(uint32_t member, uint32_t host,
                    const std::vector<InterfaceAddress>& interfaces, uint16_t port = 0,
                    const SessionPorts& sessionPorts = {});

// Where to send to a machine the host (at `host`, network order) describes by the address
// it sees it at, the one it reported on its LAN and the router mapping it reported:
// chooseAddress's pick when memberDialable allows it, else an endpoint of port 0. A joiner
// dials members, and a member punches towards newcomers, only where this allows.
Endpoint memberTarget(uint32_t selfSeen, const Endpoint& seen, const Endpoint& lan, uint32_t host,
                      const std::vector<InterfaceAddress>& interfaces,
                      const SessionPorts& sessionPorts = {}, const Homes& homes = {},
                      const Endpoint& mapped = {});

}  // namespace dplay

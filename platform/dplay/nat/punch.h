// Reaching machines behind home routers. The host tells each machine up to three
// addresses of every other: the one it reported on its own LAN, the one its router
// forwards to it (UPnP or NAT-PMP) if it made one, and the one the host sees it at (its
// router's public address and port, for a machine behind one). Two machines behind the
// same router take the LAN address; others take the mapping, or else the public one, and
// open their routers to each other by sending at the same time: the member sends punches
// while the newcomer dials it. Pure, apart from localAddressToward.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dplay {

// Addresses in network order, ports in host order.
struct Endpoint {
  uint32_t host = 0;
  uint16_t port = 0;
};

constexpr int kPunchCount = 4;
constexpr uint64_t kPunchIntervalMs = 1000;
// Newcomers a member punches towards at once; a host asking for more gets none.
constexpr size_t kMaxPunchTargets = 4;

// An address worth sending to: IPv4 unicast, not 0/8, multicast, class E or the limited
// broadcast, and not the broadcast address of one of this machine's networks.
bool dialable(uint32_t networkOrder);
// The same, apart from this machine's broadcast addresses (host byte order), given.
bool dialableGiven(uint32_t networkOrder, const uint32_t* broadcasts, size_t count);

// The home networks (nat/home.h) of this machine, of the one to reach and of the host; 0
// where not known.
struct Homes {
  uint32_t self = 0, member = 0, host = 0;
};

// RFC 1918 and the carriers' shared range 100.64.0.0/10.
bool privateAddress(uint32_t networkOrder);

// Where to reach another machine. Its LAN address when it is of this machine's home (both
// homes known) or, with a home not known, when the host sees both machines at the same
// address. Else the mapping its router made for it, when it reported one. Else, with both
// homes known, when it is of the host's home, which this machine is not, and the host
// sees it at a private address: the address this machine reaches the host at (`host`,
// when not private) with its port, where the host's router forwards it once it has
// punched. Else where the host sees it. selfSeen is this machine's address as the host
// sees it (0: not known). A LAN address or mapping that is missing or not dialable is
// not used.
Endpoint chooseAddress(uint32_t selfSeen, const Endpoint& seen, const Endpoint& lan,
                       const Homes& homes = {}, uint32_t host = 0, const Endpoint& mapped = {});

// This machine's own address on the route to `to` (network order), 0 when there is none.
uint32_t localAddressToward(uint32_t to, uint16_t port);

}  // namespace dplay

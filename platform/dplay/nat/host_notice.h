// What the host's player is told on the desktop, for a game started from the menu with no
// terminal: the facts of the line on standard output (PortMappingNotice) as a desktop
// notification, either the address friends type or which UDP port to forward to which
// address of this machine.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dplay/nat/portmap.h"

namespace dplay {

struct DesktopNotice {
  std::string summary, body;
};

// `lan` is this machine's address on the router's side (network byte order), 0 when unknown.
// A public port among the session ports [first, first + count) needs no typing.
DesktopNotice HostDesktopNotice(const PortMapper::Outcome& outcome, uint16_t port, uint16_t first,
                                uint16_t count, uint32_t lan);

// The address the routing table gives this machine towards the internet (network byte
// order); 0 when no route leads beyond the local network. Nothing is sent.
uint32_t LanAddressTowardsInternet();

// HostDesktopNotice handed to the desktop's notification service; never waits.
void NotifyHostsPlayer(const PortMapper::Outcome& outcome, uint16_t port, uint16_t first,
                       uint16_t count);

}  // namespace dplay

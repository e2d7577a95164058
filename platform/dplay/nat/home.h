// Which home network a machine is in, so that two machines take each other's LAN address
// only when they share one: not when two homes hide behind one carrier address and both
// use the same LAN range. The id is made from the hardware address of the default
// gateway (the home router's LAN side), keyed by the session's instance so that it says
// nothing outside the session. 0 when not known (no default route, or the gateway not in
// the neighbour table yet); then the older rule (the host sees both at one address) holds.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/types.h"

namespace dplay {

// From the texts of /proc/net/route and /proc/net/arp.
uint32_t homeIdFrom(const std::string& routes, const std::string& neighbours, const GUID& instance);
// This machine's, read from /proc.
uint32_t homeId(const GUID& instance);
// Sends one byte to the default gateway's discard port, so that its hardware address is in
// the neighbour table by the time it is read: a machine that talks only to the host on its
// own LAN has had no reason to ask for it. Only where the program talks to the router
// anyway (port mapping on).
void nudgeGateway();

}  // namespace dplay

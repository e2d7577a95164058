// The gateway on this machine's default route: the only router whose answers about port
// mapping are believed. Any LAN device can answer UPnP discovery or send datagrams; only
// the router that forwards this machine's traffic can forward a port to it.
#pragma once

#include <cstdint>
#include <string>

namespace dplay {

// The gateway (network byte order) of the up default route with the lowest metric in the
// text of /proc/net/route; 0 when there is none or the text is not that table.
uint32_t DefaultGatewayFromRouteTable(const std::string& table);
// The same, read from this machine's /proc/net/route.
uint32_t DefaultGateway();

}  // namespace dplay

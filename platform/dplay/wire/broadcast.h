// Where the LAN broadcast of session enumeration goes: the directed broadcast address of
// every IPv4 interface that is up, can broadcast and is not loopback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dplay {

// One IPv4 address of an interface, addresses in host byte order.
struct InterfaceAddress {
  std::string name;
  unsigned flags = 0;  // IFF_* bits
  uint32_t address = 0;
  uint32_t netmask = 0;
  uint32_t broadcast = 0;  // 0 when the system gave none
};

// The broadcast addresses to use, in host byte order, each once, in interface order.
std::vector<uint32_t> pickBroadcastAddresses(const std::vector<InterfaceAddress>& interfaces);
// This machine's IPv4 interface addresses, as the system lists them.
std::vector<InterfaceAddress> listInterfaceAddresses();

}  // namespace dplay

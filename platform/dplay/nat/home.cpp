/*
 * Derives an id for the local network from the default gateway's MAC address, hashed with the
 * instance GUID as key, so machines behind the same gateway get the same id for the same instance.
 * The route table names the gateway and the ARP table gives its MAC; 0 means one of them was not
 * found. nudgeGateway sends the gateway one byte, which makes the kernel resolve its MAC and so
 * can fill the ARP entry homeId needs.
 */
#include "platform/dplay/nat/home.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/dplay/nat/gateway.h"
#include "platform/dplay/wire/siphash.h"

namespace dplay {
namespace {

std::string readAll(const char* path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str().substr(0, 1 << 16);
}

}  // namespace

uint32_t homeIdFrom(const std::string& routes, const std::string& neighbours, const GUID& instance) {
  const uint32_t g = DefaultGatewayFromRouteTable(routes);
  if (!g) return 0;
  std::string line;
  char dotted[16];
  // The low byte is the first octet: 0x0101A8C0 prints as 192.168.1.1.
  std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", g & 255, (g >> 8) & 255, (g >> 16) & 255,
                (g >> 24) & 255);
  std::istringstream n(neighbours);
  std::getline(n, line);
  while (std::getline(n, line)) {
    std::istringstream f(line);
    std::string address, type, flags, mac, mask, device;
    if (!(f >> address >> type >> flags >> mac >> mask >> device)) continue;
    // An all-zero MAC is an entry the kernel has not resolved.
    if (address != dotted || mac == "00:00:00:00:00:00" || mac.size() != 17) continue;
    uint8_t key[16];
    std::memcpy(key, &instance, sizeof key);
    const uint32_t id = uint32_t(sipHash24(key, mac.data(), mac.size()));
    // 0 is kept for "not found", so a hash of 0 becomes 1.
    return id ? id : 1;
  }
  return 0;
}

uint32_t homeId(const GUID& instance) {
  return homeIdFrom(readAll("/proc/net/route"), readAll("/proc/net/arp"), instance);
}

void nudgeGateway() {
  const uint32_t g = DefaultGateway();
  if (!g) return;
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = g;
  a.sin_port = htons(9);
  const char byte = 0;
  ::sendto(s, &byte, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(s);
}

}  // namespace dplay

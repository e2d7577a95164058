/*
 * Finds the default route's gateway in the kernel's IPv4 route table. DefaultGateway loads the
 * text and hands it to DefaultGatewayFromRouteTable, which needs no system access and skips a row
 * it cannot parse instead of giving up.
 */
#include "platform/dplay/nat/gateway.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace dplay {
namespace {

constexpr unsigned kRouteUp = 0x1, kRouteGateway = 0x2;
constexpr size_t kMaxTable = 64 * 1024;

bool hexField(const std::string& text, unsigned long* out) {
  if (text.empty() || text.size() > 8) return false;
  char* end = nullptr;
  *out = std::strtoul(text.c_str(), &end, 16);
  // The whole field must be read: "00zz" stops at the z and is refused.
  return end && *end == '\0';
}

}  // namespace

uint32_t DefaultGatewayFromRouteTable(const std::string& table) {
  std::istringstream lines(table);
  std::string line;
  if (!std::getline(lines, line) || line.rfind("Iface", 0) != 0) return 0;
  uint32_t best = 0;
  unsigned long bestMetric = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string iface, dest, gateway, flags, refs, use, metric, mask;
    if (!(fields >> iface >> dest >> gateway >> flags >> refs >> use >> metric >> mask)) continue;
    unsigned long d, g, f, m, k;
    if (!hexField(dest, &d) || !hexField(gateway, &g) || !hexField(flags, &f) ||
        !hexField(mask, &m))
      continue;
    char* end = nullptr;
    k = std::strtoul(metric.c_str(), &end, 10);
    if (!end || *end != '\0') continue;
    // A default route has destination and mask 0. Both flag bits must be set, so flags 0003 pass
    // and 0001 do not.
    if (d != 0 || m != 0 || g == 0 || (f & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway))
      continue;
    // The kernel prints the address as the 32-bit word it holds, so its bits are the
    // address in network byte order on this machine.
    if (best == 0 || k < bestMetric) {
      // On equal metrics the earlier row stays: of 600, 100 and 100, the second wins.
      best = uint32_t(g);
      bestMetric = k;
    }
  }
  return best;
}

uint32_t DefaultGateway() {
  FILE* f = std::fopen("/proc/net/route", "r");
  if (!f) return 0;
  std::string table;
  char buffer[4096];
  size_t n;
  // The size is tested before each read, so the text may pass the limit by less than one buffer.
  while (table.size() < kMaxTable && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    table.append(buffer, n);
  std::fclose(f);
  return DefaultGatewayFromRouteTable(table);
}

}  // namespace dplay

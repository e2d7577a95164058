/*
 * Keeps one process-wide copy of the provider and simulator settings. The platform setters replace
 * odd input with usable values and store them under a shared mutex; the two dplay getters hand out
 * whole copies, so a later set does not change a copy already taken.
 */
#include "platform/dplay/settings.h"

#include <cstdlib>
#include <mutex>

#include "platform/dplay/dplay.h"

namespace dplay {
namespace {
// Guards both settings objects. Its constructor is constexpr, so it is ready even for start-up
// code in other files.
std::mutex g_mutex;
// Made on first use, so that a test program's start-up code may set them before this
// file's own static objects would have been made.
ProviderSettings& provider() {
  // Callers hold g_mutex for as long as they use the returned reference.
  static ProviderSettings settings;
  return settings;
}
SimulatorSettings g_simulator;
}  // namespace

ProviderSettings providerSettings() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The copy is complete before the lock is released, so its strings cannot change midway.
  return provider();
}

SimulatorSettings simulatorSettings() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_simulator;
}

}  // namespace dplay

namespace platform {

void SetDirectPlayHostAddress(const char* address) {
  std::lock_guard<std::mutex> lock(dplay::g_mutex);
  dplay::provider().hostAddress = address ? address : "";
}

void SetDirectPlayBroadcastAddresses(const char* addresses) {
  std::lock_guard<std::mutex> lock(dplay::g_mutex);
  // Null restores the build's defaults; any other string, even an empty one, turns automatic mode
  // off.
  dplay::provider().broadcastAuto = addresses == nullptr && dplay::kBroadcastAutoByDefault;
  dplay::provider().broadcastList = addresses ? addresses : dplay::kBroadcastListByDefault;
}

void SetDirectPlayPorts(WORD first, WORD count) {
  std::lock_guard<std::mutex> lock(dplay::g_mutex);
  dplay::provider().portFirst = first ? first : 47624;
  // A count of 0 becomes 1, so the range is not empty.
  dplay::provider().portCount = count ? count : 1;
}

void SetDirectPlayPortMapping(bool on) {
  std::lock_guard<std::mutex> lock(dplay::g_mutex);
  dplay::provider().portMapping = on;
}

void SetDirectPlayStunServer(const char* server) {
  std::lock_guard<std::mutex> lock(dplay::g_mutex);
  dplay::provider().stunServer = server ? server : "";
}

void SetDirectPlayPortMappingLease(DWORD seconds) {
  std::lock_guard<std::mutex> lock(dplay::g_mutex);
  // 0 gives 3600, 45 is raised to 60, and 7200 stays.
  dplay::provider().mappingLease = seconds == 0 ? 3600 : seconds < 60 ? 60 : seconds;
}

void SetDirectPlayNetworkSimulator(DWORD lossPercent, DWORD delayMs, DWORD jitterMs) {
  std::lock_guard<std::mutex> lock(dplay::g_mutex);
  dplay::g_simulator.lossPercent = lossPercent > 100 ? 100 : lossPercent;
  dplay::g_simulator.delayMs = delayMs > 10000 ? 10000 : delayMs;
  dplay::g_simulator.jitterMs = jitterMs > 10000 ? 10000 : jitterMs;
}

void SetDirectPlayRelayFault(DWORD mode) {
  std::lock_guard<std::mutex> lock(dplay::g_mutex);
  // A mode above 2 turns the fault off.
  dplay::g_simulator.relayFault = mode <= 2 ? mode : 0;
}

void SetDirectPlayBlockedPorts(const char* ports) {
  std::lock_guard<std::mutex> lock(dplay::g_mutex);
  dplay::SimulatorSettings& s = dplay::g_simulator;
  // Each call replaces the old list, so null or "" clears it.
  s.blockedCount = 0;
  for (const char* p = ports; p && *p && s.blockedCount < s.kMaxBlocked;) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 10);
    if (end == p) break;
    // Numbers that do not fit a port are skipped without ending the parse: "80,0,70000,81" stores
    // 80 and 81.
    if (v > 0 && v <= 0xFFFF) s.blocked[s.blockedCount++] = uint16_t(v);
    p = *end == ',' ? end + 1 : end;
    // Only a comma continues the list, so "80;81" stores just 80.
    if (*end != ',') break;
  }
}

}  // namespace platform

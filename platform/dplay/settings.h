// The provider settings behind the platform::SetDirectPlay* calls, read by the session
// objects when they need them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dplay {

// A build for tests of the whole program may define QUARBO_DPLAY_LOOPBACK_ONLY: the game
// then enumerates by the loopback broadcast alone and never sends to a real interface.
#ifdef QUARBO_DPLAY_LOOPBACK_ONLY
constexpr bool kBroadcastAutoByDefault = false;
constexpr const char* kBroadcastListByDefault = "127.255.255.255";
#else
constexpr bool kBroadcastAutoByDefault = true;
constexpr const char* kBroadcastListByDefault = "";
#endif

struct ProviderSettings {
  std::string hostAddress;
  bool broadcastAuto = kBroadcastAutoByDefault;
  std::string broadcastList = kBroadcastListByDefault;  // used when broadcastAuto is false
  uint16_t portFirst = 47624;
  uint16_t portCount = 16;
  bool portMapping = false;  // ask the home router to forward the session port
  std::string stunServer;    // checks the router's public address; "" for none
  uint32_t mappingLease = 3600;
};

struct SimulatorSettings {
  static constexpr size_t kMaxBlocked = 8;
  uint32_t lossPercent = 0, delayMs = 0, jitterMs = 0;
  // Source ports everything from is dropped: a pair of machines on one host that
  // cannot reach each other.
  uint16_t blocked[kMaxBlocked] = {};
  size_t blockedCount = 0;
  uint32_t relayFault = 0;  // 1: a relay drops what it should pass on, 2: alters it
  bool active() const { return lossPercent || delayMs || jitterMs || blockedCount; }
  bool blocks(uint16_t port) const {
    for (size_t i = 0; i < blockedCount; ++i)
      if (blocked[i] == port) return true;
    return false;
  }
};

ProviderSettings providerSettings();
SimulatorSettings simulatorSettings();

}  // namespace dplay

// The provider settings behind the platform::SetDirectPlay* calls, read by the session
// objects when they need them.
#pragma once

#include <cstdint>
#include <string>

namespace dplay {

struct ProviderSettings {
  std::string hostAddress;
  bool broadcastAuto = true;
  std::string broadcastList;  // used when broadcastAuto is false
  uint16_t portFirst = 47624;
  uint16_t portCount = 16;
};

struct SimulatorSettings {
  uint32_t lossPercent = 0, delayMs = 0, jitterMs = 0;
  bool active() const { return lossPercent || delayMs || jitterMs; }
};

ProviderSettings providerSettings();
SimulatorSettings simulatorSettings();

}  // namespace dplay

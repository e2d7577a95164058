// Which addresses the LAN enumeration broadcasts to, picked from interface lists made up
// here: nothing is sent.
#include <gtest/gtest.h>
#include <net/if.h>

#include "platform/dplay/wire/broadcast.h"

namespace {

using dplay::InterfaceAddress;
using dplay::pickBroadcastAddresses;

// Packs the octets in host order, first octet in the top byte: ip(192, 168, 1, 255) is 0xC0A801FF.
constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

TEST(PlatformDplayBroadcast, DirectedBroadcastOfEveryUsableInterface) {
  const unsigned up = IFF_UP | IFF_BROADCAST | IFF_RUNNING;
  const std::vector<InterfaceAddress> list = {
      {"lo", IFF_UP | IFF_LOOPBACK | IFF_RUNNING, ip(127, 0, 0, 1), ip(255, 0, 0, 0), 0},
      {"eth0", up, ip(192, 168, 1, 20), ip(255, 255, 255, 0), ip(192, 168, 1, 255)},
      {"eth1", up, ip(10, 4, 0, 7), ip(255, 255, 0, 0), 0},  // none given: computed
      {"wlan0", IFF_BROADCAST, ip(172, 16, 0, 2), ip(255, 255, 255, 0), ip(172, 16, 0, 255)},
      {"tun0", IFF_UP | IFF_POINTOPOINT, ip(10, 8, 0, 2), ip(255, 255, 255, 255), 0},
      {"eth2", up, ip(192, 168, 1, 21), ip(255, 255, 255, 0), ip(192, 168, 1, 255)},
      {"eth3", up, ip(100, 64, 0, 1), ip(255, 255, 255, 254), 0},
      {"eth4", IFF_UP, ip(192, 168, 9, 1), ip(255, 255, 255, 0), 0},
  };
  EXPECT_EQ(pickBroadcastAddresses(list),
            (std::vector<uint32_t>{ip(192, 168, 1, 255), ip(10, 4, 255, 255)}));
}

TEST(PlatformDplayBroadcast, StrayBroadcastValuesAreRecomputed) {
  const unsigned up = IFF_UP | IFF_BROADCAST;
  EXPECT_EQ(pickBroadcastAddresses(
                {{"eth0", up, ip(192, 168, 1, 20), ip(255, 255, 255, 0), ip(10, 0, 0, 255)}}),
            (std::vector<uint32_t>{ip(192, 168, 1, 255)}));
  // Never the limited broadcast nor anything on loopback.
  EXPECT_TRUE(pickBroadcastAddresses({{"x", up, ip(127, 0, 0, 2), ip(255, 0, 0, 0), 0}}).empty());
  EXPECT_TRUE(pickBroadcastAddresses({{"x", up, 0, 0, 0}}).empty());
  EXPECT_TRUE(pickBroadcastAddresses({}).empty());
}

}  // namespace

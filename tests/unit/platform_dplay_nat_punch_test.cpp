// Which address a machine uses for another behind routers: the LAN address only when the
// host sees both at the same address, and never one that is not a unicast address.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "platform/dplay/nat/punch.h"

namespace {

using namespace dplay;

uint32_t ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return htonl(uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d);
}

TEST(PlatformDplayPunch, TheLanAddressOnlyBehindTheSameRouter) {
  const Endpoint pub{ip(203, 0, 113, 2), 47624};
  const Endpoint lan{ip(192, 168, 2, 2), 47624};
  struct {
    const char* what;
    uint32_t selfSeen;
    Endpoint seen, lan;
    Endpoint want;
  } cases[] = {
      {"same router", ip(203, 0, 113, 2), pub, lan, lan},
      {"another router", ip(203, 0, 113, 3), pub, lan, pub},
      {"own address not known", 0, pub, lan, pub},
      {"same router, no LAN address", ip(203, 0, 113, 2), pub, {}, pub},
      {"same router, LAN port 0", ip(203, 0, 113, 2), pub, {lan.host, 0}, pub},
      {"same router, LAN address multicast", ip(203, 0, 113, 2), pub, {ip(224, 0, 0, 1), 47624},
       pub},
      {"same router, LAN address broadcast", ip(203, 0, 113, 2), pub,
       {ip(255, 255, 255, 255), 47624}, pub},
      {"same router, LAN address 0/8", ip(203, 0, 113, 2), pub, {ip(0, 1, 2, 3), 47624}, pub},
      {"same address, other port: still one router", ip(203, 0, 113, 2),
       {ip(203, 0, 113, 2), 50000}, lan, lan},
      {"a LAN without routers: seen at their own", ip(10, 77, 0, 3), {ip(10, 77, 0, 2), 47624},
       {ip(10, 77, 0, 2), 47624}, {ip(10, 77, 0, 2), 47624}},
  };
  for (const auto& c : cases) {
    const Endpoint got = chooseAddress(c.selfSeen, c.seen, c.lan);
    EXPECT_EQ(got.host, c.want.host) << c.what;
    EXPECT_EQ(got.port, c.want.port) << c.what;
  }
}

TEST(PlatformDplayPunch, OnlyUnicastAddressesAreDialable) {
  const uint32_t broadcasts[] = {ntohl(ip(192, 168, 2, 255))};
  struct {
    uint32_t address;
    bool want;
  } cases[] = {
      {ip(203, 0, 113, 1), true},      {ip(192, 168, 2, 2), true},   {ip(127, 0, 0, 1), true},
      {ip(0, 0, 0, 0), false},         {ip(0, 9, 9, 9), false},      {ip(224, 0, 0, 251), false},
      {ip(239, 1, 1, 1), false},       {ip(240, 0, 0, 1), false},    {ip(255, 255, 255, 255), false},
      {ip(192, 168, 2, 255), false},   {ip(192, 168, 3, 255), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dialableGiven(c.address, broadcasts, 1), c.want) << std::hex << ntohl(c.address);
}

TEST(PlatformDplayPunch, TheLocalAddressOfARouteIsNotLoopback) {
  // Towards loopback there is no LAN address worth telling anyone.
  EXPECT_EQ(localAddressToward(ip(127, 0, 0, 1), 47624), 0u);
}

}  // namespace

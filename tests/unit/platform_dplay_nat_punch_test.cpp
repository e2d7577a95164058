// Which address a machine uses for another behind routers: the LAN address only when the
// host sees both at the same address, then the router mapping the other reported, then
// where the host sees it; never one that is not a unicast address.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "platform/dplay/nat/home.h"
#include "platform/dplay/nat/punch.h"

namespace {

using namespace dplay;

uint32_t ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return htonl(uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d);
}

TEST(PlatformDplayPunch, TheLanAddressBehindTheSameRouterThenTheMappingThenTheSeen) {
  const Endpoint pub{ip(203, 0, 113, 2), 47624};
  const Endpoint lan{ip(192, 168, 2, 2), 47624};
  const Endpoint map{ip(203, 0, 113, 2), 47625};
  struct {
    const char* what;
    uint32_t selfSeen;
    Endpoint seen, lan;
    Endpoint want;
    Endpoint mapped = {};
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
      {"same router, with a mapping: still the LAN", ip(203, 0, 113, 2), pub, lan, lan, map},
      {"another router, with a mapping", ip(203, 0, 113, 3), pub, lan, map, map},
      {"own address not known, with a mapping", 0, pub, lan, map, map},
      // The case of a second machine of the host's home: the host sees it on its LAN.
      {"a machine the host sees on its own LAN, from outside", ip(203, 0, 113, 3), lan, lan,
       map, map},
      {"another router, no mapping", ip(203, 0, 113, 3), pub, lan, pub, {}},
      {"a mapping of port 0", ip(203, 0, 113, 3), pub, lan, pub, {map.host, 0}},
      {"a mapping at a multicast address", ip(203, 0, 113, 3), pub, lan, pub,
       {ip(239, 255, 255, 250), 47625}},
      {"a mapping at the limited broadcast", ip(203, 0, 113, 3), pub, lan, pub,
       {ip(255, 255, 255, 255), 47625}},
      {"a mapping in 0/8", ip(203, 0, 113, 3), pub, lan, pub, {ip(0, 1, 2, 3), 47625}},
  };
  for (const auto& c : cases) {
    const Endpoint got = chooseAddress(c.selfSeen, c.seen, c.lan, {}, 0, c.mapped);
    EXPECT_EQ(got.host, c.want.host) << c.what;
    EXPECT_EQ(got.port, c.want.port) << c.what;
  }
}

// With the homes known they decide, not the address the host sees: two homes behind one
// carrier address with one LAN range stay apart, a machine that joined its own home's host
// through the router's public address is still reached at its LAN address, and a machine
// the host sees on its own LAN is reached from outside at the host's address.
TEST(PlatformDplayPunch, HomesDecideWhenKnown) {
  const Endpoint carrier{ip(198, 51, 100, 7), 40001};
  const Endpoint lan{ip(192, 168, 1, 3), 47625};
  const Endpoint onHostLan{ip(192, 168, 1, 3), 47625};
  const uint32_t hostPublic = ip(203, 0, 113, 1);
  struct {
    const char* what;
    uint32_t selfSeen;
    Endpoint seen;
    Homes homes;
    uint32_t host;
    Endpoint want;
    Endpoint mapped = {};
  } cases[] = {
      {"two homes behind one carrier address", ip(198, 51, 100, 7), carrier, {1, 2, 3}, hostPublic,
       carrier},
      {"one home, seen apart (joined through the router)", ip(192, 168, 1, 1),
       {hostPublic, 47625}, {1, 1, 1}, ip(192, 168, 1, 2), lan},
      {"a machine of the host's home, from outside", ip(198, 51, 100, 9), onHostLan, {2, 1, 1},
       hostPublic, {hostPublic, 47625}},
      {"... unless the host is reached at a private address", ip(10, 9, 0, 2), onHostLan,
       {2, 1, 1}, ip(10, 9, 0, 1), onHostLan},
      {"a machine of the host's home that the host sees at a public one", ip(198, 51, 100, 9),
       {ip(203, 0, 113, 50), 47625}, {2, 1, 1}, hostPublic, {ip(203, 0, 113, 50), 47625}},
      {"a home not known: the older rule", ip(198, 51, 100, 7), carrier, {0, 2, 3}, hostPublic,
       lan},
      // Its own mapping comes before the host's address, and after its LAN address.
      {"a machine of the host's home with a mapping, from outside", ip(198, 51, 100, 9),
       onHostLan, {2, 1, 1}, hostPublic, {hostPublic, 47626}, {hostPublic, 47626}},
      {"one home, with a mapping", ip(192, 168, 1, 1), {hostPublic, 47625}, {1, 1, 1},
       ip(192, 168, 1, 2), lan, {hostPublic, 47626}},
      {"two homes behind one carrier address, with a mapping", ip(198, 51, 100, 7), carrier,
       {1, 2, 3}, hostPublic, {ip(198, 51, 100, 7), 47626}, {ip(198, 51, 100, 7), 47626}},
  };
  for (const auto& c : cases) {
    const Endpoint got = chooseAddress(c.selfSeen, c.seen, lan, c.homes, c.host, c.mapped);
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

namespace {

// The home id is the default gateway's hardware address, keyed by the session: the same
// for one router, another for another router at the same LAN address, none without one.
TEST(PlatformDplayHome, TheDefaultGatewaysHardwareAddressKeyedBySession) {
  const std::string routes =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
  auto arp = [](const char* mac) {
    return std::string("IP address       HW type     Flags       HW address            Mask     Device\n"
                       "192.168.1.7      0x1         0x2         02:00:00:00:00:07     *        eth0\n"
                       "192.168.1.1      0x1         0x2         ") +
           mac + "     *        eth0\n";
  };
  const GUID one = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, two = {9, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const uint32_t a = homeIdFrom(routes, arp("52:54:00:12:34:56"), one);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(homeIdFrom(routes, arp("52:54:00:12:34:56"), one), a) << "one router, one id";
  EXPECT_NE(homeIdFrom(routes, arp("52:54:00:12:34:57"), one), a) << "another router";
  EXPECT_NE(homeIdFrom(routes, arp("52:54:00:12:34:56"), two), a) << "another session";
  EXPECT_EQ(homeIdFrom(routes, arp("00:00:00:00:00:00"), one), 0u) << "not resolved yet";
  const std::string noDefault = routes.substr(0, routes.rfind("eth0\t00000000"));
  EXPECT_EQ(homeIdFrom(noDefault, arp("52:54:00:12:34:56"), one), 0u) << "no default route";
}

}  // namespace

// Which members a joiner dials from a host's list, and which newcomers a member punches
// towards: how many, and which addresses.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "platform/dplay/nat/member_dial.h"

namespace {

using namespace dplay;

constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

TEST(MemberDial, LimitFollowsTheSessionsCap) {
  struct Case {
    uint32_t maxPlayers;
    size_t machines, limit;
  } cases[] = {
      {0, 64, 62}, {2, 64, 2}, {4, 64, 4}, {62, 64, 62}, {63, 64, 62}, {1000, 64, 62}, {0, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(memberDialLimit(c.maxPlayers, c.machines), c.limit)
        << c.maxPlayers << " " << c.machines;
}

TEST(MemberDial, OnlyUnicastAddressesOfTheHostsKind) {
  std::vector<InterfaceAddress> lan(1);
  lan[0].address = ip(192, 168, 1, 5);
  lan[0].broadcast = ip(192, 168, 1, 255);
  const uint32_t lanHost = ip(192, 168, 1, 2), loopHost = ip(127, 0, 0, 1);
  struct Case {
    const char* name;
    uint32_t member, host;
    bool dialled;
  } cases[] = {
      {"LAN member of a LAN host", ip(192, 168, 1, 7), lanHost, true},
      {"member elsewhere", ip(10, 1, 2, 3), lanHost, true},
      {"loopback member of a loopback host", ip(127, 0, 0, 3), loopHost, true},
      {"LAN member of a loopback host", ip(192, 168, 1, 7), loopHost, true},
      {"loopback member of a LAN host", ip(127, 0, 0, 1), lanHost, false},
      {"0/8", ip(0, 0, 0, 0), lanHost, false},
      {"0.1.2.3", ip(0, 1, 2, 3), lanHost, false},
      {"multicast", ip(224, 0, 0, 1), lanHost, false},
      {"multicast top", ip(239, 255, 255, 250), lanHost, false},
      {"class E", ip(240, 0, 0, 1), lanHost, false},
      {"limited broadcast", ip(255, 255, 255, 255), lanHost, false},
      {"this network's broadcast", ip(192, 168, 1, 255), lanHost, false},
      {"this machine's own address", ip(192, 168, 1, 5), lanHost, false},
      {"this machine's own address, of a loopback host", ip(192, 168, 1, 5), loopHost, true},
  };
  for (const Case& c : cases) EXPECT_EQ(memberDialable(c.member, c.host, lan), c.dialled) << c.name;
}

// A joiner's dial and a member's punches go to the address chooseAddress picks, and only
// when a joiner of this host would dial it: a host away from loopback cannot aim them at
// this machine's own services.
TEST(MemberDial, TargetsOfDialsAndPunches) {
  std::vector<InterfaceAddress> lan(1);
  lan[0].address = ip(192, 168, 1, 5);
  lan[0].broadcast = ip(192, 168, 1, 255);
  auto at = [](uint32_t a, uint16_t port) { return Endpoint{htonl(a), port}; };
  const uint32_t remoteHost = htonl(ip(203, 0, 113, 9)), loopHost = htonl(ip(127, 0, 0, 1));
  const uint32_t self = htonl(ip(203, 0, 113, 2));
  const Endpoint pub = at(ip(203, 0, 113, 3), 47624), home = at(ip(192, 168, 1, 7), 47624);
  struct Case {
    const char* name;
    uint32_t selfSeen;
    Endpoint seen, lan;
    uint32_t host;
    Endpoint want;
    Endpoint mapped = {};
  } cases[] = {
      {"another router: where the host sees it", self, pub, home, remoteHost, pub},
      {"same router: its LAN address", pub.host, pub, home, remoteHost, home},
      {"same router, LAN address on loopback, from a host away from loopback", pub.host, pub,
       at(ip(127, 0, 0, 1), 47624), remoteHost, {}},
      {"loopback, from a host away from loopback", self, at(ip(127, 0, 0, 1), 47624), {},
       remoteHost, {}},
      {"loopback of a loopback host", 0, at(ip(127, 0, 0, 1), 47700), {}, loopHost,
       at(ip(127, 0, 0, 1), 47700)},
      {"multicast", self, at(ip(239, 255, 255, 250), 1900), {}, remoteHost, {}},
      {"this network's broadcast", self, at(ip(192, 168, 1, 255), 47624), {}, remoteHost, {}},
      {"port 0", self, at(ip(203, 0, 113, 3), 0), {}, remoteHost, {}},
      // A hostile host naming this machine's own address: never its services, only
      // another session object of this machine, on a session port.
      {"its own LAN address, same router", pub.host, pub, at(ip(192, 168, 1, 5), 53), remoteHost,
       {}},
      {"its own address, from a host elsewhere", self, at(ip(192, 168, 1, 5), 5353), {},
       remoteHost, {}},
      {"its own address at a session port", pub.host, pub, at(ip(192, 168, 1, 5), 47625),
       remoteHost, at(ip(192, 168, 1, 5), 47625)},
      {"its own address, of a loopback host", 0, at(ip(192, 168, 1, 5), 53), {}, loopHost,
       at(ip(192, 168, 1, 5), 53)},
      // A reported mapping is dialled by the same rules, and one that may not be is passed
      // over for the next choice.
      {"another router, its mapping", self, pub, home, remoteHost, at(ip(203, 0, 113, 3), 47625),
       at(ip(203, 0, 113, 3), 47625)},
      {"a mapping at this machine's own service", self, pub, home, remoteHost, pub,
       at(ip(192, 168, 1, 5), 53)},
      {"a mapping on loopback, from a host away from loopback", self, pub, home, remoteHost, pub,
       at(ip(127, 0, 0, 1), 47625)},
      {"a mapping at this network's broadcast", self, pub, home, remoteHost, pub,
       at(ip(192, 168, 1, 255), 47625)},
  };
  for (const Case& c : cases) {
    const Endpoint got = memberTarget(c.selfSeen, c.seen, c.lan, c.host, lan, {47624, 16}, {}, c.mapped);
    EXPECT_EQ(got.host, c.want.host) << c.name;
    EXPECT_EQ(got.port, c.want.port) << c.name;
  }
}

}  // namespace

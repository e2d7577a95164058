// The host's desktop notification says what the line on standard output says: the address
// friends type, or which UDP port to forward to which address of this machine.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "platform/dplay/nat/host_notice.h"

namespace {

uint32_t ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

TEST(HostNotice, SaysWhereFriendsJoinOrWhatToForward) {
  struct Case {
    bool mapped;
    uint16_t publicPort, port;
    uint32_t lan;
    const char* summary;
    const char* inBody;
  } cases[] = {
      {true, 47624, 47624, 0, "Friends join at 203.0.113.1", "type 203.0.113.1 into"},
      {true, 47639, 47625, 0, "Friends join at 203.0.113.1", "forwards UDP port 47639 (UPnP)"},
      {true, 50000, 47624, 0, "Friends join at 203.0.113.1:50000", "type 203.0.113.1:50000 into"},
      {false, 0, 47625, ip("192.168.1.2"), "Forward UDP port 47625 to 192.168.1.2",
       "forward UDP port 47625 on your router to this machine, 192.168.1.2,"},
      {false, 0, 47624, 0, "Forward UDP port 47624 to this machine",
       "forward UDP port 47624 on your router to this machine, and"},
  };
  for (const Case& c : cases) {
    dplay::PortMapper::Outcome o;
    o.mapped = c.mapped;
    o.protocol = c.mapped ? "UPnP" : "";
    o.mapping.publicAddress = c.mapped ? ip("203.0.113.1") : 0;
    o.mapping.publicPort = c.publicPort;
    const dplay::DesktopNotice n = dplay::HostDesktopNotice(o, c.port, 47624, 16, c.lan);
    EXPECT_EQ(n.summary, c.summary);
    EXPECT_NE(n.body.find(c.inBody), std::string::npos) << n.body;
  }
}

}  // namespace

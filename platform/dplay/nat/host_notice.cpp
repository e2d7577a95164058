// The host's desktop notification about router mapping.
#include "platform/dplay/nat/host_notice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/dplay/nat/http.h"
#include "platform/notify/desktop_notify.h"

namespace dplay {

// A zero `lan` puts "this machine" in the title and leaves the address out of the body, so the
// text still reads well when the address is unknown.
DesktopNotice HostDesktopNotice(const PortMapper::Outcome& outcome, uint16_t port, uint16_t first,
                                uint16_t count, uint32_t lan) {
  const std::string portText = std::to_string(port);
  if (!outcome.mapped) {
    const std::string machine = lan ? DottedQuad(lan) : "this machine";
    return {"Forward UDP port " + portText + " to " + machine,
            "No router forwarded the game's port. To play with friends over the internet, "
            "forward UDP port " + portText + " on your router to this machine" +
                (lan ? ", " + DottedQuad(lan) : "") +
                ", and give friends the router's public address."};
  }
  const uint16_t pub = outcome.mapping.publicPort;
  std::string where = DottedQuad(outcome.mapping.publicAddress);
  // With first 2300 and count 4, port 2303 is left out of the address and 2304 is appended. The
  // sum is taken in 32 bits, so a range that reaches port 65535 ends at 65536 instead of wrapping
  // to 0.
  if (pub < first || uint32_t(pub) >= uint32_t(first) + count) where += ":" + std::to_string(pub);
  return {"Friends join at " + where,
          "The router forwards UDP port " + std::to_string(pub) + " (" + outcome.protocol +
              "). Friends on the internet type " + where + " into the address prompt."};
}

uint32_t LanAddressTowardsInternet() {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  // Connecting a UDP socket only picks the route and the source address; it sends nothing.
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(0xC0000201);  // 192.0.2.1, a documentation address
  sockaddr_in self{};
  socklen_t size = sizeof self;
  uint32_t out = 0;
  // After the connect, getsockname gives the source address the kernel picked. With no route the
  // connect fails and the result stays 0; a loopback or link-local source gives 0 too.
  if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&self), &size) == 0 && RoutableUnicast(self.sin_addr.s_addr))
    out = self.sin_addr.s_addr;
  close(s);
  return out;
}

void NotifyHostsPlayer(const PortMapper::Outcome& outcome, uint16_t port, uint16_t first,
                       uint16_t count) {
  uint32_t lan = outcome.mapping.lanAddress;
  // The routing table is asked only when the mapping attempt left no LAN address. The text for a
  // mapped port does not use `lan`, so no lookup is made for it.
  if (!outcome.mapped && !lan) lan = LanAddressTowardsInternet();
  const DesktopNotice n = HostDesktopNotice(outcome, port, first, count, lan);
  platform::NotifyDesktop(n.summary, n.body);
}

}  // namespace dplay

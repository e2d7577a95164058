/*
 * Learns this machine's public IPv4 address from one STUN server over UDP. The request carries a
 * random id and is repeated until the parser accepts an answer to it or the Bound ends; the
 * answer's address attributes then give the result. Failures come back as 0 or false, with no
 * reason given.
 */
#include "platform/dplay/nat/stun.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace dplay {
namespace {

constexpr uint32_t kMagic = 0x2112A442;
constexpr int kRetryMs = 250;

uint16_t get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The mapped address in a binding success answer to `id`, or 0.
uint32_t parse(const uint8_t* d, size_t n, const uint8_t* id) {
  // The 20-byte header is type, length, magic and the 12-byte id; matching the id drops answers to
  // other requests.
  if (n < 20 || get16(d) != 0x0101 || get32(d + 4) != kMagic || std::memcmp(d + 8, id, 12) != 0)
    return 0;
  const size_t length = get16(d + 2);
  if (length + 20 != n || length % 4) return 0;
  uint32_t plain = 0, xored = 0;
  for (size_t at = 20; at + 4 <= n;) {
    const uint16_t type = get16(d + at), size = get16(d + at + 2);
    // Values are padded to four bytes, which the size leaves out: a size of 5 advances by 4 + 8 =
    // 12.
    const size_t next = at + 4 + ((size + 3u) & ~3u);
    if (next > n) return 0;
    // Size 8 with family 1 is IPv4; the check on `next` has already proved these bytes are inside
    // the datagram.
    if ((type == 0x0001 || type == 0x0020) && size == 8 && d[at + 5] == 1) {
      const uint32_t a = get32(d + at + 8);
      // The XOR form is undone with the magic: 0xE112A643 becomes 0xC0000201, which is 192.0.2.1.
      if (type == 0x0020) xored = a ^ kMagic;
      else plain = a;
    }
    at = next;
  }
  // The XOR form wins because some routers rewrite plain addresses they find in a payload.
  const uint32_t host = xored ? xored : plain;
  return host ? htonl(host) : 0;
}

}  // namespace

bool ParseStunServer(const std::string& text, StunServer* out) {
  const size_t colon = text.find(':');
  const std::string host = text.substr(0, colon);
  StunServer s;
  in_addr a{};
  // Takes numeric addresses only, so no name lookup can block here.
  if (host.empty() || inet_pton(AF_INET, host.c_str(), &a) != 1 || a.s_addr == 0) return false;
  s.address = a.s_addr;
  if (colon != std::string::npos) {
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const unsigned long p = std::strtoul(port.c_str(), nullptr, 10);
    if (p == 0 || p > 65535) return false;
    s.port = uint16_t(p);
  }
  *out = s;
  return true;
}

uint32_t StunPublicAddress(const StunServer& server, const Bound& bound) {
  if (server.address == 0) return 0;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server.port);
  to.sin_addr.s_addr = server.address;
  uint8_t request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
  size_t got = 0;
  // getrandom may fill only part; if it fails, `got` stays below 12 and nothing is sent.
  while (got < 12) {
    const ssize_t n = getrandom(request + 8 + got, 12 - got, 0);
    if (n <= 0) break;
    got += size_t(n);
  }
  uint32_t seen = 0;
  // Connected: only the server's own datagrams are read.
  if (got == 12 && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    // Due at once, so the first pass sends the request.
    auto resend = std::chrono::steady_clock::now();
    while (!seen && !bound.over()) {
      if (std::chrono::steady_clock::now() >= resend) {
        send(fd, request, sizeof request, 0);
        resend += std::chrono::milliseconds(kRetryMs);
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, bound.sliceMs()) <= 0) continue;
      uint8_t answer[548];
      const ssize_t n = recv(fd, answer, sizeof answer, 0);
      // A refused answer leaves `seen` at 0, and the loop goes on waiting.
      if (n > 0) seen = parse(answer, size_t(n), request + 8);
    }
  }
  close(fd);
  return seen;
}

}  // namespace dplay

// A STUN binding request (RFC 5389): the address a server on the internet sees this
// machine's datagrams come from. The second opinion on what a router says its public
// address is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dplay/nat/bound.h"

namespace dplay {

struct StunServer {
  uint32_t address = 0;  // network byte order; 0: none
  uint16_t port = 3478;
};

// "a.b.c.d[:port]"; false (and no server) for anything else.
bool ParseStunServer(const std::string& text, StunServer* out);

// The public address the server saw (network byte order), or 0 when none answered soundly.
uint32_t StunPublicAddress(const StunServer& server, const Bound& bound);

}  // namespace dplay

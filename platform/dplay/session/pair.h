// One end's state of a relayed pair: two members that cannot reach each other directly
// and talk through a third (session/relay.cpp); a relay's budgets; the route lines
// (session/routes.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/dplay/nat/punch.h"
#include "platform/dplay/wire/format.h"
#include "platform/dplay/dplay.h"

namespace dplay {

struct RelayPair {
  uint8_t key[kPairKeyBytes]{};  // from the host; the relay never has it
  Endpoint target;               // where to dial the other end directly
  DPID relay = 0;                // the member this end sends through, 0 for none yet
  uint32_t sendOrdered = 0, sendUnordered = 0;  // next numbers of this end's streams
  uint32_t ackedOrdered = 0, ackedUnordered = 0;  // what the other end acknowledged
  uint32_t recvOrdered = 0, recvUnordered = 0;    // next numbers awaited from it
  std::deque<std::vector<uint8_t>> unacked;  // ordered messages from ackedOrdered on
  // When each stream last made progress while something of it waits for an ack; 0
  // when nothing waits. Past kPairAckMs the relay is tried once more, then left.
  uint64_t orderedSince = 0, unorderedSince = 0;
  bool retried = false;
  uint64_t sentAt = 0, nextDirectTry = 0;
  uint64_t heardAt = 0;  // the last sealed message from the other end, or the key's coming
  bool ackDue = false;
  std::map<DPID, uint16_t> legs;  // the other end's round trips, by machine
  std::map<DPID, uint64_t> bad;   // relays that lost or spoiled messages, until when
};

// What a relay has left to pass on for one pair and direction, or in all.
struct RelayBudget {
  double bytes = 0;
  uint64_t at = 0;
};

// The route line last said of one other machine, and one waiting to be said.
struct RouteSaid {
  std::string kind;  // what the line said: "direct", "punched", "relayed through N"
  std::string line;
  std::string pending;
  uint64_t due = 0;
};

}  // namespace dplay

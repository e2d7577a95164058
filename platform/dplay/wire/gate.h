// What the session socket lets through to ENet: a look at raw ENet datagrams from
// addresses that are not linked yet, and per-address rate limits. Pure; no sockets.
//
// The parts of an ENet datagram read here (ENet's integers are big-endian):
//   0   2  peer slot in the low 12 bits; 0x4000 compressed, 0x8000 sent time follows,
//          0x3000 session bits. Slot 0xFFF: no peer yet, a connection request.
//   2   2  sent time, only with 0x8000
//   .   4  the link's tag (link_tag.h); this layer's hosts always carry it
//   .   4  first command header: command in the low 4 bits (2 = CONNECT), channel,
//          sequence number
//   .  44  CONNECT body; bytes 36..39 are the connect id the connecting side chose (as
//          it lies in memory), the last 4 the connect data (big-endian): the join
//          cookie or join token this layer checks before ENet allocates a peer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

namespace dplay {

enum class EnetKind {
  Malformed,  // too short, compressed, or a connection request that does not parse
  Connect,    // a connection request; its connect data is reported
  Other,      // addressed to an existing ENet peer slot
};

// Classifies one raw ENet datagram. A connection request is a datagram for peer slot
// 0xFFF whose first command is CONNECT, whole.
EnetKind inspectEnetDatagram(const uint8_t* data, size_t size, uint32_t* connectData,
                             uint32_t* connectId = nullptr);
// The ENet peer slot a datagram is for (0xFFF: a connection request); size at least 2.
uint16_t enetPeerSlot(const uint8_t* data);
// What the commands of a datagram of a link ask of ENet. ENet reads them in order and
// stops at the first that does not parse; so does this.
struct EnetCommands {
  size_t kept = 0;           // commands ENet keeps a record of: data, or an acknowledgement owed
  size_t data = 0;           // bytes of payload they carry
  bool disconnects = false;  // one is a DISCONNECT: the other end asks to close the link
  bool forged = false;       // one is a command no machine of this layer sends
};
// Forged: a data command with an empty payload (every link message has a kind byte), or
// one on the unreliable channel whose reliable sequence number is neither `unreliableAt`
// (where the link's unreliable channel is) nor the one after. That channel carries only
// unreliable messages, and ENet sends one of them reliably after every 65535 others; the
// rest of the time the number stays, so nothing has to wait there for a reliable command.
EnetCommands readEnetCommands(const uint8_t* data, size_t size, uint16_t unreliableAt = 0);
// True when one of the datagram's commands is a DISCONNECT.
bool enetDatagramDisconnects(const uint8_t* data, size_t size);

// Token buckets per IPv4 address: `burst` at once, refilled at `perSecond`. The table
// holds at most `maxAddresses`; when full, the address heard from longest ago goes, in
// constant time, so a flood of new source addresses costs no more than one.
class RateLimiter {
 public:
  RateLimiter(double burst, double perSecond, size_t maxAddresses);
  bool allow(uint32_t address, uint64_t nowMs);
  size_t tracked() const { return buckets_.size(); }

 private:
  struct Bucket {
    double tokens;
    uint64_t last;
    std::list<uint32_t>::iterator age;
  };
  double burst_, perSecond_;
  size_t max_;
  std::list<uint32_t> byAge_;  // most recently heard first
  std::unordered_map<uint32_t, Bucket> buckets_;
};

}  // namespace dplay

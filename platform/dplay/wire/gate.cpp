/*
 * Parses raw ENet datagrams by hand, without an ENet host, and keeps a token bucket per address.
 * Both parsers refuse compressed datagrams, whose commands can't be read in place, and step over
 * the header and tag to the first command. One classifies a datagram by its peer slot and first
 * command; the other walks the commands and totals what they ask for. The rate limiter shares no
 * state with them, and the caller supplies its clock.
 */
#include "platform/dplay/wire/gate.h"

#include <enet/enet.h>
#include <enet/protocol.h>

#include <cstddef>
#include <cstring>

#include "platform/dplay/wire/format.h"

namespace dplay {

// Clears the flag and session bits, so 0x8FFF gives slot 0xFFF.
uint16_t enetPeerSlot(const uint8_t* data) {
  const uint16_t word = uint16_t((data[0] << 8) | data[1]);
  return word & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
}

EnetKind inspectEnetDatagram(const uint8_t* data, size_t size, uint32_t* connectData,
                             uint32_t* connectId) {
  if (!data || size < 2) return EnetKind::Malformed;
  const uint16_t word = uint16_t((data[0] << 8) | data[1]);
  if (word & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return EnetKind::Malformed;
  const uint16_t peer =
      word & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
  if (peer != ENET_PROTOCOL_MAXIMUM_PEER_ID) return EnetKind::Other;
  // Peer word, sent time when flagged, then the tag.
  const size_t header = ((word & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2) + 4;
  // Command header (4) then the CONNECT body; connect data is its last 4 bytes.
  constexpr size_t kConnectSize = 48;
  // With a sent time the header is 8 bytes, so a request needs at least 56; without it, 54. This
  // check covers the fixed-offset reads below.
  if (size < header + kConnectSize) return EnetKind::Malformed;
  const uint8_t* cmd = data + header;
  if ((cmd[0] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT)
    return EnetKind::Malformed;
  const uint8_t* d = cmd + kConnectSize - 4;
  if (connectData) *connectData = (uint32_t(d[0]) << 24) | (d[1] << 16) | (d[2] << 8) | d[3];
  if (connectId) std::memcpy(connectId, cmd + 40, 4);
  return EnetKind::Connect;
}

EnetCommands readEnetCommands(const uint8_t* data, size_t size, uint16_t unreliableAt) {
  EnetCommands out;
  if (!data || size < 2) return out;
  const uint16_t word = uint16_t((data[0] << 8) | data[1]);
  if (word & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return out;
  size_t at = ((word & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2) + 4;
  // Stopping early keeps what was counted from the commands before.
  while (at + sizeof(ENetProtocolCommandHeader) <= size) {
    const uint8_t command = data[at] & ENET_PROTOCOL_COMMAND_MASK;
    if (command == ENET_PROTOCOL_COMMAND_NONE || command >= ENET_PROTOCOL_COMMAND_COUNT) break;
    const size_t length = enet_protocol_command_size(command);
    if (length == 0 || at + length > size) break;
    const uint8_t channel = data[at + 1];
    const uint16_t reliable = uint16_t((data[at + 2] << 8) | data[at + 3]);
    if (command == ENET_PROTOCOL_COMMAND_DISCONNECT) out.disconnects = true;
    // A reliable send that asks for an acknowledgement counts twice: once here and once for its
    // payload below.
    if (data[at] & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE) ++out.kept;
    // Commands that carry data: its length, big-endian, where ENet's layout puts it.
    size_t lengthAt = 0;
    // Zero can stand for "no payload" because each command starts with its header, so no length
    // field lies at offset 0.
    switch (command) {
      case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
        lengthAt = offsetof(ENetProtocolSendReliable, dataLength);
        break;
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
        lengthAt = offsetof(ENetProtocolSendUnreliable, dataLength);
        break;
      case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
        lengthAt = offsetof(ENetProtocolSendUnsequenced, dataLength);
        break;
      case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
        lengthAt = offsetof(ENetProtocolSendFragment, dataLength);
        break;
      default:
        break;
    }
    if (channel == kChannelUnreliable) {
      // The cast makes the successor wrap: after 65535 comes 0. Without it the sum would be the
      // int 65536, which no sequence number equals.
      const bool next = reliable == uint16_t(unreliableAt + 1);
      if (reliable != unreliableAt && !next) out.forged = true;
      // A reliable send must advance the number. With the channel at 7, an unreliable send may
      // carry 7 or 8, a reliable one only 8.
      if (command == ENET_PROTOCOL_COMMAND_SEND_RELIABLE && !next) out.forged = true;
    }
    at += length;
    if (!lengthAt) continue;
    // `at` is already past the command, hence the step back by `length`.
    const size_t n = size_t((data[at - length + lengthAt] << 8) | data[at - length + lengthAt + 1]);
    if (n == 0) out.forged = true;
    ++out.kept;
    out.data += n;
    at += n;
  }
  return out;
}

bool enetDatagramDisconnects(const uint8_t* data, size_t size) {
  return readEnetCommands(data, size).disconnects;
}

// A limit of 0 becomes 1, so eviction never runs on an empty list.
RateLimiter::RateLimiter(double burst, double perSecond, size_t maxAddresses)
    : burst_(burst), perSecond_(perSecond), max_(maxAddresses ? maxAddresses : 1) {}

bool RateLimiter::allow(uint32_t address, uint64_t nowMs) {
  auto it = buckets_.find(address);
  if (it == buckets_.end()) {
    if (buckets_.size() >= max_) {
      // The list's tail names the bucket to erase, so it is read before being popped.
      buckets_.erase(byAge_.back());
      byAge_.pop_back();
    }
    byAge_.push_front(address);
    it = buckets_.emplace(address, Bucket{burst_, nowMs, byAge_.begin()}).first;
  } else {
    // Splicing moves the node without invalidating the iterator stored in the bucket.
    byAge_.splice(byAge_.begin(), byAge_, it->second.age);
  }
  Bucket& b = it->second;
  if (nowMs > b.last) {
    // Fractions are kept: at 5 per second, 300 ms adds 1.5 tokens.
    b.tokens += double(nowMs - b.last) * perSecond_ / 1000.0;
    if (b.tokens > burst_) b.tokens = burst_;
  }
  b.last = nowMs;
  // A refusal takes no token, so repeated refused calls don't delay the refill.
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

}  // namespace dplay

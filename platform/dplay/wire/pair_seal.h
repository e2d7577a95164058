// What the two ends of a relayed pair say to each other, sealed under the key the host
// gave them both (link message 0x25), so that the member relaying it can pass it on but
// neither read its tag's key nor forge or alter it. Pure; no sockets.
//
//   0   1  stream: 0 the pair's ordered stream (guaranteed messages), 1 unordered
//          (unguaranteed messages), 2 a probe on the unordered stream
//   1   4  sequence number in that stream
//   5   4  next number of the other end's ordered stream this end awaits (its ack)
//   9   4  one past the highest number of the other end's unordered stream seen here
//  13   n  body: streams 0 and 1 one link message (0x01 and the few control messages a
//          pair carries), stream 2 a probe (below); at most kMaxLinkMessage bytes
//  13+n 8  tag: SipHash-2-4 under the pair's key of the sender's node id, the
//          receiver's node id (4 bytes each) and bytes 0 to 13+n
//
// Probe body: 1 flags (1: the sender dials the other directly now), 1 count k (at most
// kMaxProbeLegs), then k legs: 4 node id of a machine the sender has a live link with,
// 2 its round trip there in milliseconds. The ends pick their relay by these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dplay/wire/format.h"

namespace dplay {

enum : uint8_t { kStreamOrdered = 0, kStreamUnordered = 1, kStreamProbe = 2 };
constexpr size_t kMaxProbeLegs = 64;
constexpr uint8_t kProbeDialing = 1;

struct SealedHead {
  uint8_t stream = 0;
  uint32_t seq = 0, ackOrdered = 0, ackUnordered = 0;
};

struct Leg {
  uint32_t node = 0;
  uint16_t rttMs = 0;
};

std::vector<uint8_t> sealPair(const uint8_t key[kPairKeyBytes], uint32_t from, uint32_t to,
                              const SealedHead& head, const uint8_t* body, size_t size);
// False for anything malformed or with a wrong tag; body points into data.
bool openPair(const uint8_t key[kPairKeyBytes], uint32_t from, uint32_t to, const uint8_t* data,
              size_t size, SealedHead* head, const uint8_t** body, size_t* bodySize);

std::vector<uint8_t> encodeProbe(uint8_t flags, const std::vector<Leg>& legs);
bool decodeProbe(const uint8_t* data, size_t size, uint8_t* flags, std::vector<Leg>* legs);

// The join token one end shows when it dials the other directly: made from their key.
uint32_t pairDialToken(const uint8_t key[kPairKeyBytes]);

}  // namespace dplay

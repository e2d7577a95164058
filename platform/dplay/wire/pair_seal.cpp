/*
 * Seals and opens messages between a pair that shares a key, and packs the probe lists of legs. A
 * sealed message is a head, a readable body and a SipHash tag; opening recomputes the tag before
 * it hands out any field. Integers are written byte by byte, lowest first, so the format doesn't
 * depend on the host.
 */
#include "platform/dplay/wire/pair_seal.h"

#include <cstring>

#include "platform/dplay/wire/siphash.h"

namespace dplay {
namespace {

// Stream byte, then three 32-bit counters: 1 + 3 * 4.
constexpr size_t kHead = 13;
constexpr size_t kTag = 8;

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Both ends' ids go into the hash but not into the message, so a message opened with `from` and
// `to` swapped fails the check. `size` must not exceed kMaxSealed, the room left in `buf`.
uint64_t tagOf(const uint8_t key[kPairKeyBytes], uint32_t from, uint32_t to, const uint8_t* data,
               size_t size) {
  uint8_t buf[8 + kMaxSealed];
  put32(buf, from);
  put32(buf + 4, to);
  std::memcpy(buf + 8, data, size);
  return sipHash24(key, buf, 8 + size);
}

}  // namespace

std::vector<uint8_t> sealPair(const uint8_t key[kPairKeyBytes], uint32_t from, uint32_t to,
                              const SealedHead& head, const uint8_t* body, size_t size) {
  // An empty vector means refusal; an empty body still seals to 21 bytes.
  if (size > kMaxLinkMessage) return {};
  std::vector<uint8_t> out(kHead + size + kTag);
  out[0] = head.stream;
  put32(&out[1], head.seq);
  put32(&out[5], head.ackOrdered);
  put32(&out[9], head.ackUnordered);
  if (size) std::memcpy(&out[kHead], body, size);
  const uint64_t tag = tagOf(key, from, to, out.data(), kHead + size);
  for (size_t i = 0; i < kTag; ++i) out[kHead + size + i] = uint8_t(tag >> (8 * i));
  return out;
}

// On failure the outputs stay untouched. On success `body` points into `data`, so it lives only as
// long as that buffer.
bool openPair(const uint8_t key[kPairKeyBytes], uint32_t from, uint32_t to, const uint8_t* data,
              size_t size, SealedHead* head, const uint8_t** body, size_t* bodySize) {
  if (!data || size < kHead + kTag || size > kMaxSealed || data[0] > kStreamProbe) return false;
  const size_t n = size - kHead - kTag;
  const uint64_t tag = tagOf(key, from, to, data, kHead + n);
  uint64_t got = 0;
  for (size_t i = 0; i < kTag; ++i) got |= uint64_t(data[kHead + n + i]) << (8 * i);
  if (got != tag) return false;
  head->stream = data[0];
  head->seq = get32(data + 1);
  head->ackOrdered = get32(data + 5);
  head->ackUnordered = get32(data + 9);
  *body = data + kHead;
  *bodySize = n;
  return true;
}

std::vector<uint8_t> encodeProbe(uint8_t flags, const std::vector<Leg>& legs) {
  // Legs beyond the limit are dropped silently; three legs take 20 bytes.
  const size_t k = legs.size() < kMaxProbeLegs ? legs.size() : kMaxProbeLegs;
  std::vector<uint8_t> out(2 + 6 * k);
  out[0] = flags;
  out[1] = uint8_t(k);
  for (size_t i = 0; i < k; ++i) {
    put32(&out[2 + 6 * i], legs[i].node);
    out[6 + 6 * i] = uint8_t(legs[i].rttMs);
    out[7 + 6 * i] = uint8_t(legs[i].rttMs >> 8);
  }
  return out;
}

bool decodeProbe(const uint8_t* data, size_t size, uint8_t* flags, std::vector<Leg>* legs) {
  // The size must match the count exactly, so trailing bytes are refused too.
  if (size < 2 || data[1] > kMaxProbeLegs || size != 2 + 6 * size_t(data[1])) return false;
  *flags = data[0];
  legs->clear();
  for (size_t i = 0; i < data[1]; ++i) {
    const uint8_t* p = data + 2 + 6 * i;
    const Leg l{get32(p), uint16_t(p[4] | p[5] << 8)};
    // Node 0 is refused, but by then `flags` and the earlier legs are already written; use them
    // only on true.
    if (l.node == 0) return false;
    legs->push_back(l);
  }
  return true;
}

uint32_t pairDialToken(const uint8_t key[kPairKeyBytes]) {
  static const char kLabel[] = "direct dial";
  // Hashes the 11 label characters without the terminator. Tag inputs are at least 21 bytes, so
  // the two uses of the key never hash the same input.
  const uint32_t t = uint32_t(sipHash24(key, kLabel, sizeof kLabel - 1));
  // Never returns 0; a zero hash becomes 1.
  return t ? t : 1;
}

}  // namespace dplay

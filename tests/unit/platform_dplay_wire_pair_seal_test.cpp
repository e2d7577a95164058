// Sealed pair messages: what one end seals only the other end opens, under their key and
// in that direction, and any change of a byte on the way, by a relay or anyone, is refused.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dplay/wire/pair_seal.h"

namespace {

using namespace dplay;

const uint8_t kKey[kPairKeyBytes] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16};

// Either out pointer may be null when the caller does not want that part: the head then goes to
// scratch, and the body is not copied. The body is copied from the pointer and length that
// openPair sets, and only after it has succeeded, so a refused message leaves body as it was.
bool opens(const uint8_t* key, uint32_t from, uint32_t to, const std::vector<uint8_t>& b,
           SealedHead* h = nullptr, std::vector<uint8_t>* body = nullptr) {
  SealedHead scratch;
  const uint8_t* p = nullptr;
  size_t n = 0;
  if (!openPair(key, from, to, b.data(), b.size(), h ? h : &scratch, &p, &n)) return false;
  if (body) body->assign(p, p + n);
  return true;
}

TEST(PlatformDplayWirePairSeal, OnlyTheOtherEndOpensItUnaltered) {
  const std::vector<uint8_t> body = {0x01, 0x05, 0x00, 'h', 'i'};
  SealedHead h;
  h.stream = kStreamOrdered;
  h.seq = 41;
  h.ackOrdered = 7;
  h.ackUnordered = 0xFFFFFFFF;
  const std::vector<uint8_t> sealed = sealPair(kKey, 3, 4, h, body.data(), body.size());
  SealedHead got;
  std::vector<uint8_t> opened;
  ASSERT_TRUE(opens(kKey, 3, 4, sealed, &got, &opened));
  EXPECT_EQ(got.stream, h.stream);
  EXPECT_EQ(got.seq, h.seq);
  EXPECT_EQ(got.ackOrdered, h.ackOrdered);
  EXPECT_EQ(got.ackUnordered, h.ackUnordered);
  EXPECT_EQ(opened, body);

  uint8_t otherKey[kPairKeyBytes];
  std::copy(kKey, kKey + kPairKeyBytes, otherKey);
  // One bit apart is enough: byte 5 goes from 4 to 5 and the other bytes stay equal.
  otherKey[5] ^= 1;
  struct Case {
    const char* name;
    const uint8_t* key;
    uint32_t from, to;
  } refused[] = {
      {"another pair's key", otherKey, 3, 4},
      {"sent back to its sender", kKey, 4, 3},
      {"passed off as another member's", kKey, 5, 4},
      {"for a third member", kKey, 3, 5},
  };
  for (const Case& c : refused) EXPECT_FALSE(opens(c.key, c.from, c.to, sealed)) << c.name;
  // Each byte is changed alone, so no part of the sealed message may be left out of the check. An
  // exclusive or with a nonzero value cannot give the same byte back.
  for (size_t i = 0; i < sealed.size(); ++i) {
    std::vector<uint8_t> altered = sealed;
    altered[i] ^= 0x20;
    EXPECT_FALSE(opens(kKey, 3, 4, altered)) << "byte " << i << " altered";
  }
  // Starts at 0, so an empty message must be refused too, and stops one byte short of the whole.
  for (size_t n = 0; n < sealed.size(); ++n) {
    std::vector<uint8_t> cut(sealed.begin(), sealed.begin() + long(n));
    EXPECT_FALSE(opens(kKey, 3, 4, cut)) << "cut to " << n;
  }
  std::vector<uint8_t> longer = sealed;
  longer.push_back(0);
  EXPECT_FALSE(opens(kKey, 3, 4, longer));
}

TEST(PlatformDplayWirePairSeal, ProbesCarryTheirLegsAndNoMore) {
  std::vector<Leg> legs;
  // Three legs more than a probe carries. Nodes count from 1 because node 0 is refused below, and
  // the time depends on the node, so a mixed-up leg shows: index 63 is node 64 with 64 * 300 =
  // 19200 ms.
  for (uint32_t i = 1; i <= kMaxProbeLegs + 3; ++i) legs.push_back({i, uint16_t(i * 300)});
  const std::vector<uint8_t> p = encodeProbe(kProbeDialing, legs);
  uint8_t flags = 0;
  std::vector<Leg> got;
  ASSERT_TRUE(decodeProbe(p.data(), p.size(), &flags, &got));
  EXPECT_EQ(flags, kProbeDialing);
  ASSERT_EQ(got.size(), kMaxProbeLegs) << "the first kMaxProbeLegs only";
  EXPECT_EQ(got[63].node, 64u);
  EXPECT_EQ(got[63].rttMs, 64 * 300);
  std::vector<uint8_t> bad = p;
  // Byte 1 is the leg count, here one above the most a probe may claim.
  bad[1] = uint8_t(kMaxProbeLegs + 1);
  EXPECT_FALSE(decodeProbe(bad.data(), bad.size(), &flags, &got)) << "too many legs";
  EXPECT_FALSE(decodeProbe(p.data(), p.size() - 1, &flags, &got)) << "cut";
  const std::vector<uint8_t> zero = encodeProbe(0, {{0, 5}});
  EXPECT_FALSE(decodeProbe(zero.data(), zero.size(), &flags, &got)) << "node 0";
  EXPECT_NE(pairDialToken(kKey), 0u);
}

}  // namespace

// The datagrams of resuming after a drop and its keys: each decodes as encoded and
// nothing cut, extended or zero where it may not be; no answer is longer than what it
// answers; a proof holds only for its challenge, its machine and the host it was made for.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dplay/wire/format.h"
#include "platform/dplay/wire/resume_format.h"

namespace {

using namespace dplay;

const GUID kInstance = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

bool decodes(const std::vector<uint8_t>& b, ResumeDatagram* d = nullptr) {
  ResumeDatagram scratch;
  return decodeResume(b.data(), b.size(), d ? d : &scratch);
}

TEST(PlatformDplayWireResume, EveryDatagramDecodesWholeAndNotCutExtendedOrZeroed) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t zeroAt;  // a field that may not be 0 (4 bytes from there)
  } cases[] = {
      {"request", encodeResumeRequest(kInstance, 7, 0x1122334455667788ull), 20},
      {"challenge", encodeResumeChallenge(0x1122, 3, 0x99), 12},
      {"answer", encodeResumeAnswer(kInstance, 7, 0x99, 0xABCDEF), 24},
      {"granted", encodeResumeGranted(0x99, 7, 0xC0FFEE), 16},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(isResumeKind(c.bytes.data(), c.bytes.size())) << c.name;
    EXPECT_TRUE(decodes(c.bytes)) << c.name;
    for (size_t n = 0; n < c.bytes.size(); ++n) {
      std::vector<uint8_t> b(c.bytes.begin(), c.bytes.begin() + long(n));
      EXPECT_FALSE(decodes(b)) << c.name << " cut to " << n;
    }
    std::vector<uint8_t> longer = c.bytes;
    longer.push_back(0);
    EXPECT_FALSE(decodes(longer)) << c.name << " + 1";
    std::vector<uint8_t> zero = c.bytes;
    for (size_t i = 0; i < 4; ++i) zero[c.zeroAt + i] = 0;
    EXPECT_FALSE(decodes(zero)) << c.name << " with a zero field";
    std::vector<uint8_t> other = c.bytes;
    other[2] = kProtocolVersion - 1;
    EXPECT_FALSE(decodes(other)) << c.name << " of another version";
    // Enumeration's decoder leaves them alone, and theirs leaves enumeration alone.
    OobDatagram o;
    EXPECT_FALSE(decodeOob(c.bytes.data(), c.bytes.size(), &o)) << c.name;
  }
  const std::vector<uint8_t> e = encodeEnumRequest(kInstance, 1);
  EXPECT_FALSE(isResumeKind(e.data(), e.size()));
  // Padding that is not zero is nobody's.
  std::vector<uint8_t> dirty = encodeResumeRequest(kInstance, 7, 1);
  dirty.back() = 1;
  EXPECT_FALSE(decodes(dirty));
  dirty = encodeResumeAnswer(kInstance, 7, 1, 2);
  dirty.back() = 1;
  EXPECT_FALSE(decodes(dirty));
}

TEST(PlatformDplayWireResume, FieldsTravelAsEncodedAndNoAnswerIsLonger) {
  ResumeDatagram d;
  ASSERT_TRUE(decodes(encodeResumeRequest(kInstance, 7, 0x1122334455667788ull), &d));
  EXPECT_EQ(d.kind, kOobResumeRequest);
  EXPECT_EQ(d.instance, kInstance);
  EXPECT_EQ(d.node, 7u);
  EXPECT_EQ(d.nonce, 0x1122334455667788ull);
  ASSERT_TRUE(decodes(encodeResumeChallenge(5, 3, 0), &d));
  EXPECT_EQ(d.hostNode, 3u);
  EXPECT_EQ(d.challenge, 0u);  // a machine that may not come back
  ASSERT_TRUE(decodes(encodeResumeAnswer(kInstance, 7, 0x99, 0xABCDEF), &d));
  EXPECT_EQ(d.challenge, 0x99u);
  EXPECT_EQ(d.proof, 0xABCDEFu);
  ASSERT_TRUE(decodes(encodeResumeGranted(0x99, 7, 0xC0FFEE), &d));
  EXPECT_EQ(d.token, 0xC0FFEEu);
  EXPECT_LE(kResumeChallengeSize, kResumeRequestSize);
  EXPECT_LE(kResumeGrantedSize, kResumeAnswerSize);
}

TEST(PlatformDplayWireResume, AProofHoldsOnlyForItsChallengeMachineAndHost) {
  ResumeKey secret{}, other{};
  for (size_t i = 0; i < secret.size(); ++i) {
    secret[i] = uint8_t(i * 7 + 1);
    other[i] = uint8_t(i * 7 + 2);
  }
  const ResumeKey forHost = resumeKeyFor(secret, 3);
  EXPECT_NE(forHost, resumeKeyFor(secret, 4)) << "one key for two machines";
  EXPECT_NE(forHost, resumeKeyFor(other, 3)) << "one key for two secrets";
  EXPECT_NE(forHost, secret);
  const uint64_t proof = resumeProof(forHost, 0x99, 7, 3);
  EXPECT_EQ(proof, resumeProof(resumeKeyFor(secret, 3), 0x99, 7, 3));
  EXPECT_NE(proof, resumeProof(forHost, 0x98, 7, 3));
  EXPECT_NE(proof, resumeProof(forHost, 0x99, 8, 3));
  EXPECT_NE(proof, resumeProof(forHost, 0x99, 7, 4));
  // Another machine's key for the asker proves nothing to the host.
  EXPECT_NE(proof, resumeProof(resumeKeyFor(secret, 4), 0x99, 7, 3));
}

}  // namespace

/*
 * Builds and parses the four resume datagrams and derives the keys and proofs behind them. Each
 * encoder chains fields onto an Out buffer in the order that decodeResume reads them back at fixed
 * offsets, so the two sides must change together. decodeResume accepts a datagram only after the
 * mark, kind, version, exact size and that kind's field rules all hold. resumeKeyFor makes the key
 * under which resumeProof then hashes a challenge.
 */
#include "platform/dplay/wire/resume_format.h"

#include <cstring>

#include "platform/dplay/wire/format.h"
#include "platform/dplay/wire/siphash.h"

namespace dplay {
namespace {

// The buffer gets its full size, zeroed, up front, so bytes that no field fills are the zero
// padding decodeResume insists on. A request's fields end at 4 + 16 + 4 + 8 = 32, leaving 32 zero
// bytes. The size passed in must cover the header and every field put.
class Out {
 public:
  Out(uint8_t kind, size_t size) : bytes_(size, 0) {
    bytes_[0] = 0x51;
    bytes_[1] = 0x42;
    bytes_[2] = kProtocolVersion;
    bytes_[3] = kind;
  }
  Out& put(const void* p, size_t n) {
    std::memcpy(bytes_.data() + at_, p, n);
    at_ += n;
    return *this;
  }
  Out& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at_++] = uint8_t(v >> (8 * i));
    return *this;
  }
  Out& u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_[at_++] = uint8_t(v >> (8 * i));
    return *this;
  }
  Out& guid(const GUID& g) {
    u32(g.Data1);
    // Data2 and Data3 go low byte first like the integers, while Data4 is already a byte array and
    // keeps its order.
    const uint8_t d[4] = {uint8_t(g.Data2), uint8_t(g.Data2 >> 8), uint8_t(g.Data3),
                          uint8_t(g.Data3 >> 8)};
    put(d, 4);
    return put(g.Data4, 8);
  }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 4;
};

uint32_t u32At(const uint8_t* p) {
  uint32_t v = 0;
  // Starting at the highest byte leaves p[0] lowest: bytes 01 02 00 00 give 0x0201, or 513.
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint64_t u64At(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

GUID guidAt(const uint8_t* p) {
  GUID g{};
  g.Data1 = u32At(p);
  g.Data2 = uint16_t(p[4] | (p[5] << 8));
  g.Data3 = uint16_t(p[6] | (p[7] << 8));
  std::memcpy(g.Data4, p + 8, 8);
  return g;
}

bool zeroFrom(const uint8_t* data, size_t from, size_t size) {
  for (size_t i = from; i < size; ++i)
    if (data[i]) return false;
  return true;
}

}  // namespace

// The size test must come first, as it guards the read of data[3]. The range test relies on the
// kinds being consecutive.
bool isResumeKind(const uint8_t* data, size_t size) {
  return size >= 4 && hasOobMark(data, size) && data[3] >= kOobResumeRequest &&
         data[3] <= kOobResumeGranted;
}

// Use out only when this returns true: a failure in the first check leaves it untouched, a later
// one leaves it reset or partly filled. Fields a kind does not carry read as zero.
bool decodeResume(const uint8_t* data, size_t size, ResumeDatagram* out) {
  if (!data || !out || !isResumeKind(data, size) || data[2] != kProtocolVersion) return false;
  *out = ResumeDatagram{};
  out->kind = data[3];
  switch (out->kind) {
    case kOobResumeRequest:
      if (size != kResumeRequestSize) return false;
      out->instance = guidAt(data + 4);
      out->node = u32At(data + 20);
      out->nonce = u64At(data + 24);
      return out->node != 0 && zeroFrom(data, 32, size);
    case kOobResumeChallenge:
      if (size != kResumeChallengeSize) return false;
      out->nonce = u64At(data + 4);
      out->hostNode = u32At(data + 12);
      out->challenge = u64At(data + 16);
      // A zero challenge passes here because it is the host's refusal; an answer or a grant with
      // one is rejected.
      return out->hostNode != 0;
    case kOobResumeAnswer:
      if (size != kResumeAnswerSize) return false;
      out->instance = guidAt(data + 4);
      out->node = u32At(data + 20);
      out->challenge = u64At(data + 24);
      out->proof = u64At(data + 32);
      return out->node != 0 && out->challenge != 0 && zeroFrom(data, 40, size);
    case kOobResumeGranted:
      if (size != kResumeGrantedSize) return false;
      out->challenge = u64At(data + 4);
      out->node = u32At(data + 12);
      out->token = u32At(data + 16);
      return out->challenge != 0 && out->node != 0 && out->token != 0;
    default:
      return false;
  }
}

std::vector<uint8_t> encodeResumeRequest(const GUID& instance, uint32_t node, uint64_t nonce) {
  return Out(kOobResumeRequest, kResumeRequestSize).guid(instance).u32(node).u64(nonce).take();
}

std::vector<uint8_t> encodeResumeChallenge(uint64_t nonce, uint32_t hostNode, uint64_t challenge) {
  return Out(kOobResumeChallenge, kResumeChallengeSize).u64(nonce).u32(hostNode).u64(challenge).take();
}

std::vector<uint8_t> encodeResumeAnswer(const GUID& instance, uint32_t node, uint64_t challenge,
                                        uint64_t proof) {
  return Out(kOobResumeAnswer, kResumeAnswerSize)
      .guid(instance)
      .u32(node)
      .u64(challenge)
      .u64(proof)
      .take();
}

std::vector<uint8_t> encodeResumeGranted(uint64_t challenge, uint32_t node, uint32_t token) {
  return Out(kOobResumeGranted, kResumeGrantedSize).u64(challenge).u32(node).u32(token).take();
}

// Hashes the node id followed by the half number, so the two 8-byte results differ and fill key
// bytes 0 to 7 and 8 to 15.
ResumeKey resumeKeyFor(const ResumeKey& secret, uint32_t receiver) {
  ResumeKey key{};
  uint8_t in[5];
  std::memcpy(in, &receiver, 4);
  for (uint8_t half = 0; half < 2; ++half) {
    in[4] = half;
    const uint64_t h = sipHash24(secret.data(), in, sizeof in);
    std::memcpy(key.data() + 8 * half, &h, 8);
  }
  return key;
}

// Both ends must hash the same 16 bytes, so field order and in-memory byte order are part of the
// protocol.
uint64_t resumeProof(const ResumeKey& key, uint64_t challenge, uint32_t node, uint32_t hostNode) {
  uint8_t in[16];
  std::memcpy(in, &challenge, 8);
  std::memcpy(in + 8, &node, 4);
  std::memcpy(in + 12, &hostNode, 4);
  return sipHash24(key.data(), in, sizeof in);
}

}  // namespace dplay

// Resuming after a drop: the datagrams a member that lost its links sends to get back in,
// and the keys that prove it is the machine it says. Nothing here touches a socket.
//
// They are datagrams outside a link, with the mark, version and kind of format.h. A kind
// 6 or 8 is padded so that nothing answers it with more bytes than it has.
//
// kind 6, resume request, from a machine that lost its links to one it knew: 64 bytes.
//   4  16  session instance GUID
//  20   4  node id of the asking machine
//  24   8  nonce, echoed by the answer
//  32  32  zero
//      The host answers it with kind 7; another member passes it on to its host over
//      their link (0x2A), and the host answers the asker directly.
// kind 7, the host's answer: 24 bytes
//   4   8  nonce of the request
//  12   4  node id of the session's host (a member answering its former host: its host now)
//  16   8  challenge; 0 when the asking machine may not come back (a former host)
// kind 8, resume answer, to the host: 64 bytes
//   4  16  session instance GUID
//  20   4  node id of the asking machine
//  24   8  the host's challenge, good once
//  32   8  proof: SipHash-2-4 under the asking machine's resume key for the host of the
//          challenge, its node id and the host's (8 + 4 + 4 bytes, as in memory)
//  40  24  zero
// kind 9, let back in, host to the asking machine: 20 bytes
//   4   8  the challenge answered
//  12   4  node id of the asking machine
//  16   4  token: ENet connect data the host accepts from that address for 10 s
//
// The keys: the host gives each joiner a 16-byte secret (link message 0x28). Its resume
// key for a machine is SipHash-2-4 under the secret of that machine's node id and a byte
// 0 or 1 (the key's two halves); it gives each machine it links with that machine's key
// (0x29). So every machine can check the proof made for it, and none can make one for
// another machine, nor learn the secret.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win/types.h"

namespace dplay {

enum : uint8_t {
  kOobResumeRequest = 6,
  kOobResumeChallenge = 7,
  kOobResumeAnswer = 8,
  kOobResumeGranted = 9,
};

constexpr size_t kResumeRequestSize = 64;
constexpr size_t kResumeChallengeSize = 24;
constexpr size_t kResumeAnswerSize = 64;
constexpr size_t kResumeGrantedSize = 20;

using ResumeKey = std::array<uint8_t, 16>;

struct ResumeDatagram {
  uint8_t kind = 0;
  GUID instance{};
  uint32_t node = 0, hostNode = 0, token = 0;
  uint64_t nonce = 0, challenge = 0, proof = 0;
};

// True when the datagram has this layer's mark and one of the kinds above (any version).
bool isResumeKind(const uint8_t* data, size_t size);
// Decodes one of the kinds above; false for anything malformed or of another version.
bool decodeResume(const uint8_t* data, size_t size, ResumeDatagram* out);

std::vector<uint8_t> encodeResumeRequest(const GUID& instance, uint32_t node, uint64_t nonce);
std::vector<uint8_t> encodeResumeChallenge(uint64_t nonce, uint32_t hostNode, uint64_t challenge);
std::vector<uint8_t> encodeResumeAnswer(const GUID& instance, uint32_t node, uint64_t challenge,
                                        uint64_t proof);
std::vector<uint8_t> encodeResumeGranted(uint64_t challenge, uint32_t node, uint32_t token);

// The key a machine with this secret gives the machine `receiver`.
ResumeKey resumeKeyFor(const ResumeKey& secret, uint32_t receiver);
uint64_t resumeProof(const ResumeKey& key, uint64_t challenge, uint32_t node, uint32_t hostNode);

}  // namespace dplay

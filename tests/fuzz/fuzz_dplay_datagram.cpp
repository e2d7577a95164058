// Arbitrary datagrams into the session protocol's decoders and the links' authentication.
// Besides crashes and sanitizer reports it checks that whatever decodes is exactly what
// the encoder makes of the decoded fields: the decoders accept one form of each message
// and nothing looser; and that the session socket lets a datagram of a link through to
// ENet only with the tag made over it with that link's key.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dplay/wire/gate.h"
#include "platform/dplay/wire/link_tag.h"
#include "platform/dplay/text.h"
#include "platform/dplay/wire/format.h"
#include "platform/dplay/wire/resume_format.h"

namespace {

using namespace dplay;

void same(const std::vector<uint8_t>& again, const uint8_t* data, size_t size) {
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
}

// A message ending in a reported mapping: a mapping read as none (it was not IPv4 unicast
// with a port) is the one field that may differ from what came in.
void sameWithMapping(const std::vector<uint8_t>& again, const uint8_t* data, size_t size,
                     const LinkMessage& m) {
  if (m.mappedPort != 0 || size < 6) return same(again, data, size);
  if (again.size() != size || std::memcmp(again.data(), data, size - 6) != 0) std::abort();
  const uint8_t* tail = data + size - 6;
  const bool noPort = tail[4] == 0 && tail[5] == 0;
  if (!noPort && tail[0] != 0 && tail[0] < 224) std::abort();  // a good mapping was dropped
}

void checkOob(const uint8_t* data, size_t size) {
  OobDatagram d;
  if (!decodeOob(data, size, &d)) return;
  switch (d.kind) {
    case kOobEnumRequest:
      return same(encodeEnumRequest(d.application, d.nonce), data, size);
    case kOobEnumReply:
      if (!isValidName(d.name.data(), d.name.size())) std::abort();
      return same(encodeEnumReply(d.nonce, d.instance, d.flags, d.maxPlayers, d.currentPlayers,
                                  d.cookie, d.name),
                  data, size);
    case kOobPlayersRequest:
      return same(encodePlayersRequest(d.instance, d.nonce, d.first), data, size);
    case kOobPlayersReply: {
      // Put the page at its index in a table whose other players have the longest names,
      // so that paging it again with the request's size as budget stops where it did.
      if (d.total > 300) return;  // a page holds far fewer
      std::vector<OobDatagram::Entry> all(d.total,
                                          OobDatagram::Entry{1, std::string(kMaxNameBytes, 'n')});
      for (size_t i = 0; i < d.entries.size(); ++i) all[d.first + i] = d.entries[i];
      return same(encodePlayersReply(d.nonce, d.instance, all, d.first, size), data, size);
    }
    case kOobPunch:
      return same(encodePunch(d.from, d.to), data, size);
    default:
      std::abort();
  }
}

void checkLink(const uint8_t* data, size_t size) {
  LinkMessage m;
  if (!decodeLink(data, size, &m)) return;
  switch (m.kind) {
    case kMsgGame: {
      if (m.from == 0 || m.payloadSize == 0 || m.payloadSize > kMaxGamePayload) std::abort();
      if (m.payload < data || m.payload + m.payloadSize != data + size) std::abort();
      std::vector<uint8_t> again(gameHeaderSize(m.from, m.to));
      putGameHeader(again.data(), m.from, m.to);
      again.insert(again.end(), m.payload, m.payload + m.payloadSize);
      return same(again, data, size);
    }
    case kMsgBundle: {
      // Written again from what was read, it is the same bundle.
      Bundle b;
      if (!decodeBundle(m.payload, m.payloadSize, &b)) return;
      if (b.count > kMaxBundleEntries || (b.count == 0 && !b.hasReport)) std::abort();
      uint8_t again[kMaxBundle];
      const size_t n = putBundle(again, b);
      if (n == 0) std::abort();
      return same(std::vector<uint8_t>(again, again + n), data, size);
    }
    case kMsgJoinRequest:
      if (m.version != kProtocolVersion) {
        // Of another version only the kind, the version and the two GUIDs are read.
        constexpr size_t kRead = 2 + 16 + 16;
        std::vector<uint8_t> again = encodeJoinRequest(m.application, m.instance);
        again[1] = m.version;
        if (size < kRead) std::abort();
        again.resize(kRead);
        return same(again, data, kRead);
      }
      return sameWithMapping(encodeJoinRequest(m.application, m.instance, m.lanAddress, m.lanPort,
                                               m.home, m.mappedAddress, m.mappedPort),
                             data, size, m);
    case kMsgJoinAccept:
      return same(encodeJoinAccept(m.node, m.hostNode, m.address, m.flags, m.maxPlayers, m.nextNode,
                                   m.nextPlayer, m.memberCount, m.playerCount, m.name, m.home),
                  data, size);
    case kMsgJoinRefused:
      return same(encodeJoinRefused(m.reason), data, size);
    case kMsgMember:
      return sameWithMapping(encodeMember(m.node, m.address, m.port, m.token, m.lanAddress,
                                          m.lanPort, m.home, m.mappedAddress, m.mappedPort),
                             data, size, m);
    case kMsgPlayer:
      return same(encodePlayer(m.player, m.owner, m.name), data, size);
    case kMsgJoined:
    case kMsgTableApplied:
      return same(encodeBare(m.kind), data, size);
    case kMsgNewMember:
      return sameWithMapping(encodeNewMember(m.node, m.token, m.nextNode, m.address, m.port,
                                             m.lanAddress, m.lanPort, m.home, m.mappedAddress,
                                             m.mappedPort),
                             data, size, m);
    case kMsgMemberGone:
    case kMsgLinkLost:
    case kMsgAreYouThere:
    case kMsgHereIAm:
    case kMsgUnreached:
      return same(encodeIdMessage(m.kind, m.node), data, size);
    case kMsgCreatePlayer:
      return same(encodeCreatePlayer(m.request, m.name), data, size);
    case kMsgPlayerAdded:
      return same(encodePlayerAdded(m.player, m.owner, m.request, m.nextPlayer, m.name), data,
                  size);
    case kMsgPlayerKnown:
    case kMsgPlayerRemoved:
      return same(encodeIdMessage(m.kind, m.player), data, size);
    case kMsgPlayerReady:
      return same(encodePlayerReady(m.player, m.request), data, size);
    case kMsgHelloHost:
      return same(encodeHelloHost(m.nextNode, m.nextPlayer), data, size);
    case kMsgTableBegin:
      return same(encodeTableBegin(m.playerCount), data, size);
    case kMsgTableEnd:
      return same(encodeTableEnd(m.nextNode, m.nextPlayer), data, size);
    case kMsgPairKey:
      return same(encodePairKey(m.node, m.key), data, size);
    case kMsgRelayThis:
    case kMsgRelayed:
      return same(encodeRelay(m.kind, m.node,
                              std::vector<uint8_t>(m.payload, m.payload + m.payloadSize)),
                  data, size);
    case kMsgResumeSecret:
    case kMsgResumeKey:
      return same(encodeKeyMessage(m.kind, m.key), data, size);
    case kMsgResumeAsked:
      return same(encodeResumeAsked(m.node, m.nonce, m.address, m.port), data, size);
    default:
      std::abort();
  }
}

void checkResume(const uint8_t* data, size_t size) {
  ResumeDatagram d;
  if (!decodeResume(data, size, &d)) return;
  switch (d.kind) {
    case kOobResumeRequest:
      return same(encodeResumeRequest(d.instance, d.node, d.nonce), data, size);
    case kOobResumeChallenge:
      return same(encodeResumeChallenge(d.nonce, d.hostNode, d.challenge), data, size);
    case kOobResumeAnswer:
      return same(encodeResumeAnswer(d.instance, d.node, d.challenge, d.proof), data, size);
    case kOobResumeGranted:
      return same(encodeResumeGranted(d.challenge, d.node, d.token), data, size);
    default:
      std::abort();
  }
}

// A link this process holds, as the session socket would after its connection request.
constexpr uint32_t kConnectId = 0x5EED1234, kConnectData = 0xC00C1E;

void retagged(std::vector<uint8_t>& d, size_t header, uint32_t connectId) {
  std::memcpy(d.data() + header - 4, &connectId, 4);
  ENetBuffer b;
  b.data = d.data();
  b.dataLength = d.size();
  const uint32_t tag = linkTag(&b, 1);
  std::memcpy(d.data() + header - 4, &tag, 4);
}

void checkTag(const uint8_t* data, size_t size) {
  static const bool keyed = (rememberLinkKey(kConnectId, kConnectData), true);
  (void)keyed;
  const size_t header = taggedHeaderSize(data, size);
  // As received: let through only when the tag is the one made over these bytes.
  if (linkDatagramAuthentic(data, size, kConnectId)) {
    std::vector<uint8_t> again(data, data + size);
    retagged(again, header, kConnectId);
    same(again, data, size);
  }
  if (header == 0 || size > 1500) {
    if (linkDatagramAuthentic(data, size, kConnectId)) std::abort();
    return;
  }
  // Tagged as the link's other end would: let through; with any bit of the tag or of
  // the body changed, or as another link's, dropped.
  std::vector<uint8_t> d(data, data + size);
  retagged(d, header, kConnectId);
  if (!linkDatagramAuthentic(d.data(), d.size(), kConnectId)) std::abort();
  const size_t bit = (size_t(data[0]) << 8 | data[size - 1]) % (d.size() * 8);
  d[bit / 8] ^= uint8_t(1u << (bit % 8));
  const bool flippedFlag = bit / 8 == 0 && (bit % 8) == 7;  // sent-time flag: other layout
  if (!flippedFlag && linkDatagramAuthentic(d.data(), d.size(), kConnectId)) std::abort();
  d[bit / 8] ^= uint8_t(1u << (bit % 8));
  if (linkDatagramAuthentic(d.data(), d.size(), kConnectId + 1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The same bytes as each kind of datagram the socket can receive.
  checkOob(data, size);
  checkResume(data, size);
  checkLink(data, size);
  uint32_t connectData = 0;
  uint32_t connectId = 0;
  (void)inspectEnetDatagram(data, size, &connectData, &connectId);
  checkTag(data, size);
  (void)isValidName(reinterpret_cast<const char*>(data), size);
  // Names the local player types go through cleaning: the result must always be valid.
  std::vector<char> text(data, data + size);
  text.push_back(0);
  const std::string cleaned = cleanName(text.data(), kMaxNameBytes);
  if (cleaned.size() > kMaxNameBytes || !isValidName(cleaned.data(), cleaned.size())) std::abort();
  return 0;
}

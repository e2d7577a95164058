// The session protocol of the UDP/IP provider: every datagram and link message, byte by
// byte, with its encoders and its bounds-checked decoders. Nothing here touches a socket.
//
// Integers are little-endian unless noted; GUIDs are their 16 bytes in memory order; names
// are a length byte n (0..63) followed by n bytes of UTF-8, no terminating zero, no zero
// byte inside. Anything that breaks a rule below is dropped whole.
//
// == Datagrams outside a link (sent on the session socket, not through ENet) ==
//
// ENet reads bit 0x40 of a datagram's first byte as its "compressed" flag. This layer never
// compresses, so every such datagram is one of ours and the two kinds never mix.
//
//   0   2  'Q' 'B' (0x51 0x42)
//   2   1  protocol version, 5
//   3   1  kind
//
// kind 1, enumeration request: exactly 160 bytes, padded so that no answer is longer.
//   4  16  application GUID
//  20   8  nonce, echoed by the answer; the asker's own, but for its top 32 bits, which
//          may be the join cookie of an earlier answer from the same host: that shows
//          the host the asker receives at its address (such an asker has a budget of
//          its own, which requests spoofed with its address cannot spend)
//  28 132  zero
//
// kind 2, enumeration answer from a session's host: 45 + n bytes.
//   4   8  nonce of the request
//  12  16  session instance GUID
//  28   4  session flags (DPSESSION_*)
//  32   4  maximum players, 0 for no limit
//  36   4  current players
//  40   4  join cookie: the ENet connect data the host will accept from the asker's
//          address for the next 20 to 40 seconds
//  44   1  session name length n
//  45   n  session name
//
// kind 3, player list request: exactly 1024 bytes, padded like the enumeration request.
//   4  16  session instance GUID
//  20   8  nonce, as in the enumeration request
//  28   2  index of the first player wanted
//  30 994  zero
//
// kind 4, player list answer: 33 + entries, never longer than the request it answers.
//   4   8  nonce of the request
//  12  16  session instance GUID
//  28   2  total number of players
//  30   2  index of the first entry
//  32   1  number of entries k
//  33      k entries: 4 player id, 1 name length n, n name
//
// kind 5, punch, from a member to a newcomer about to dial it: 12 bytes. It opens the
// member's router to the newcomer; nothing answers it, and it is dropped by everyone.
// A member sends at most four, over three seconds, to one address per newcomer.
//   4   4  node id of the sender
//   8   4  node id of the newcomer
//
// kinds 6 to 9, resuming after a drop: laid out in resume_format.h.
//
// kind 0x7F, the loss and delay simulator's wake-up: 4 bytes, sent by a socket to
// itself on 127.0.0.1 and accepted only from there.
//
// == ENet datagrams (everything without the mark above) ==
//
// ENet's own protocol, with its checksum field turned into the link's tag (link_tag.h).
// ENet's integers are big-endian; the connect id and the tag lie as in memory (here
// little-endian).
//
//   0   2  peer slot at the receiver in the low 12 bits (0xFFF: connection request),
//          0x3000 session id, 0x4000 compressed (never: such a datagram is ours),
//          0x8000 sent time follows
//   2   2  sent time, only with 0x8000
//   .   4  tag: the low 32 bits of SipHash-2-4 of the whole datagram as it would be
//          with this field holding the link's ENet connect id (0 in a connection
//          request), under the link's key: SipHash-2-4 under a fixed public key of the
//          connect id and connect data (4 + 4 bytes, then a byte 0 or 1 for the key's
//          two halves). The connect data is the join cookie or join token of the
//          connection request that opened the link; only its two ends know both.
//   .      ENet commands. A CONNECT's last 4 bytes are its connect data, checked
//          before ENet sees it; the connect id is bytes 36..39 of its body.
//
// == Messages on a link (ENet packets between two session members) ==
//
// Channel 0 is reliable and ordered: every control message and every guaranteed game
// message. Channel 1 carries the bundles of unguaranteed game messages, and the relayed
// messages of a pair's unordered stream (0x26, 0x27). The first
// byte is the kind. Player ids of game messages are LEB128 (7 bits a byte, low group first,
// shortest form, at most 5 bytes) because ids are small and this header rides on every
// message.
//
// 0x01 game message: guaranteed, on channel 0; unguaranteed only inside a relayed
//      message (0x26, 0x27), whose stream says which it is
//   1  v  sender player id, not 0; must be a player of the machine at the other end
//   .  v  receiving player id; 0 for every player of the receiving machine
//   .  m  the application's bytes, 1..480
//
// 0x40..0x7F bundle of unguaranteed game messages (channel 1 only): at most 1200 bytes.
//      The kind's low 4 bits are the number of entries less one (1..16 entries), bit 0x10
//      says a report follows the bundle number, bit 0x20 a count of guaranteed messages.
//   1   2  bundle number: counts up by one with every bundle sent on the link (0x02 too)
//   with 0x10:
//   .   2  bundles received on this link from the machine the bundle goes to, mod 65536
//   .   2  number of the newest of them
//   with 0x20, sent while a guaranteed message on the link may not have arrived yet:
//   .   2  guaranteed game messages (0x01) sent on this link before the bundle, mod 65536:
//          the entries are delivered only after that many have been (they wait for them)
//   .   2  sequence number of the first entry's message on this link; each message sent
//          on the link counts it up by one, and each entry's is the one before's plus one
//   then the entries, oldest first:
//   .   v  sender player id, not 0, as in 0x01
//   .   v  receiving player id, as in 0x01
//   .   v  n, the size of the application's bytes, 1..480 (LEB128, shortest form); not
//          in the last entry, whose bytes run to the end of the bundle
//   .   n  the application's bytes
// 0x02 report alone, on channel 1 too: 7 bytes, laid out as a bundle with 0x10 up to the
//      report, and no entries.
//   A message goes out in the bundle sent when the game sends it and rides again, whole,
//   in the bundles that follow on that link within 12 ms, as many as the link's losses
//   call for (session/unguaranteed.cpp). The receiver delivers an entry only when its
//   number is 1..32767 ahead of the newest it delivered from that link: a copy of one
//   delivered, or of one older than one delivered, is dropped, so none comes twice and
//   none after a newer one. The reports tell the sender what its bundles lose.
//
// 0x10 join request, joiner to host, the first message on the joiner's link: 50 bytes
//   1   1  protocol version, 5 (of another version, only these 33 bytes are read)
//   2  16  application GUID
//  18  16  session instance GUID
//  34   4  the joiner's own address on its LAN, network order (0: not known)
//  38   2  its UDP port there
//  40   4  its home network's id (nat/home.h; 0: not known)
//  44   4  the public address its router forwards to it (UPnP or NAT-PMP), network
//          order (0: none)
//  48   2  the router's UDP port for it there, which may be another than its own
//      A mapping whose address is not IPv4 unicast (0/8, multicast, class E, the limited
//      broadcast) or whose port is 0 is read as none, here and in 0x13 and 0x16.
// 0x11 join accepted, host to joiner: 38 + n bytes
//   1   4  node id of the joiner's machine
//   5   4  node id of the host's machine
//   9   4  the joiner's address as the host sees it (network order): behind a router,
//          its public address
//  13   4  session flags
//  17   4  maximum players
//  21   4  next node id the host will give out
//  25   4  next player id the host will give out
//  29   2  number of member messages that follow
//  31   2  number of player messages that follow
//  33   4  the host's home network's id (0: not known)
//  37   1  session name length n
//  38   n  session name
// 0x12 join refused, host to joiner: 2 bytes
//   1   1  reason: 1 no such session, 2 full, 3 closed to newcomers, 4 other version
// 0x13 member, host to joiner after 0x11: a machine to dial. 31 bytes
//   1   4  node id
//   5   4  IPv4 address the host sees it at, network order (a.b.c.d)
//   9   2  UDP port there
//  11   4  join token for this member alone, shown as ENet connect data when dialling it
//  15   4  the address it reported on its LAN (0: none)
//  19   2  UDP port there
//  21   4  its home network's id (0: not known)
//  25   4  the mapping it reported, as in 0x10 (0: none)
//  29   2  UDP port there
//      The joiner dials the LAN address when both are of one home (one router), else
//      the mapping, else the other (chooseAddress in nat/punch.h); only an IPv4 unicast
//      address is dialled.
// 0x14 player, a player table entry (after 0x11, and between 0x1F and 0x20): 10 + n bytes
//   1   4  player id
//   5   4  owner's node id
//   9   1  short name length n
//  10   n  short name
// 0x15 joined, joiner to host: linked to every member. 1 byte
// 0x16 new member, host to members: a joiner will dial you. 35 bytes
//   1   4  node id of the joiner
//   5   4  the join token it will show you, made for you alone
//   9   4  next node id
//  13   4  the joiner's address as the host sees it, network order
//  17   2  UDP port there
//  19   4  the address it reported on its LAN (0: none)
//  23   2  UDP port there
//  25   4  its home network's id (0: not known)
//  29   4  the mapping it reported, as in 0x10 (0: none)
//  33   2  UDP port there
//      The member sends punches (kind 5 above) to one of the three, chosen as for 0x13.
// 0x17 member gone, host to members: that machine left or was removed. 5 bytes
//   1   4  node id
// 0x18 create player, member to host: 6 + n bytes
//   1   4  request number, chosen by the member
//   5   1  short name length n
//   6   n  short name
// 0x19 player added, host to every machine: 18 + n bytes
//   1   4  player id
//   5   4  owner's node id
//   9   4  owner's request number
//  13   4  next player id
//  17   1  short name length n
//  18   n  short name
// 0x1A player known, machine to host: 0x19 applied. 5 bytes
//   1   4  player id
// 0x1B player ready, host to owner: every machine knows the player (player id 0: the
//      host refuses it, the session is full). 9 bytes
//   1   4  player id
//   5   4  owner's request number
// 0x1C player removed, owner (or host) to every machine. 5 bytes
//   1   4  player id
// 0x1D link lost, member to host: my link to that machine broke. The host asks that
//      machine for a sign of life and removes it only when none comes. 5 bytes
//   1   4  node id
// 0x1E hello new host, member to the machine it now takes for host; heeded only by a
//      machine that has taken the host's duties over or is about to, once a member,
//      its counters only by bounded steps. 9 bytes
//   1   4  next node id this machine knows of
//   5   4  next player id this machine knows of
// 0x1F table follows, new host to member. 3 bytes
//   1   2  number of player messages that follow
// 0x20 table ends, new host to member. 9 bytes
//   1   4  next node id
//   5   4  next player id
// 0x21 table applied, member to new host. 1 byte
// 0x22 are you there, host to a member another one reported lost. 5 bytes
//   1   4  the reporter's node id
// 0x23 here I am, the member's answer to 0x22 over its link to the host. 5 bytes
//   1   4  the reporter's node id, as asked
// 0x24 unreached, joiner to host before 0x15: its dial of that member failed. 5 bytes
//   1   4  node id of the member
// 0x25 pair key, host to both ends of a pair that cannot reach each other: the key their
//      relayed messages are sealed with (pair_seal.h); never sent to anyone else. 21 bytes
//   1   4  node id of the other end
//   5  16  the key
// 0x26 relay this, an end to the member it chose as relay (channel 0 or 1, as the sealed
//      stream says): 5 + n bytes, n at most kMaxSealed
//   1   4  node id of the other end, which the relay must have a live link with
//   5   n  sealed message (pair_seal.h), passed on unread
// 0x27 relayed, the relay to the other end (on the channel it came in on), or an end to
//      the other over their own link while a move to it settles: 5 + n bytes
//   1   4  node id of the end that sealed it: the relay's link from it
//   5   n  sealed message
// 0x28 resume secret, host to joiner between 0x11 and 0x15: 17 bytes. The joiner's own;
//      it never travels again (resume_format.h)
//   1  16  secret
// 0x29 resume key, a member to each machine it links with: the key that machine checks
//      its proofs with (resume_format.h). 17 bytes
//   1  16  key
// 0x2A resume asked, member to host: a machine that lost its links asked this one to
//      be let back in (kind 6). 19 bytes
//   1   4  node id of the asking machine
//   5   8  nonce of its request
//  13   4  its address as this member sees it, network order
//  17   2  its UDP port there
//
// ENet disconnect data: 1 the machine leaves the session, 2 removed from the session,
// 3 connection refused; anything else (0 on a time-out) counts as a broken link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace dplay {

constexpr uint8_t kProtocolVersion = 5;
// The out-of-band head laid out above: mark, version, kind.
constexpr uint8_t kOobMark0 = 0x51;
constexpr uint8_t kOobMark1 = 0x42;
constexpr size_t kOobHead = 4;
constexpr size_t kMaxNameBytes = 63;
constexpr size_t kMaxGamePayload = 480;
// Largest link message: a game message with the largest payload and two 5-byte ids.
constexpr size_t kMaxLinkMessage = 1 + 5 + 5 + kMaxGamePayload;
// A sealed pair message: 13 bytes of head, one link message, an 8-byte tag (pair_seal.h).
constexpr size_t kMaxSealed = 13 + kMaxLinkMessage + 8;
constexpr size_t kMinSealed = 13 + 8;
// Largest ENet packet of a link: a relay envelope around the largest sealed message.
constexpr size_t kMaxLinkPacket = 1 + 4 + kMaxSealed;
constexpr size_t kPairKeyBytes = 16;
// Largest bundle of unguaranteed messages, and its entries at most: it stays one datagram.
constexpr size_t kMaxBundle = 1200;
constexpr size_t kMaxBundleEntries = 16;
// Bundle kinds: kMsgBundle | kBundleHasReport | kBundleHasAfter | (entries - 1).
constexpr uint8_t kBundleHasReport = 0x10;
constexpr uint8_t kBundleHasAfter = 0x20;
constexpr size_t kReportSize = 7;
constexpr size_t kEnumRequestSize = 160;
constexpr size_t kPlayersRequestSize = 1024;
// Datagrams larger than this are nobody's: ENet's own stay under its 1400-byte MTU.
constexpr size_t kMaxDatagram = 1400;

constexpr uint8_t kChannelReliable = 0;
constexpr uint8_t kChannelUnreliable = 1;
constexpr uint8_t kChannelCount = 2;

constexpr uint32_t kDisconnectLeaving = 1;
constexpr uint32_t kDisconnectRemoved = 2;
constexpr uint32_t kDisconnectRefused = 3;

enum : uint8_t {
  kOobEnumRequest = 1,
  kOobEnumReply = 2,
  kOobPlayersRequest = 3,
  kOobPlayersReply = 4,
  kOobPunch = 5,
};

enum : uint8_t {
  kMsgGame = 0x01,
  kMsgReport = 0x02,
  kMsgBundle = 0x40,  // to 0x7F
  kMsgJoinRequest = 0x10,
  kMsgJoinAccept = 0x11,
  kMsgJoinRefused = 0x12,
  kMsgMember = 0x13,
  kMsgPlayer = 0x14,
  kMsgJoined = 0x15,
  kMsgNewMember = 0x16,
  kMsgMemberGone = 0x17,
  kMsgCreatePlayer = 0x18,
  kMsgPlayerAdded = 0x19,
  kMsgPlayerKnown = 0x1A,
  kMsgPlayerReady = 0x1B,
  kMsgPlayerRemoved = 0x1C,
  kMsgLinkLost = 0x1D,
  kMsgHelloHost = 0x1E,
  kMsgTableBegin = 0x1F,
  kMsgTableEnd = 0x20,
  kMsgTableApplied = 0x21,
  kMsgAreYouThere = 0x22,
  kMsgHereIAm = 0x23,
  kMsgUnreached = 0x24,
  kMsgPairKey = 0x25,
  kMsgRelayThis = 0x26,
  kMsgRelayed = 0x27,
  kMsgResumeSecret = 0x28,
  kMsgResumeKey = 0x29,
  kMsgResumeAsked = 0x2A,
};

enum : uint8_t {
  kRefuseNoSession = 1,
  kRefuseFull = 2,
  kRefuseClosed = 3,
  kRefuseVersion = 4,
};

// A datagram outside a link, decoded. Only the fields of its kind are meaningful.
struct OobDatagram {
  uint8_t kind = 0;
  GUID application{};
  GUID instance{};
  uint64_t nonce = 0;
  uint32_t flags = 0, maxPlayers = 0, currentPlayers = 0, cookie = 0;
  uint16_t total = 0, first = 0;
  uint32_t from = 0, to = 0;  // punch: sender's and newcomer's node ids
  std::string name;
  struct Entry {
    uint32_t id;
    std::string name;
  };
  std::vector<Entry> entries;
};

// A link message, decoded. Only the fields of its kind are meaningful; a game message's
// payload, and the sealed message of 0x26 and 0x27, point into the decoded buffer.
struct LinkMessage {
  uint8_t kind = 0;
  uint32_t from = 0, to = 0;
  const uint8_t* payload = nullptr;
  size_t payloadSize = 0;
  uint8_t version = 0, reason = 0;
  GUID application{}, instance{};
  uint32_t node = 0, hostNode = 0, token = 0, flags = 0, maxPlayers = 0;
  uint32_t nextNode = 0, nextPlayer = 0, player = 0, owner = 0, request = 0, address = 0;
  uint16_t port = 0, memberCount = 0, playerCount = 0;
  uint32_t lanAddress = 0;  // network order, as address
  uint16_t lanPort = 0;
  uint32_t mappedAddress = 0;  // the router's forwarding a machine reported, 0 for none
  uint16_t mappedPort = 0;
  uint32_t home = 0;  // nat/home.h: an id of the machine's home network, 0 when not known
  uint8_t key[kPairKeyBytes] = {};  // 0x25; 0x28, 0x29
  uint64_t nonce = 0;
  std::string name;
};

// A bundle of unguaranteed game messages (or a report alone), decoded; payloads point
// into the buffer.
struct Bundle {
  uint16_t number = 0;
  bool hasReport = false, hasAfter = false;
  uint16_t received = 0, newest = 0, after = 0;
  struct Entry {
    uint16_t seq;
    uint32_t from, to;
    const uint8_t* payload;
    size_t size;
  };
  size_t count = 0;
  Entry entries[kMaxBundleEntries];
};

// True when the datagram carries this layer's two-byte mark (any version, any kind).
bool hasOobMark(const uint8_t* data, size_t size);
// Decodes a datagram outside a link; false for anything malformed or of another version.
bool decodeOob(const uint8_t* data, size_t size, OobDatagram* out);
// Decodes a link message; false for anything malformed. Of a bundle or report only the
// kind is read here (kind is kMsgBundle for both; payload and payloadSize are the whole
// message): decodeBundle reads the rest.
bool decodeLink(const uint8_t* data, size_t size, LinkMessage* out);
bool decodeBundle(const uint8_t* data, size_t size, Bundle* out);
// Writes a bundle (a report alone when count is 0) into out, which holds kMaxBundle bytes;
// the entries' sequence numbers must follow one another. Returns its size, 0 when it would
// not fit or breaks a rule above.
size_t putBundle(uint8_t* out, const Bundle& b);
// What an entry adds to a bundle at most.
size_t bundleEntrySize(uint32_t from, uint32_t to, size_t size);

std::vector<uint8_t> encodeEnumRequest(const GUID& application, uint64_t nonce);
std::vector<uint8_t> encodeEnumReply(uint64_t nonce, const GUID& instance, uint32_t flags,
                                     uint32_t maxPlayers, uint32_t currentPlayers, uint32_t cookie,
                                     const std::string& name);
std::vector<uint8_t> encodePlayersRequest(const GUID& instance, uint64_t nonce, uint16_t first);
// As many entries from `first` on as fit in `budget` bytes (at least the 33-byte head).
std::vector<uint8_t> encodePlayersReply(uint64_t nonce, const GUID& instance,
                                        const std::vector<OobDatagram::Entry>& all, uint16_t first,
                                        size_t budget);

// LEB128 player id into out (at least 5 bytes); returns the bytes written.
size_t putVarId(uint8_t* out, uint32_t id);
// Size of the game message header for these ids.
size_t gameHeaderSize(uint32_t from, uint32_t to);
// Writes kind, sender and receiver; returns the header size. out holds gameHeaderSize bytes.
size_t putGameHeader(uint8_t* out, uint32_t from, uint32_t to);

std::vector<uint8_t> encodePunch(uint32_t from, uint32_t to);

// Addresses are in network order.
std::vector<uint8_t> encodeJoinRequest(const GUID& application, const GUID& instance,
                                       uint32_t lanAddress = 0, uint16_t lanPort = 0,
                                       uint32_t home = 0, uint32_t mappedAddress = 0,
                                       uint16_t mappedPort = 0);
std::vector<uint8_t> encodeJoinAccept(uint32_t node, uint32_t hostNode, uint32_t observed,
                                      uint32_t flags, uint32_t maxPlayers, uint32_t nextNode,
                                      uint32_t nextPlayer, uint16_t members, uint16_t players,
                                      const std::string& name, uint32_t home = 0);
std::vector<uint8_t> encodeJoinRefused(uint8_t reason);
std::vector<uint8_t> encodeMember(uint32_t node, uint32_t address, uint16_t port,
                                  uint32_t token, uint32_t lanAddress = 0, uint16_t lanPort = 0,
                                  uint32_t home = 0, uint32_t mappedAddress = 0,
                                  uint16_t mappedPort = 0);
std::vector<uint8_t> encodePlayer(uint32_t player, uint32_t owner, const std::string& name);
std::vector<uint8_t> encodeNewMember(uint32_t node, uint32_t token, uint32_t nextNode,
                                     uint32_t address = 0, uint16_t port = 0,
                                     uint32_t lanAddress = 0, uint16_t lanPort = 0,
                                     uint32_t home = 0, uint32_t mappedAddress = 0,
                                     uint16_t mappedPort = 0);
std::vector<uint8_t> encodeCreatePlayer(uint32_t request, const std::string& name);
std::vector<uint8_t> encodePlayerAdded(uint32_t player, uint32_t owner, uint32_t request,
                                       uint32_t nextPlayer, const std::string& name);
std::vector<uint8_t> encodePlayerReady(uint32_t player, uint32_t request);
std::vector<uint8_t> encodeHelloHost(uint32_t nextNode, uint32_t nextPlayer);
std::vector<uint8_t> encodeTableBegin(uint16_t players);
std::vector<uint8_t> encodeTableEnd(uint32_t nextNode, uint32_t nextPlayer);
std::vector<uint8_t> encodePairKey(uint32_t other, const uint8_t key[kPairKeyBytes]);
// 0x26 and 0x27 around a sealed message.
std::vector<uint8_t> encodeRelay(uint8_t kind, uint32_t node, const std::vector<uint8_t>& sealed);
// 0x28 and 0x29.
std::vector<uint8_t> encodeKeyMessage(uint8_t kind, const uint8_t key[16]);
std::vector<uint8_t> encodeResumeAsked(uint32_t node, uint64_t nonce, uint32_t address,
                                       uint16_t port);
// The one-field messages: 0x17, 0x1A, 0x1C, 0x1D, 0x24 (a node or player id).
std::vector<uint8_t> encodeIdMessage(uint8_t kind, uint32_t id);
// The bare messages: 0x15, 0x21.
std::vector<uint8_t> encodeBare(uint8_t kind);

}  // namespace dplay

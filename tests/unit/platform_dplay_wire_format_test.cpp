// The session protocol's decoders at their boundaries: every datagram and link message
// decodes as encoded, and every cut, extension or out-of-range field is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dplay/wire/format.h"

namespace {

using namespace dplay;

const GUID kApp = {0xF6482AA0, 0x3878, 0x11D0, {0x9C, 0x47, 0x00, 0x40, 0x26, 0x17, 0x1A, 0x4E}};
const GUID kInstance = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
const uint8_t kKey[kPairKeyBytes] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Tests that only want the verdict leave d out; the decoder then fills a scratch object, so it is
// given a real output either way.
bool oob(const std::vector<uint8_t>& b, OobDatagram* d = nullptr) {
  OobDatagram scratch;
  return decodeOob(b.data(), b.size(), d ? d : &scratch);
}

bool link(const std::vector<uint8_t>& b, LinkMessage* m = nullptr) {
  LinkMessage scratch;
  return decodeLink(b.data(), b.size(), m ? m : &scratch);
}

// Takes its own copy, so the caller's message stays whole for the next cut. n must not exceed the
// size, or resize would append zeros instead of cutting.
std::vector<uint8_t> cut(std::vector<uint8_t> b, size_t n) {
  b.resize(n);
  return b;
}

std::vector<uint8_t> plusOne(std::vector<uint8_t> b) {
  b.push_back(0);
  return b;
}

// Every valid message: each one decodes, each of its proper prefixes does not, and one
// byte more does not either (no message has a tail that may be ignored).
struct Case {
  // Not just a label: the decoding test compares it with "game", "relay this" and "relayed" to
  // pick their length rules, so renaming one of those changes what is checked.
  const char* name;
  std::vector<uint8_t> bytes;
  bool isOob;
};

std::vector<Case> allMessages() {
  return {
      {"enum request", encodeEnumRequest(kApp, 0x1122334455667788ull), true},
      {"enum reply", encodeEnumReply(7, kInstance, 0x44, 8, 3, 0xDEADBEEF, "セッション"), true},
      {"enum reply, no name", encodeEnumReply(7, kInstance, 0, 0, 0, 0, ""), true},
      {"players request", encodePlayersRequest(kInstance, 9, 3), true},
      {"players reply",
       encodePlayersReply(9, kInstance, {{1, "a"}, {2, "bb"}, {5, "ccc"}}, 1, 1024), true},
      {"game",
       [] {
         // Sender 5 and target 0 take one byte each, so with the kind byte the header fills
         // exactly 3 bytes and the other 24 are payload.
         std::vector<uint8_t> b(3 + 24);
         putGameHeader(b.data(), 5, 0);
         return b;
       }(),
       false},
      {"join request", encodeJoinRequest(kApp, kInstance), false},
      {"join request with LAN address", encodeJoinRequest(kApp, kInstance, 0x0202A8C0, 47624),
       false},
      {"join request with home", encodeJoinRequest(kApp, kInstance, 0x0202A8C0, 47624, 0xABCD),
       false},
      {"punch", encodePunch(3, 5), true},
      {"join accept", encodeJoinAccept(2, 1, 77, 0x44, 0, 3, 9, 1, 4, "host's"), false},
      {"join refused", encodeJoinRefused(kRefuseFull), false},
      {"member", encodeMember(3, 0x0100007F, 47624, 0xC0FFEE), false},
      {"member with LAN address", encodeMember(3, 0x027100CB, 47624, 7, 0x0202A8C0, 47625), false},
      {"member with home", encodeMember(3, 0x027100CB, 47624, 7, 0x0202A8C0, 47625, 9), false},
      {"player", encodePlayer(4, 2, "ＰＬ"), false},
      {"joined", encodeBare(kMsgJoined), false},
      {"new member", encodeNewMember(5, 123, 6), false},
      {"new member with addresses", encodeNewMember(5, 123, 6, 0x027100CB, 47624, 0x0202A8C0, 9),
       false},
      {"member gone", encodeIdMessage(kMsgMemberGone, 5), false},
      {"create player", encodeCreatePlayer(1, "pilot"), false},
      {"player added", encodePlayerAdded(6, 5, 1, 7, "pilot"), false},
      {"player known", encodeIdMessage(kMsgPlayerKnown, 6), false},
      {"player ready", encodePlayerReady(6, 1), false},
      {"player refused", encodePlayerReady(0, 1), false},
      {"player removed", encodeIdMessage(kMsgPlayerRemoved, 6), false},
      {"link lost", encodeIdMessage(kMsgLinkLost, 3), false},
      {"hello host", encodeHelloHost(9, 12), false},
      {"table begin", encodeTableBegin(2), false},
      {"table end", encodeTableEnd(9, 12), false},
      {"table applied", encodeBare(kMsgTableApplied), false},
      {"are you there", encodeIdMessage(kMsgAreYouThere, 3), false},
      {"here I am", encodeIdMessage(kMsgHereIAm, 3), false},
      {"unreached", encodeIdMessage(kMsgUnreached, 3), false},
      {"pair key", encodePairKey(3, kKey), false},
      {"relay this", encodeRelay(kMsgRelayThis, 4, std::vector<uint8_t>(kMinSealed, 7)), false},
      {"relayed", encodeRelay(kMsgRelayed, 4, std::vector<uint8_t>(kMaxSealed, 7)), false},
      {"resume secret", encodeKeyMessage(kMsgResumeSecret, kKey), false},
      {"resume key", encodeKeyMessage(kMsgResumeKey, kKey), false},
      {"resume asked", encodeResumeAsked(3, 0x99, 0x0100007F, 47624), false},
  };
}

TEST(PlatformDplayWire, EveryMessageDecodesWholeAndNotCutOrExtended) {
  for (const Case& c : allMessages()) {
    // The two lambdas have different types; wrapping the first in std::function gives the
    // conditional a common type that the second converts to.
    auto decode = c.isOob ? std::function<bool(const std::vector<uint8_t>&)>(
                                [](const std::vector<uint8_t>& b) { return oob(b); })
                          : [](const std::vector<uint8_t>& b) { return link(b); };
    EXPECT_TRUE(decode(c.bytes)) << c.name;
    // A game message carries application bytes, so it is whole down to one payload byte;
    // a relay envelope carries a sealed message, from kMinSealed to kMaxSealed bytes.
    const std::string name = c.name;
    const bool relay = name == "relay this" || name == "relayed";
    // The shortest length that still decodes. A game message needs its 3 header bytes and one of
    // payload; a relay envelope has 5 bytes of head before the sealed part. Any other message has
    // to be complete.
    const size_t shortest = name == "game" ? 4 : relay ? 5 + kMinSealed : c.bytes.size();
    // Starts at the empty message and stops just before the shortest valid length, because longer
    // cuts of a game or relay message are valid messages themselves.
    for (size_t n = 0; n < shortest; ++n)
      EXPECT_FALSE(decode(cut(c.bytes, n))) << c.name << " cut to " << n;
    // These two still have room to grow: 24 payload bytes are below the limit, and "relay this"
    // holds the smallest sealed part. "relayed" already holds kMaxSealed bytes, so one more must
    // be refused.
    if (name != "game" && name != "relay this") {
      EXPECT_FALSE(decode(plusOne(c.bytes))) << c.name << " + 1";
    }
  }
}

TEST(PlatformDplayWire, RequestsArePaddedSoNoAnswerIsLonger) {
  EXPECT_EQ(encodeEnumRequest(kApp, 1).size(), kEnumRequestSize);
  EXPECT_EQ(encodePlayersRequest(kInstance, 1, 0).size(), kPlayersRequestSize);
  const std::string longest(kMaxNameBytes, 'x');
  EXPECT_LE(encodeEnumReply(1, kInstance, ~0u, ~0u, ~0u, ~0u, longest).size(), kEnumRequestSize);
  std::vector<OobDatagram::Entry> many;
  // 300 entries with the longest names cannot fit in one reply, which forces the encoder to stop
  // at the size limit it is given.
  for (uint32_t i = 1; i <= 300; ++i) many.push_back({i, longest});
  const std::vector<uint8_t> reply = encodePlayersReply(1, kInstance, many, 0, kPlayersRequestSize);
  EXPECT_LE(reply.size(), kPlayersRequestSize);
  OobDatagram d;
  ASSERT_TRUE(oob(reply, &d));
  // The total counts the whole list, not the entries on this page, so a reader can tell that more
  // pages follow. 300 also needs more than one byte.
  EXPECT_EQ(d.total, 300);
  // The head takes 33 bytes, and each entry a 4-byte id, a length byte and the name. The division
  // rounds down because an entry is never split between pages.
  EXPECT_EQ(d.entries.size(), (kPlayersRequestSize - 33) / (5 + kMaxNameBytes));
  // The padding must be zero: a request with anything in it is not one of ours.
  std::vector<uint8_t> dirty = encodeEnumRequest(kApp, 1);
  dirty.back() = 1;
  EXPECT_FALSE(oob(dirty));
}

TEST(PlatformDplayWire, PlayerListPagesContinueWhereTheyStopped) {
  std::vector<OobDatagram::Entry> all;
  // Ids go up in steps of three, so an id mistaken for a list index would show up in the final
  // comparison.
  for (uint32_t i = 1; i <= 40; ++i) all.push_back({i * 3, std::string(20, char('a' + i % 26))});
  std::vector<uint32_t> seen;
  uint16_t first = 0;
  // An entry takes 4 + 1 + 20 = 25 bytes, so a 200-byte page holds (200 - 33) / 25 = 6 and the 40
  // entries need 7 pages. The limit of 10 ends the loop even if paging stops advancing.
  for (int page = 0; page < 10 && first < all.size(); ++page) {
    OobDatagram d;
    ASSERT_TRUE(oob(encodePlayersReply(1, kInstance, all, first, 200), &d));
    ASSERT_EQ(d.first, first);
    // An empty page would leave first where it was and the same page would be asked for again.
    ASSERT_FALSE(d.entries.empty());
    for (const auto& e : d.entries) seen.push_back(e.id);
    first = uint16_t(first + d.entries.size());
  }
  ASSERT_EQ(seen.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(seen[i], all[i].id);
}

TEST(PlatformDplayWire, DatagramHeadsOfOtherVersionsOrKindsAreRefused) {
  std::vector<uint8_t> b = encodeEnumRequest(kApp, 1);
  // Each case changes one byte of a request that is otherwise valid, so the refusal can be put
  // down to that byte: 0 and 1 are the mark, 2 the version, 3 the kind.
  struct {
    size_t at;
    uint8_t value;
    const char* what;
  } cases[] = {
      {0, 0x52, "first mark byte"},
      {1, 0x43, "second mark byte"},
      {2, 0, "version 0"},
      {2, 1, "version 1"},
      {2, kProtocolVersion + 1, "a later version"},
      {3, 0, "kind 0"},
      {3, 6, "kind 6"},
      {3, 0x7F, "simulator wake-up from outside"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> x = b;
    x[c.at] = c.value;
    EXPECT_FALSE(oob(x)) << c.what;
  }
  std::vector<uint8_t> huge(kMaxDatagram + 1, 0);
  // With a valid mark, version and kind copied in, the head gives no reason for a refusal.
  std::memcpy(huge.data(), b.data(), 4);
  EXPECT_FALSE(oob(huge));
  EXPECT_TRUE(hasOobMark(b.data(), b.size()));
  // The mark is two bytes long, so a single matching byte is not enough.
  EXPECT_FALSE(hasOobMark(b.data(), 1));
}

TEST(PlatformDplayWire, NamesAreCappedAndMustBeUtf8) {
  auto reply = [](const std::string& name) {
    return encodeEnumReply(1, kInstance, 0, 0, 0, 0, name);
  };
  OobDatagram d;
  ASSERT_TRUE(oob(reply(std::string(63, 'n')), &d));
  EXPECT_EQ(d.name.size(), 63u);
  // Encoders never send more than the cap; a forged longer length is refused.
  EXPECT_EQ(reply(std::string(100, 'n')).size(), 45u + 63u);
  std::vector<uint8_t> forged = reply(std::string(63, 'n'));
  // Byte 44 is the name's length, the last byte before the name. Raising it to 64 and appending a
  // byte keeps length and size in agreement, so only the cap can refuse the message.
  forged[44] = 64;
  forged.push_back('n');
  EXPECT_FALSE(oob(forged));
  // Overlong, surrogate, past U+10FFFF, stray byte, cut sequence, embedded zero.
  const std::vector<std::string> bad = {
      "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",        "\xF4\x90\x80\x80",
      "\xFF",     "ab\xE3\x81",   std::string("a\0b", 3)};
  // The name is put in by hand behind an empty one, so its bytes reach the decoder exactly as
  // listed. The length byte is set to match: a 2-byte name gives 45 + 2 = 47 bytes, and only the
  // text itself is wrong.
  for (const std::string& name : bad) {
    std::vector<uint8_t> m = reply("");
    m[44] = uint8_t(name.size());
    m.insert(m.end(), name.begin(), name.end());
    EXPECT_FALSE(oob(m)) << "name of " << name.size() << " bytes";
  }
  // The valid counterpart: a three-byte character (U+3042) followed by a four-byte one (U+1F680).
  ASSERT_TRUE(oob(reply("\xE3\x81\x82\xF0\x9F\x9A\x80"), &d));
  // The same check guards names on links.
  std::vector<uint8_t> player = encodePlayer(4, 2, "ok");
  // The name ends the message, so the last byte belongs to it; 0xFF occurs nowhere in UTF-8.
  player.back() = 0xFF;
  EXPECT_FALSE(link(player));
}

TEST(PlatformDplayWire, GameHeaderIdsAreShortestLeb128) {
  // Ids on both sides of each step: a byte carries 7 bits, so 127 fits in one, 128 becomes 0x80
  // 0x01, 16383 fills two, and a full 32-bit id takes five.
  struct {
    uint32_t id;
    size_t bytes;
  } ids[] = {{1, 1}, {127, 1}, {128, 2}, {16383, 2}, {16384, 3}, {0xFFFFFFFFu, 5}};
  for (const auto& c : ids) {
    uint8_t out[5];
    EXPECT_EQ(putVarId(out, c.id), c.bytes) << c.id;
    // Room for the largest case: the kind, five bytes of sender, one of target and one of payload.
    std::vector<uint8_t> m(1 + 5 + 1 + 1);
    const size_t h = putGameHeader(m.data(), c.id, 0);
    EXPECT_EQ(h, 1 + c.bytes + 1);
    EXPECT_EQ(gameHeaderSize(c.id, 0), h);
    // Trimmed to the header plus one payload byte, the shortest game message that decodes.
    m.resize(h + 1);
    LinkMessage d;
    ASSERT_TRUE(link(m, &d)) << c.id;
    EXPECT_EQ(d.from, c.id);
    EXPECT_EQ(d.to, 0u);
    EXPECT_EQ(d.payloadSize, 1u);
  }
  // Overlong forms, a sixth byte, bits past 32, and sender 0 are all refused.
  const std::vector<std::vector<uint8_t>> bad = {
      {kMsgGame, 0x81, 0x00, 0x00, 'x'},
      {kMsgGame, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00, 'x'},
      {kMsgGame, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0x00, 'x'},
      {kMsgGame, 0x00, 0x00, 'x'},
  };
  // 0x81 0x00 is id 1 with a needless second byte. In the third case four bytes carry 28 bits, so
  // the fifth may add only 4 more: 0x0F is its limit, and 0x1F sets bit 32.
  for (const auto& b : bad) EXPECT_FALSE(link(b));
}

TEST(PlatformDplayWire, GamePayloadBounds) {
  auto game = [](size_t payload) {
    // Ids 1 and 2 take one byte each, so the header is 3 bytes and the payload starts at offset 3.
    std::vector<uint8_t> b(3 + payload, 0xAB);
    putGameHeader(b.data(), 1, 2);
    return b;
  };
  EXPECT_FALSE(link(game(0)));
  EXPECT_TRUE(link(game(1)));
  EXPECT_TRUE(link(game(151)));
  EXPECT_TRUE(link(game(kMaxGamePayload)));
  EXPECT_FALSE(link(game(kMaxGamePayload + 1)));
  LinkMessage m;
  // Kept in a variable because the decoded payload points into these bytes instead of holding a
  // copy; the buffer has to outlive m.
  const std::vector<uint8_t> b = game(151);
  ASSERT_TRUE(link(b, &m));
  EXPECT_EQ(m.payload, b.data() + 3);
  EXPECT_EQ(m.payloadSize, 151u);
}

TEST(PlatformDplayWire, FieldsThatMayNotBeZero) {
  EXPECT_FALSE(link(encodePlayer(0, 2, "x")));
  EXPECT_FALSE(link(encodePlayer(4, 0, "x")));
  EXPECT_FALSE(link(encodeIdMessage(kMsgMemberGone, 0)));
  EXPECT_FALSE(link(encodeMember(0, 0x0100007F, 1, 1)));
  EXPECT_FALSE(link(encodeJoinAccept(0, 1, 1, 0, 0, 1, 1, 0, 0, "")));
  // A first field of 1 is refused just like 0; the join accepts that decode elsewhere in these
  // tests use 2.
  EXPECT_FALSE(link(encodeJoinAccept(1, 1, 1, 0, 0, 1, 1, 0, 0, "")));
  EXPECT_FALSE(link(encodePlayerAdded(0, 1, 1, 1, "")));
  EXPECT_FALSE(oob(encodePunch(0, 5)));
  EXPECT_FALSE(oob(encodePunch(3, 0)));
  EXPECT_FALSE(link(encodeResumeAsked(0, 1, 0x0100007F, 1)));
  std::vector<uint8_t> reply = encodePlayersReply(1, kInstance, {{1, "a"}}, 0, 1024);
  // The first entry follows the 33-byte head, so these four bytes are its player id.
  reply[33] = reply[34] = reply[35] = reply[36] = 0;
  EXPECT_FALSE(oob(reply));
  // A page claiming more entries than the total is refused.
  std::vector<uint8_t> over = encodePlayersReply(1, kInstance, {{1, "a"}, {2, "b"}}, 1, 1024);
  // The page starts at index 1 and holds one entry, which takes a total of 2. Lowering the total
  // to 1 here makes 1 + 1 run past it.
  over[28] = 1;
  EXPECT_FALSE(oob(over));
}

// Both addresses of a machine travel as they lie (network order), ports little-endian.
TEST(PlatformDplayWire, AddressesOfMachinesBehindRouters) {
  LinkMessage m;
  // In memory the bytes of 0x0202A8C0 lie as C0 A8 02 02 on a little-endian machine, which is
  // 192.168.2.2.
  ASSERT_TRUE(link(encodeJoinRequest(kApp, kInstance, 0x0202A8C0, 47625), &m));
  EXPECT_EQ(m.version, kProtocolVersion);
  EXPECT_EQ(m.lanAddress, 0x0202A8C0u);
  EXPECT_EQ(m.lanPort, 47625);
  ASSERT_TRUE(link(encodeJoinAccept(2, 1, 0x027100CB, 0, 0, 3, 1, 0, 0, "", 0xCAFEu), &m));
  EXPECT_EQ(m.address, 0x027100CBu);
  EXPECT_EQ(m.home, 0xCAFEu);
  const std::vector<uint8_t> member =
      encodeMember(3, 0x027100CB, 47624, 7, 0x0202A8C0, 47625, 0xFEEDu);
  // 1 for the kind, 4 node, 4 + 2 address and port, 4 token, 4 + 2 LAN address and port, 4 home, 4
  // + 2 mapping. Hence the address starts at byte 5 and the LAN address at byte 15.
  ASSERT_EQ(member.size(), 31u);
  EXPECT_EQ(member[5], 0xCB);
  EXPECT_EQ(member[15], 0xC0);
  ASSERT_TRUE(link(member, &m));
  EXPECT_EQ(m.address, 0x027100CBu);
  EXPECT_EQ(m.port, 47624);
  EXPECT_EQ(m.token, 7u);
  EXPECT_EQ(m.lanAddress, 0x0202A8C0u);
  EXPECT_EQ(m.lanPort, 47625);
  EXPECT_EQ(m.home, 0xFEEDu);
  const std::vector<uint8_t> fresh =
      encodeNewMember(5, 123, 6, 0x027100CB, 47624, 0x0202A8C0, 9, 0xBEEFu);
  // Laid out like the member message, but with the token and next node ahead of the address: 1 + 4
  // + 4 + 4 + 6 + 6 + 4 + 6 = 35.
  ASSERT_EQ(fresh.size(), 35u);
  ASSERT_TRUE(link(fresh, &m));
  EXPECT_EQ(m.node, 5u);
  EXPECT_EQ(m.token, 123u);
  EXPECT_EQ(m.nextNode, 6u);
  EXPECT_EQ(m.address, 0x027100CBu);
  EXPECT_EQ(m.port, 47624);
  EXPECT_EQ(m.lanAddress, 0x0202A8C0u);
  EXPECT_EQ(m.lanPort, 9);
  EXPECT_EQ(m.home, 0xBEEFu);
  OobDatagram d;
  const std::vector<uint8_t> punch = encodePunch(3, 5);
  ASSERT_EQ(punch.size(), 12u);
  ASSERT_TRUE(oob(punch, &d));
  EXPECT_EQ(d.kind, kOobPunch);
  EXPECT_EQ(d.from, 3u);
  EXPECT_EQ(d.to, 5u);
}

// A machine's own mapping on its router (address, then port) rides at the end of the join
// request, the member and the new-member message; one that no one could send to is read
// as none, and the rest of the message stands.
TEST(PlatformDplayWire, ReportedMappingsAreCheckedAndABadOneIsDropped) {
  struct Case {
    const char* what;
    uint32_t address;  // network order
    uint16_t port;
    bool kept;
  };
  const Case cases[] = {
      {"a public address", 0x017100CB, 47625, true},         // 203.0.113.1
      {"a carrier's address", 0x02054064, 50000, true},      // 100.64.5.2
      {"none", 0, 0, false},
      {"port 0", 0x017100CB, 0, false},
      {"this network", 0x05000000, 47625, false},            // 0.0.0.5
      {"multicast", 0xFAFFFFEF, 47625, false},               // 239.255.255.250
      {"class E", 0x010000F0, 47625, false},                 // 240.0.0.1
      {"the limited broadcast", 0xFFFFFFFF, 47625, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> request =
        encodeJoinRequest(kApp, kInstance, 0x0302A8C0, 47624, 0xABCD, c.address, c.port);
    const std::vector<uint8_t> member =
        encodeMember(3, 0x0301A8C0, 47624, 7, 0x0301A8C0, 47624, 0xABCD, c.address, c.port);
    const std::vector<uint8_t> fresh = encodeNewMember(5, 123, 6, 0x0301A8C0, 47624, 0x0301A8C0,
                                                       47624, 0xABCD, c.address, c.port);
    // Fatal on failure, since the fixed offsets below would otherwise read outside the message.
    // The mapping takes the last 6 of the 50 bytes.
    ASSERT_EQ(request.size(), 50u);
    // The encoder writes even an unusable mapping unchanged; dropping it is the decoder's work,
    // which the loop below checks.
    EXPECT_EQ(std::memcmp(&request[44], &c.address, 4), 0);
    EXPECT_EQ(request[48], uint8_t(c.port));
    EXPECT_EQ(request[49], uint8_t(c.port >> 8));
    EXPECT_EQ(std::memcmp(&member[25], &c.address, 4), 0);
    EXPECT_EQ(member[29], uint8_t(c.port));
    EXPECT_EQ(std::memcmp(&fresh[29], &c.address, 4), 0);
    EXPECT_EQ(fresh[33], uint8_t(c.port));
    for (const std::vector<uint8_t>* bytes : {&request, &member, &fresh}) {
      LinkMessage m;
      ASSERT_TRUE(link(*bytes, &m));
      // Address and port are kept or dropped together: with port 0 a good address is cleared too,
      // and with a multicast address the good port.
      EXPECT_EQ(m.mappedAddress, c.kept ? c.address : 0u);
      EXPECT_EQ(m.mappedPort, c.kept ? c.port : 0);
      // The request is given another LAN address than the two other messages. It must come through
      // even when the mapping behind it is dropped.
      EXPECT_EQ(m.lanAddress, bytes == &request ? 0x0302A8C0u : 0x0301A8C0u);
      EXPECT_EQ(m.lanPort, 47624);
      EXPECT_EQ(m.home, 0xABCDu);
    }
  }
}

// A joiner of an earlier version sends a shorter request; the host still reads its
// version, to refuse it as such.
TEST(PlatformDplayWire, JoinRequestsOfOtherVersionsAreReadForTheirVersion) {
  // 34 bytes are the kind, the version and the two 16-byte GUIDs. At the current version a request
  // cut this short is refused; the changed version byte is what lets it through.
  std::vector<uint8_t> old = cut(encodeJoinRequest(kApp, kInstance), 34);
  old[1] = kProtocolVersion - 1;
  LinkMessage m;
  ASSERT_TRUE(link(old, &m));
  EXPECT_EQ(m.version, kProtocolVersion - 1);
  // One byte less cuts into the second GUID, and that is refused whatever the version.
  EXPECT_FALSE(link(cut(old, 33)));
}

TEST(PlatformDplayWire, UnknownLinkKindsAreRefused) {
  for (int kind = 0; kind < 256; ++kind) {
    // The kinds the decoder knows: two single values, a run of 0x40 starting at kMsgBundle, and
    // the range from join request to resume asked. A kind added outside these has to be added
    // here, or the loop expects it to be refused.
    const bool known = kind == kMsgGame || kind == kMsgReport ||
                       (kind >= kMsgBundle && kind < kMsgBundle + 0x40) ||
                       (kind >= kMsgJoinRequest && kind <= kMsgResumeAsked);
    if (known) continue;
    std::vector<uint8_t> b(9, 0);
    b[0] = uint8_t(kind);
    EXPECT_FALSE(link(b)) << kind;
  }
  std::vector<uint8_t> tooLong(kMaxLinkMessage + 1, 0);
  // A proper game header, so the kind and the ids give no reason to refuse it.
  putGameHeader(tooLong.data(), 1, 0);
  EXPECT_FALSE(link(tooLong));
  // Only a relay envelope may be longer than the longest message, and only by its head.
  std::vector<uint8_t> relayed = encodeRelay(kMsgRelayed, 4, std::vector<uint8_t>(40, 1));
  // Grown with zeros to the largest packet. It still decodes, as the sealed part is carried along
  // without its content being checked here; the next byte goes over the limit.
  relayed.resize(kMaxLinkPacket);
  EXPECT_TRUE(link(relayed));
  relayed.push_back(0);
  EXPECT_FALSE(link(relayed));
  EXPECT_FALSE(link(encodeRelay(kMsgRelayed, 0, std::vector<uint8_t>(40, 1)))) << "node 0";
}

}  // namespace

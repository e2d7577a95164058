// What the session socket lets through to ENet, and the rules every machine applies the
// same way: connection requests, rate limits, cookies' hash, the host rule, local names.
#include <enet/protocol.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dplay/wire/gate.h"
#include "platform/dplay/session/host_rule.h"
#include "platform/dplay/wire/link_tag.h"
#include "platform/dplay/wire/siphash.h"
#include "platform/dplay/text.h"

namespace {

using namespace dplay;

// A connection request as ENet sends it: header with sent time, tag, then CONNECT.
std::vector<uint8_t> connectRequest(uint32_t data, bool sentTime = true) {
  std::vector<uint8_t> b;
  const uint16_t word = uint16_t(ENET_PROTOCOL_MAXIMUM_PEER_ID |
                                 (sentTime ? ENET_PROTOCOL_HEADER_FLAG_SENT_TIME : 0));
  b.push_back(uint8_t(word >> 8));
  b.push_back(uint8_t(word));
  if (sentTime) {
    b.push_back(0x12);
    b.push_back(0x34);
  }
  b.insert(b.end(), 4, 0);  // the tag
  std::vector<uint8_t> cmd(48, 0);
  cmd[0] = uint8_t(ENET_PROTOCOL_COMMAND_CONNECT) | uint8_t(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
  cmd[1] = 0xFF;
  cmd[44] = uint8_t(data >> 24);
  cmd[45] = uint8_t(data >> 16);
  cmd[46] = uint8_t(data >> 8);
  cmd[47] = uint8_t(data);
  b.insert(b.end(), cmd.begin(), cmd.end());
  return b;
}

TEST(PlatformDplayGate, ConnectionRequestsShowTheirConnectData) {
  for (bool sentTime : {true, false}) {
    std::vector<uint8_t> b = connectRequest(0xA1B2C3D4, sentTime);
    const uint32_t chosen = 0x0BADF00D;
    std::memcpy(b.data() + b.size() - 8, &chosen, 4);  // the connect id, as ENet writes it
    uint32_t data = 0, id = 0;
    EXPECT_EQ(inspectEnetDatagram(b.data(), b.size(), &data, &id), EnetKind::Connect);
    EXPECT_EQ(data, 0xA1B2C3D4u);
    EXPECT_EQ(id, chosen);
    for (size_t n = 0; n < b.size(); ++n)
      EXPECT_EQ(inspectEnetDatagram(b.data(), n, &data), EnetKind::Malformed) << "cut to " << n;
  }
}

TEST(PlatformDplayGate, OtherDatagramsAreTold) {
  std::vector<uint8_t> b = connectRequest(1);
  // Compressed: this layer never compresses, so it is nobody's.
  b[0] |= ENET_PROTOCOL_HEADER_FLAG_COMPRESSED >> 8;
  EXPECT_EQ(inspectEnetDatagram(b.data(), b.size(), nullptr), EnetKind::Malformed);
  // Addressed to a peer slot: ENet checks it against that peer's address and session.
  std::vector<uint8_t> slot = connectRequest(1);
  slot[0] = 0x80;
  slot[1] = 0x05;
  EXPECT_EQ(inspectEnetDatagram(slot.data(), slot.size(), nullptr), EnetKind::Other);
  // Slot 0xFFF with anything but CONNECT first.
  std::vector<uint8_t> ping = connectRequest(1);
  ping[8] = uint8_t(ENET_PROTOCOL_COMMAND_PING) | uint8_t(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
  EXPECT_EQ(inspectEnetDatagram(ping.data(), ping.size(), nullptr), EnetKind::Malformed);
  // The session bits do not change the slot.
  std::vector<uint8_t> session = connectRequest(7);
  session[0] |= ENET_PROTOCOL_HEADER_SESSION_MASK >> 8;
  uint32_t data = 0;
  EXPECT_EQ(inspectEnetDatagram(session.data(), session.size(), &data), EnetKind::Connect);
  EXPECT_EQ(data, 7u);
}

// A datagram of a link as ENet would send it: tagged by the callback over the header
// with the connect id in the tag's place.
std::vector<uint8_t> tagged(uint32_t connectId, std::vector<uint8_t> body) {
  std::vector<uint8_t> b = {0x80, 0x03, 0x12, 0x34, 0, 0, 0, 0};
  std::memcpy(b.data() + 4, &connectId, 4);
  ENetBuffer parts[2];
  parts[0].data = b.data();
  parts[0].dataLength = b.size();
  parts[1].data = body.data();
  parts[1].dataLength = body.size();
  const uint32_t tag = linkTag(parts, 2);
  std::memcpy(b.data() + 4, &tag, 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

TEST(PlatformDplayGate, OnlyTheLinksKeyMakesItsTag) {
  const std::vector<uint8_t> disconnect = {0x84, 0xFF, 0x00, 0x07, 0, 0, 0, 0};
  rememberLinkKey(0x1234, 0xC0C0);
  const std::vector<uint8_t> good = tagged(0x1234, disconnect);
  EXPECT_TRUE(linkDatagramAuthentic(good.data(), good.size(), 0x1234));
  EXPECT_FALSE(linkDatagramAuthentic(good.data(), good.size(), 0x1235)) << "another link";
  for (size_t i = 0; i < good.size(); ++i) {
    std::vector<uint8_t> bad = good;
    bad[i] ^= 0x10;
    EXPECT_FALSE(linkDatagramAuthentic(bad.data(), bad.size(), 0x1234)) << "byte " << i;
  }
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(linkDatagramAuthentic(good.data(), n, 0x1234)) << "cut to " << n;
  // The same connect id with other connect data is another key.
  forgetLinkKey(0x1234, 0xC0C0);
  rememberLinkKey(0x1234, 0xC0C1);
  EXPECT_FALSE(linkDatagramAuthentic(good.data(), good.size(), 0x1234));
  forgetLinkKey(0x1234, 0xC0C1);
}

TEST(PlatformDplayGate, AConnectIdHasOneKeyAtATime) {
  const std::vector<uint8_t> ping = {0x85, 0xFF, 0x00, 0x09, 0, 0, 0, 0};
  ASSERT_TRUE(rememberLinkKey(0x5150, 0xAAAA));
  const std::vector<uint8_t> link = tagged(0x5150, ping);
  // A second request naming the same connect id, with any other data, neither replaces
  // nor shadows the link's key, whichever data is smaller.
  for (uint32_t other : {0u, 1u, 0xAAA9u, 0xAAABu, 0xFFFFFFFFu}) {
    EXPECT_FALSE(rememberLinkKey(0x5150, other)) << other;
    forgetLinkKey(0x5150, other);
    EXPECT_TRUE(linkDatagramAuthentic(link.data(), link.size(), 0x5150)) << other;
  }
  EXPECT_FALSE(rememberLinkKey(0, 0xAAAA)) << "0 is no link";
  // The same pair again is the same link: counted, kept until the last end forgets it.
  EXPECT_TRUE(rememberLinkKey(0x5150, 0xAAAA));
  forgetLinkKey(0x5150, 0xAAAA);
  EXPECT_TRUE(linkDatagramAuthentic(link.data(), link.size(), 0x5150));
  forgetLinkKey(0x5150, 0xAAAA);
  EXPECT_FALSE(linkDatagramAuthentic(link.data(), link.size(), 0x5150));
  EXPECT_TRUE(rememberLinkKey(0x5150, 0xBBBB)) << "free again once forgotten";
  forgetLinkKey(0x5150, 0xBBBB);
}

// A datagram of a link: its header, then commands.
std::vector<uint8_t> datagram(std::vector<uint8_t> head,
                              const std::vector<std::vector<uint8_t>>& commands) {
  for (const auto& c : commands) head.insert(head.end(), c.begin(), c.end());
  return head;
}

TEST(PlatformDplayGate, ADisconnectAnywhereInADatagramIsSeen) {
  const std::vector<uint8_t> head = {0x80, 0x03, 0x12, 0x34, 0, 0, 0, 0};
  const std::vector<uint8_t> ack = {0x01, 0xFF, 0x00, 0x05, 0x00, 0x05, 0x12, 0x34};
  const std::vector<uint8_t> ping = {0x85, 0xFF, 0x00, 0x06};
  const std::vector<uint8_t> reliable = {0x86, 0x00, 0x00, 0x07, 0x00, 0x03, 0x04, 0x04, 0x04};
  const std::vector<uint8_t> disconnect = {0x84, 0xFF, 0x00, 0x08, 0, 0, 0, 0};
  auto join = [&](const std::vector<std::vector<uint8_t>>& parts) { return datagram(head, parts); };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool disconnects;
  } cases[] = {
      {"disconnect alone", join({disconnect}), true},
      {"after an acknowledgement", join({ack, disconnect}), true},
      {"after data whose bytes look like one", join({reliable, ping, disconnect}), true},
      {"ping", join({ping}), false},
      {"data holding a disconnect's bytes", join({{0x86, 0, 0, 7, 0, 4, 0x84, 0xFF, 0, 8}}), false},
      {"acknowledgement and data", join({ack, reliable}), false},
      {"cut before it", join({reliable, {0x84, 0xFF}}), false},
      {"after a command that does not parse", join({{0x0E, 0, 0, 0}, disconnect}), false},
      {"data running past the end", join({{0x86, 0, 0, 7, 0xFF, 0xFF, 1}, disconnect}), false},
      {"header only", head, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(enetDatagramDisconnects(c.bytes.data(), c.bytes.size()), c.disconnects) << c.name;
  std::vector<uint8_t> compressed = join({disconnect});
  compressed[0] |= ENET_PROTOCOL_HEADER_FLAG_COMPRESSED >> 8;
  EXPECT_FALSE(enetDatagramDisconnects(compressed.data(), compressed.size()));
  std::vector<uint8_t> noTime = {0x00, 0x03, 0, 0, 0, 0};
  noTime.insert(noTime.end(), disconnect.begin(), disconnect.end());
  EXPECT_TRUE(enetDatagramDisconnects(noTime.data(), noTime.size())) << "without sent time";
}

// Commands no machine of this layer sends are told, and what ENet would keep is counted.
TEST(PlatformDplayGate, ForgedCommandsAreToldAndKeptOnesCounted) {
  const std::vector<uint8_t> head = {0x00, 0x03, 0, 0, 0, 0};
  // Unreliable (7) on a channel at reliable number r, with n bytes of data.
  auto unreliable = [](uint8_t channel, uint16_t r, uint16_t n) {
    std::vector<uint8_t> c = {0x07, channel, uint8_t(r >> 8), uint8_t(r), 0x00, 0x09,
                              uint8_t(n >> 8), uint8_t(n)};
    c.insert(c.end(), n, 0x55);
    return c;
  };
  auto reliable = [](uint8_t channel, uint16_t r, uint16_t n) {
    std::vector<uint8_t> c = {0x86, channel, uint8_t(r >> 8), uint8_t(r), uint8_t(n >> 8),
                              uint8_t(n)};
    c.insert(c.end(), n, 0x55);
    return c;
  };
  const std::vector<uint8_t> unsequenced = {0x49, 0x01, 0, 0, 0x00, 0x04, 0x00, 0x00};
  const std::vector<uint8_t> ack = {0x01, 0x00, 0x00, 0x05, 0x00, 0x05, 0x12, 0x34};
  const std::vector<uint8_t> ping = {0x85, 0xFF, 0x00, 0x06};
  auto join = [&](const std::vector<std::vector<uint8_t>>& parts) { return datagram(head, parts); };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t unreliableAt;
    bool forged;
    size_t kept, data;
  } cases[] = {
      {"game messages", join({unreliable(1, 0, 30), unreliable(1, 0, 12)}), 0, false, 2, 42},
      {"a guaranteed message and a ping", join({reliable(0, 9, 20), ping}), 0, false, 3, 20},
      {"acknowledgements only", join({ack, ack}), 0, false, 0, 0},
      {"empty unreliable", join({unreliable(1, 0, 30), unreliable(1, 0, 0)}), 0, true, 2, 30},
      {"empty reliable", join({reliable(0, 9, 0)}), 0, true, 2, 0},
      {"empty unsequenced", join({unsequenced}), 0, true, 1, 0},
      {"unreliable ahead on the unreliable channel", join({unreliable(1, 2, 5)}), 0, true, 1, 5},
      {"unreliable behind on the unreliable channel", join({unreliable(1, 6, 5)}), 7, true, 1, 5},
      {"unreliable after ENet's reliable one", join({unreliable(1, 8, 5)}), 7, false, 1, 5},
      {"ENet's reliable one on the unreliable channel", join({reliable(1, 8, 5)}), 7, false, 2, 5},
      {"a reliable one at the number it is at", join({reliable(1, 7, 5)}), 7, true, 2, 5},
      {"a wrap of the numbers", join({unreliable(1, 0, 5)}), 0xFFFF, false, 1, 5},
      {"unreliable ahead on the reliable channel", join({unreliable(0, 40, 5)}), 0, false, 1, 5},
  };
  for (const auto& c : cases) {
    const EnetCommands got = readEnetCommands(c.bytes.data(), c.bytes.size(), c.unreliableAt);
    EXPECT_EQ(got.forged, c.forged) << c.name;
    EXPECT_EQ(got.kept, c.kept) << c.name;
    EXPECT_EQ(got.data, c.data) << c.name;
  }
}

TEST(PlatformDplayGate, RateLimitPerAddressWithRefill) {
  RateLimiter limit(3, 2, 16);
  uint64_t t = 1000;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.allow(1, t));
  EXPECT_FALSE(limit.allow(1, t));
  EXPECT_TRUE(limit.allow(2, t)) << "another address has its own bucket";
  EXPECT_FALSE(limit.allow(1, t + 499));
  EXPECT_TRUE(limit.allow(1, t + 500));
  EXPECT_FALSE(limit.allow(1, t + 500));
  // A long pause refills only up to the burst.
  t += 100000;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.allow(1, t));
  EXPECT_FALSE(limit.allow(1, t));
}

TEST(PlatformDplayGate, RateLimitTableStaysBounded) {
  RateLimiter limit(1, 1, 8);
  for (uint32_t a = 1; a <= 1000; ++a) limit.allow(a, a);
  EXPECT_LE(limit.tracked(), 8u);
  // The address heard from longest ago is the one forgotten: one that keeps trying keeps
  // its empty bucket while others come and go.
  RateLimiter keep(1, 0.001, 4);
  EXPECT_TRUE(keep.allow(99, 10));
  for (uint32_t a = 1; a <= 20; ++a) {
    keep.allow(a, 10 + a);
    EXPECT_FALSE(keep.allow(99, 10 + a)) << "after " << a << " other addresses";
  }
  // Quiet for a while among many others, it is forgotten and starts afresh.
  for (uint32_t a = 100; a <= 104; ++a) keep.allow(a, 50);
  EXPECT_TRUE(keep.allow(99, 51));
}

TEST(PlatformDplayRules, SipHashReferenceVectors) {
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = uint8_t(i);
  uint8_t msg[64];
  for (int i = 0; i < 64; ++i) msg[i] = uint8_t(i);
  EXPECT_EQ(sipHash24(key, msg, 0), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ(sipHash24(key, msg, 15), 0xa129ca6149be45e5ull);
  EXPECT_NE(sipHash24(key, msg, 8), sipHash24(key, msg, 9));
}

TEST(PlatformDplayRules, NewHostIsTheMachineWithTheLowestPlayerId) {
  EXPECT_EQ(pickHost({}), 0u);
  EXPECT_EQ(pickHost({{3, 7}, {2, 9}, {5, 4}}), 5u);
  // Machines without players come last, by node id.
  EXPECT_EQ(pickHost({{2, 0}, {9, 12}}), 9u);
  EXPECT_EQ(pickHost({{7, 0}, {4, 0}}), 4u);
  // The order of the table does not matter.
  EXPECT_EQ(pickHost({{5, 4}, {3, 7}, {2, 9}}), 5u);
}

TEST(PlatformDplayRules, LocalNamesAreMadeFitToSend) {
  EXPECT_EQ(cleanName(nullptr, 63), "");
  EXPECT_EQ(cleanName("pilot", 63), "pilot");
  EXPECT_EQ(cleanName("a\xFF"
                      "b",
                      63),
            "a?b");
  // Cut at a character boundary: the 3-byte character that would cross the limit goes.
  EXPECT_EQ(cleanName("ab\xE3\x81\x82", 4), "ab");
  EXPECT_EQ(cleanName(std::string(100, 'x').c_str(), 63).size(), 63u);
  const std::string cleaned = cleanName("\xC0\xAFok\xED\xA0\x80", 63);
  EXPECT_TRUE(isValidName(cleaned.data(), cleaned.size()));
}

}  // namespace

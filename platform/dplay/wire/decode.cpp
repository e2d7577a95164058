// Reading what comes in: every field bounds-checked, every value range-checked, before
// anything of it is used. The encoders are in format.cpp.
#include <arpa/inet.h>

#include <cstring>

#include "platform/dplay/text.h"
#include "platform/dplay/wire/format.h"

namespace dplay {
namespace {

// Bounds-checked reading; once a read fails every later one fails too.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool ok() const { return ok_; }
  // Most decoders end on this test, which refuses both a failed read anywhere before it and bytes
  // left over.
  bool atEnd() const { return ok_ && p_ == end_; }
  // Gives 0 after a failure, so a caller that takes the rest of the buffer as payload gets an
  // empty one.
  size_t left() const { return ok_ ? size_t(end_ - p_) : 0; }
  const uint8_t* here() const { return p_; }
  // A failed read returns 0 and leaves p_ in place, here and in the wider reads, so callers can
  // read several fields in a row and test once at the end.
  uint8_t u8() {
    if (!need(1)) return 0;
    return *p_++;
  }
  uint16_t u16() {
    if (!need(2)) return 0;
    const uint16_t v = uint16_t(p_[0] | (p_[1] << 8));
    p_ += 2;
    return v;
  }
  uint32_t u32() {
    if (!need(4)) return 0;
    uint32_t v = 0;
    // Goes from the last byte to the first: 78 56 34 12 gives 0x12345678 whatever the machine's
    // own byte order.
    for (int i = 3; i >= 0; --i) v = (v << 8) | p_[i];
    p_ += 4;
    return v;
  }
  uint64_t u64() {
    if (!need(8)) return 0;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p_[i];
    p_ += 8;
    return v;
  }
  GUID guid() {
    GUID g{};
    g.Data1 = u32();
    g.Data2 = u16();
    g.Data3 = u16();
    if (need(8)) {
      std::memcpy(g.Data4, p_, 8);
      p_ += 8;
    }
    return g;
  }
  // An IPv4 address, kept in network order as it lies.
  uint32_t address() {
    uint32_t a = 0;
    if (need(4)) {
      std::memcpy(&a, p_, 4);
      p_ += 4;
    }
    return a;
  }
  void skip(size_t n) {
    if (need(n)) p_ += n;
  }
  std::string name() {
    const uint8_t n = u8();
    // The test is needed because a failed u8 returns 0, which is also the length of an empty name.
    if (!ok_) return {};
    // need(n) has to pass before isValidName is handed the n bytes; p_ moves on only after both.
    if (n > kMaxNameBytes || !need(n)) return fail();
    const char* s = reinterpret_cast<const char*>(p_);
    if (!isValidName(s, n)) return fail();
    p_ += n;
    return std::string(s, n);
  }
  // Shortest-form LEB128, at most 32 bits.
  uint32_t varId() {
    // Each byte adds seven bits, low group first: AC 02 gives 0x2C + (2 << 7) = 300.
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
      if (!need(1)) return 0;
      const uint8_t b = *p_++;
      // The fifth byte holds bits 28 to 31, so only its low four bits may be set. The mask covers
      // the continuation bit too, which refuses a sixth byte.
      if (i == 4 && (b & 0xF0)) return failId();
      v |= uint32_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) {
        // A final zero byte adds nothing: 85 00 would be a second spelling of 5. Refusing it
        // leaves one encoding for each id, the one putVarId writes.
        if (i > 0 && b == 0) return failId();
        return v;
      }
    }
    return failId();
  }
  // A non-zero byte returns false without marking the reader failed, so the result itself has to
  // be tested.
  bool allZero(size_t n) {
    if (!need(n)) return false;
    for (size_t i = 0; i < n; ++i)
      if (p_[i] != 0) return false;
    p_ += n;
    return true;
  }

 private:
  // Compares n with the bytes left instead of computing p_ + n, which might point past the buffer.
  // Every read goes through here before it touches p_, and a failure sticks.
  bool need(size_t n) {
    if (!ok_ || size_t(end_ - p_) < n) ok_ = false;
    return ok_;
  }
  std::string fail() {
    ok_ = false;
    return {};
  }
  uint32_t failId() {
    ok_ = false;
    return 0;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

// A reported mapping: dropped, not the message, unless IPv4 unicast with a port.
void readMapping(Reader& r, LinkMessage* out) {
  out->mappedAddress = r.address();
  out->mappedPort = r.u16();
  // The first octet decides, so the address goes to host order first. Values from 224 up take in
  // multicast, class E and the limited broadcast. After a failed read both fields are 0 and are
  // cleared again; the caller's atEnd then refuses the message.
  const uint32_t top = uint32_t(ntohl(out->mappedAddress)) >> 24;
  if (top == 0 || top >= 224 || out->mappedPort == 0) {
    out->mappedAddress = 0;
    out->mappedPort = 0;
  }
}

}  // namespace

bool hasOobMark(const uint8_t* data, size_t size) {
  return size >= 2 && data[0] == kOobMark0 && data[1] == kOobMark1;
}

// Once the head has passed, out is reset and filled as the fields are read, so after a later false
// it may hold part of a message. Use it only on true.
bool decodeOob(const uint8_t* data, size_t size, OobDatagram* out) {
  if (!data || !out || size > kMaxDatagram || size < kOobHead || !hasOobMark(data, size))
    return false;
  if (data[2] != kProtocolVersion) return false;
  *out = OobDatagram{};
  out->kind = data[3];
  // The size test above keeps this subtraction from wrapping round on a datagram shorter than the
  // head.
  Reader r(data + kOobHead, size - kOobHead);
  switch (out->kind) {
    case kOobEnumRequest:
      if (size != kEnumRequestSize) return false;
      out->application = r.guid();
      out->nonce = r.u64();
      // The order matters: allZero consumes the padding, and only then can atEnd hold. After a
      // failed read left() is 0, and allZero still returns false.
      return r.allZero(r.left()) && r.atEnd();
    case kOobEnumReply:
      out->nonce = r.u64();
      out->instance = r.guid();
      out->flags = r.u32();
      out->maxPlayers = r.u32();
      out->currentPlayers = r.u32();
      out->cookie = r.u32();
      out->name = r.name();
      return r.atEnd();
    case kOobPlayersRequest:
      if (size != kPlayersRequestSize) return false;
      out->instance = r.guid();
      out->nonce = r.u64();
      out->first = r.u16();
      return r.allZero(r.left()) && r.atEnd();
    case kOobPlayersReply: {
      out->nonce = r.u64();
      out->instance = r.guid();
      out->total = r.u16();
      out->first = r.u16();
      const uint8_t count = r.u8();
      if (!r.ok()) return false;
      // Added as size_t, so first 65535 with 10 entries makes 65545 and is refused instead of
      // wrapping to 9.
      if (size_t(out->first) + count > out->total) return false;
      for (uint8_t i = 0; i < count; ++i) {
        OobDatagram::Entry e;
        e.id = r.u32();
        e.name = r.name();
        // Stopping at the first bad entry means a count larger than the data adds no entries
        // beyond those really present.
        if (!r.ok() || e.id == 0) return false;
        out->entries.push_back(std::move(e));
      }
      return r.atEnd();
    }
    case kOobPunch:
      out->from = r.u32();
      out->to = r.u32();
      return r.atEnd() && out->from != 0 && out->to != 0;
    default:
      return false;
  }
}

// Unlike the other decoders this does not reset out: entries from count on keep their old
// contents, so read only the first count of them, and only on true.
bool decodeBundle(const uint8_t* data, size_t size, Bundle* out) {
  if (!data || !out || size == 0 || size > kMaxBundle) return false;
  const uint8_t kind = data[0];
  const bool report = kind == kMsgReport;
  if (!report && (kind & 0xC0) != kMsgBundle) return false;
  Reader r(data + 1, size - 1);
  out->number = r.u16();
  out->hasReport = report || (kind & kBundleHasReport);
  out->hasAfter = !report && (kind & kBundleHasAfter);
  out->received = out->newest = out->after = 0;
  if (out->hasReport) {
    out->received = r.u16();
    out->newest = r.u16();
  }
  if (out->hasAfter) out->after = r.u16();
  // Kind 0x73 is a bundle with report and guaranteed count, and 3 + 1 = 4 entries. Four bits give
  // at most 16, the size of the entries array, so the loop below stays inside it.
  out->count = report ? 0 : size_t(kind & 0x0F) + 1;
  if (report) return r.atEnd();
  const uint16_t first = r.u16();
  for (size_t i = 0; i < out->count; ++i) {
    Bundle::Entry& e = out->entries[i];
    // Only the first number is on the wire; the cast lets the run wrap, so 65535 is followed by 0.
    e.seq = uint16_t(first + i);
    e.from = r.varId();
    e.to = r.varId();
    const bool last = i + 1 == out->count;
    // The last entry has no size field and takes all that is left, which is why the limit on n is
    // tested after either way of getting it.
    const uint32_t n = last ? uint32_t(r.left()) : r.varId();
    if (!r.ok() || e.from == 0 || n == 0 || n > kMaxGamePayload || r.left() < n) return false;
    e.payload = r.here();
    e.size = n;
    r.skip(n);
  }
  return r.atEnd();
}

bool decodeLink(const uint8_t* data, size_t size, LinkMessage* out) {
  if (!data || !out || size == 0) return false;
  // Comes before the kMaxLinkPacket test because a bundle may have 1200 bytes, while other
  // messages stop at 1 + 4 + 512 = 517. The minimum of 3 is the kind and the bundle number;
  // decodeBundle checks the rest.
  if (data[0] == kMsgReport || (data[0] & 0xC0) == kMsgBundle) {
    *out = LinkMessage{};
    out->kind = kMsgBundle;
    out->payload = data;
    out->payloadSize = size;
    return size >= 3 && size <= kMaxBundle;
  }
  if (size > kMaxLinkPacket) return false;
  *out = LinkMessage{};
  // Only a relay envelope is larger than the largest message it may carry.
  if (size > kMaxLinkMessage && data[0] != kMsgRelayThis && data[0] != kMsgRelayed) return false;
  Reader r(data, size);
  out->kind = r.u8();
  switch (out->kind) {
    case kMsgGame:
      out->from = r.varId();
      out->to = r.varId();
      // Only the sender must be non-zero, since a receiver of 0 addresses every player of the
      // machine.
      if (!r.ok() || out->from == 0) return false;
      out->payload = r.here();
      out->payloadSize = r.left();
      return out->payloadSize >= 1 && out->payloadSize <= kMaxGamePayload;
    case kMsgJoinRequest:
      // Another version does not make the decoder fail: it returns true with the later fields at
      // their defaults, so the caller has to compare the version itself.
      out->version = r.u8();
      out->application = r.guid();
      out->instance = r.guid();
      // A joiner of another version says so in the fields above; the rest may differ.
      if (r.ok() && out->version != kProtocolVersion) return true;
      out->lanAddress = r.address();
      out->lanPort = r.u16();
      out->home = r.u32();
      readMapping(r, out);
      return r.atEnd();
    case kMsgJoinAccept:
      out->node = r.u32();
      out->hostNode = r.u32();
      out->address = r.address();
      out->flags = r.u32();
      out->maxPlayers = r.u32();
      out->nextNode = r.u32();
      out->nextPlayer = r.u32();
      out->memberCount = r.u16();
      out->playerCount = r.u16();
      out->home = r.u32();
      out->name = r.name();
      // Joiner and host need two different, non-zero node ids; a message that gives both the same
      // one is refused.
      return r.atEnd() && out->node != 0 && out->hostNode != 0 && out->node != out->hostNode;
    case kMsgJoinRefused:
      out->reason = r.u8();
      return r.atEnd();
    case kMsgMember:
      out->node = r.u32();
      out->address = r.address();
      out->port = r.u16();
      out->token = r.u32();
      out->lanAddress = r.address();
      out->lanPort = r.u16();
      out->home = r.u32();
      readMapping(r, out);
      return r.atEnd() && out->node != 0;
    case kMsgPlayer:
      out->player = r.u32();
      out->owner = r.u32();
      out->name = r.name();
      return r.atEnd() && out->player != 0 && out->owner != 0;
    case kMsgJoined:
    case kMsgTableApplied:
      return r.atEnd();
    case kMsgNewMember:
      out->node = r.u32();
      out->token = r.u32();
      out->nextNode = r.u32();
      out->address = r.address();
      out->port = r.u16();
      out->lanAddress = r.address();
      out->lanPort = r.u16();
      out->home = r.u32();
      readMapping(r, out);
      return r.atEnd() && out->node != 0;
    case kMsgMemberGone:
    case kMsgLinkLost:
    case kMsgAreYouThere:
    case kMsgHereIAm:
    case kMsgUnreached:
      out->node = r.u32();
      return r.atEnd() && out->node != 0;
    case kMsgPairKey:
      out->node = r.u32();
      // Covers a failed node read as well, since left() is then 0. The copy below therefore always
      // has its 16 bytes.
      if (r.left() != kPairKeyBytes) return false;
      std::memcpy(out->key, r.here(), kPairKeyBytes);
      return out->node != 0;
    case kMsgRelayThis:
    case kMsgRelayed:
      out->node = r.u32();
      if (!r.ok() || out->node == 0) return false;
      out->payload = r.here();
      out->payloadSize = r.left();
      // Only the length is judged here, 21 to 512 bytes; the sealed content stays unread, and
      // payload points into data.
      return out->payloadSize >= kMinSealed && out->payloadSize <= kMaxSealed;
    case kMsgCreatePlayer:
      out->request = r.u32();
      out->name = r.name();
      return r.atEnd();
    case kMsgPlayerAdded:
      out->player = r.u32();
      out->owner = r.u32();
      out->request = r.u32();
      out->nextPlayer = r.u32();
      out->name = r.name();
      return r.atEnd() && out->player != 0 && out->owner != 0;
    case kMsgPlayerKnown:
    case kMsgPlayerRemoved:
      out->player = r.u32();
      return r.atEnd() && out->player != 0;
    // Player 0 passes here, unlike in the kinds above, because it is how the host refuses a
    // player.
    case kMsgPlayerReady:
      out->player = r.u32();
      out->request = r.u32();
      return r.atEnd();
    case kMsgHelloHost:
    case kMsgTableEnd:
      out->nextNode = r.u32();
      out->nextPlayer = r.u32();
      return r.atEnd();
    case kMsgTableBegin:
      out->playerCount = r.u16();
      return r.atEnd();
    case kMsgResumeSecret:
    case kMsgResumeKey:
      // The kind byte is already consumed, so what is left must be exactly the key.
      if (r.left() != sizeof out->key) return false;
      std::memcpy(out->key, r.here(), sizeof out->key);
      return true;
    case kMsgResumeAsked:
      out->node = r.u32();
      out->nonce = r.u64();
      out->address = r.address();
      out->port = r.u16();
      return r.atEnd() && out->node != 0;
    default:
      return false;
  }
}

}  // namespace dplay

#include "platform/dplay/wire/format.h"

#include <arpa/inet.h>

#include <cstring>

#include "platform/dplay/text.h"

namespace dplay {
namespace {

constexpr uint8_t kMark0 = 0x51;
constexpr uint8_t kMark1 = 0x42;
constexpr size_t kOobHead = 4;
constexpr size_t kPlayersReplyHead = 33;

class Writer {
 public:
  explicit Writer(uint8_t kind) { bytes_.push_back(kind); }
  Writer(uint8_t kind, bool oob) {
    if (oob) {
      bytes_ = {kMark0, kMark1, kProtocolVersion};
    }
    bytes_.push_back(kind);
  }
  void u8(uint8_t v) { bytes_.push_back(v); }
  void u16(uint16_t v) {
    u8(uint8_t(v));
    u8(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(uint8_t(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(uint8_t(v >> (8 * i)));
  }
  void raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void guid(const GUID& g) {
    u32(g.Data1);
    u16(g.Data2);
    u16(g.Data3);
    raw(g.Data4, 8);
  }
  // Names handed to encoders are already clean; this only enforces the cap.
  void name(const std::string& s) {
    const size_t n = s.size() > kMaxNameBytes ? kMaxNameBytes : s.size();
    u8(uint8_t(n));
    raw(s.data(), n);
  }
  void padTo(size_t size) {
    if (bytes_.size() < size) bytes_.resize(size, 0);
  }
  std::vector<uint8_t> take() { return std::move(bytes_); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Bounds-checked reading; once a read fails every later one fails too.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && p_ == end_; }
  size_t left() const { return ok_ ? size_t(end_ - p_) : 0; }
  const uint8_t* here() const { return p_; }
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
    if (!ok_) return {};
    if (n > kMaxNameBytes || !need(n)) return fail();
    const char* s = reinterpret_cast<const char*>(p_);
    if (!isValidName(s, n)) return fail();
    p_ += n;
    return std::string(s, n);
  }
  // Shortest-form LEB128, at most 32 bits.
  uint32_t varId() {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
      if (!need(1)) return 0;
      const uint8_t b = *p_++;
      if (i == 4 && (b & 0xF0)) return failId();
      v |= uint32_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) {
        if (i > 0 && b == 0) return failId();
        return v;
      }
    }
    return failId();
  }
  bool allZero(size_t n) {
    if (!need(n)) return false;
    for (size_t i = 0; i < n; ++i)
      if (p_[i] != 0) return false;
    p_ += n;
    return true;
  }

 private:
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
  const uint32_t top = uint32_t(ntohl(out->mappedAddress)) >> 24;
  if (top == 0 || top >= 224 || out->mappedPort == 0) {
    out->mappedAddress = 0;
    out->mappedPort = 0;
  }
}

}  // namespace

bool hasOobMark(const uint8_t* data, size_t size) {
  return size >= 2 && data[0] == kMark0 && data[1] == kMark1;
}

bool decodeOob(const uint8_t* data, size_t size, OobDatagram* out) {
  if (!data || !out || size > kMaxDatagram || size < kOobHead || !hasOobMark(data, size))
    return false;
  if (data[2] != kProtocolVersion) return false;
  *out = OobDatagram{};
  out->kind = data[3];
  Reader r(data + kOobHead, size - kOobHead);
  switch (out->kind) {
    case kOobEnumRequest:
      if (size != kEnumRequestSize) return false;
      out->application = r.guid();
      out->nonce = r.u64();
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
      if (size_t(out->first) + count > out->total) return false;
      for (uint8_t i = 0; i < count; ++i) {
        OobDatagram::Entry e;
        e.id = r.u32();
        e.name = r.name();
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
  out->count = report ? 0 : size_t(kind & 0x0F) + 1;
  if (report) return r.atEnd();
  const uint16_t first = r.u16();
  for (size_t i = 0; i < out->count; ++i) {
    Bundle::Entry& e = out->entries[i];
    e.seq = uint16_t(first + i);
    e.from = r.varId();
    e.to = r.varId();
    const bool last = i + 1 == out->count;
    const uint32_t n = last ? uint32_t(r.left()) : r.varId();
    if (!r.ok() || e.from == 0 || n == 0 || n > kMaxGamePayload || r.left() < n) return false;
    e.payload = r.here();
    e.size = n;
    r.skip(n);
  }
  return r.atEnd();
}

size_t bundleEntrySize(uint32_t from, uint32_t to, size_t size) {
  uint8_t scratch[5];
  return putVarId(scratch, from) + putVarId(scratch, to) + putVarId(scratch, uint32_t(size)) +
         size;
}

size_t putBundle(uint8_t* out, const Bundle& b) {
  const size_t count = b.count;
  const Bundle::Entry* entries = b.entries;
  if (count > kMaxBundleEntries || (count == 0 && (!b.hasReport || b.hasAfter))) return 0;
  size_t need = 1 + 2 + (b.hasReport ? 4 : 0) + (b.hasAfter ? 2 : 0) + (count ? 2 : 0);
  for (size_t i = 0; i < count; ++i) {
    const Bundle::Entry& e = entries[i];
    if (e.from == 0 || e.size == 0 || e.size > kMaxGamePayload) return 0;
    if (i > 0 && e.seq != uint16_t(entries[i - 1].seq + 1)) return 0;
    need += bundleEntrySize(e.from, e.to, e.size);
    if (i + 1 == count) {
      uint8_t scratch[5];
      need -= putVarId(scratch, uint32_t(e.size));  // the last entry says no size
    }
  }
  if (need > kMaxBundle) return 0;
  size_t n = 0;
  out[n++] = count == 0 ? uint8_t(kMsgReport)
                        : uint8_t(kMsgBundle | (b.hasReport ? kBundleHasReport : 0) |
                                  (b.hasAfter ? kBundleHasAfter : 0) | (count - 1));
  auto u16 = [&](uint16_t v) {
    out[n++] = uint8_t(v);
    out[n++] = uint8_t(v >> 8);
  };
  u16(b.number);
  if (b.hasReport) {
    u16(b.received);
    u16(b.newest);
  }
  if (b.hasAfter) u16(b.after);
  if (count == 0) return n;
  out[n++] = uint8_t(entries[0].seq);
  out[n++] = uint8_t(entries[0].seq >> 8);
  for (size_t i = 0; i < count; ++i) {
    const Bundle::Entry& e = entries[i];
    n += putVarId(out + n, e.from);
    n += putVarId(out + n, e.to);
    if (i + 1 < count) n += putVarId(out + n, uint32_t(e.size));
    std::memcpy(out + n, e.payload, e.size);
    n += e.size;
  }
  if (n > kMaxBundle) return 0;
  return n;
}

bool decodeLink(const uint8_t* data, size_t size, LinkMessage* out) {
  if (!data || !out || size == 0) return false;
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
      if (!r.ok() || out->from == 0) return false;
      out->payload = r.here();
      out->payloadSize = r.left();
      return out->payloadSize >= 1 && out->payloadSize <= kMaxGamePayload;
    case kMsgJoinRequest:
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
      if (r.left() != kPairKeyBytes) return false;
      std::memcpy(out->key, r.here(), kPairKeyBytes);
      return out->node != 0;
    case kMsgRelayThis:
    case kMsgRelayed:
      out->node = r.u32();
      if (!r.ok() || out->node == 0) return false;
      out->payload = r.here();
      out->payloadSize = r.left();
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

std::vector<uint8_t> encodePairKey(uint32_t other, const uint8_t key[kPairKeyBytes]) {
  Writer w(kMsgPairKey);
  w.u32(other);
  w.raw(key, kPairKeyBytes);
  return w.take();
}

std::vector<uint8_t> encodeRelay(uint8_t kind, uint32_t node, const std::vector<uint8_t>& sealed) {
  Writer w(kind);
  w.u32(node);
  w.raw(sealed.data(), sealed.size());
  return w.take();
}

std::vector<uint8_t> encodeEnumRequest(const GUID& application, uint64_t nonce) {
  Writer w(kOobEnumRequest, true);
  w.guid(application);
  w.u64(nonce);
  w.padTo(kEnumRequestSize);
  return w.take();
}

std::vector<uint8_t> encodeEnumReply(uint64_t nonce, const GUID& instance, uint32_t flags,
                                     uint32_t maxPlayers, uint32_t currentPlayers, uint32_t cookie,
                                     const std::string& name) {
  Writer w(kOobEnumReply, true);
  w.u64(nonce);
  w.guid(instance);
  w.u32(flags);
  w.u32(maxPlayers);
  w.u32(currentPlayers);
  w.u32(cookie);
  w.name(name);
  return w.take();
}

std::vector<uint8_t> encodePlayersRequest(const GUID& instance, uint64_t nonce, uint16_t first) {
  Writer w(kOobPlayersRequest, true);
  w.guid(instance);
  w.u64(nonce);
  w.u16(first);
  w.padTo(kPlayersRequestSize);
  return w.take();
}

std::vector<uint8_t> encodePlayersReply(uint64_t nonce, const GUID& instance,
                                        const std::vector<OobDatagram::Entry>& all, uint16_t first,
                                        size_t budget) {
  Writer w(kOobPlayersReply, true);
  w.u64(nonce);
  w.guid(instance);
  const uint16_t total = all.size() > 0xFFFF ? 0xFFFF : uint16_t(all.size());
  w.u16(total);
  w.u16(first);
  std::vector<uint8_t> bytes = w.take();
  bytes.push_back(0);
  uint8_t count = 0;
  size_t size = bytes.size();
  for (size_t i = first; i < total && count < 255; ++i) {
    const size_t n = all[i].name.size() > kMaxNameBytes ? kMaxNameBytes : all[i].name.size();
    if (size + 5 + n > budget) break;
    for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(all[i].id >> (8 * b)));
    bytes.push_back(uint8_t(n));
    bytes.insert(bytes.end(), all[i].name.begin(), all[i].name.begin() + n);
    size += 5 + n;
    ++count;
  }
  bytes[kPlayersReplyHead - 1] = count;
  return bytes;
}

size_t putVarId(uint8_t* out, uint32_t id) {
  size_t n = 0;
  do {
    uint8_t b = id & 0x7F;
    id >>= 7;
    if (id) b |= 0x80;
    out[n++] = b;
  } while (id);
  return n;
}

size_t gameHeaderSize(uint32_t from, uint32_t to) {
  uint8_t scratch[5];
  return 1 + putVarId(scratch, from) + putVarId(scratch, to);
}

size_t putGameHeader(uint8_t* out, uint32_t from, uint32_t to) {
  size_t n = 0;
  out[n++] = kMsgGame;
  n += putVarId(out + n, from);
  n += putVarId(out + n, to);
  return n;
}

std::vector<uint8_t> encodeJoinRequest(const GUID& application, const GUID& instance,
                                       uint32_t lanAddress, uint16_t lanPort, uint32_t home,
                                       uint32_t mappedAddress, uint16_t mappedPort) {
  Writer w(kMsgJoinRequest);
  w.u8(kProtocolVersion);
  w.guid(application);
  w.guid(instance);
  w.raw(&lanAddress, 4);
  w.u16(lanPort);
  w.u32(home);
  w.raw(&mappedAddress, 4);
  w.u16(mappedPort);
  return w.take();
}

std::vector<uint8_t> encodeJoinAccept(uint32_t node, uint32_t hostNode, uint32_t observed,
                                      uint32_t flags, uint32_t maxPlayers, uint32_t nextNode,
                                      uint32_t nextPlayer, uint16_t members, uint16_t players,
                                      const std::string& name, uint32_t home) {
  Writer w(kMsgJoinAccept);
  w.u32(node);
  w.u32(hostNode);
  w.raw(&observed, 4);
  w.u32(flags);
  w.u32(maxPlayers);
  w.u32(nextNode);
  w.u32(nextPlayer);
  w.u16(members);
  w.u16(players);
  w.u32(home);
  w.name(name);
  return w.take();
}

std::vector<uint8_t> encodeJoinRefused(uint8_t reason) {
  Writer w(kMsgJoinRefused);
  w.u8(reason);
  return w.take();
}

std::vector<uint8_t> encodeMember(uint32_t node, uint32_t address, uint16_t port,
                                  uint32_t token, uint32_t lanAddress, uint16_t lanPort,
                                  uint32_t home, uint32_t mappedAddress, uint16_t mappedPort) {
  Writer w(kMsgMember);
  w.u32(node);
  w.raw(&address, 4);
  w.u16(port);
  w.u32(token);
  w.raw(&lanAddress, 4);
  w.u16(lanPort);
  w.u32(home);
  w.raw(&mappedAddress, 4);
  w.u16(mappedPort);
  return w.take();
}

std::vector<uint8_t> encodePlayer(uint32_t player, uint32_t owner, const std::string& name) {
  Writer w(kMsgPlayer);
  w.u32(player);
  w.u32(owner);
  w.name(name);
  return w.take();
}

std::vector<uint8_t> encodeNewMember(uint32_t node, uint32_t token, uint32_t nextNode,
                                     uint32_t address, uint16_t port, uint32_t lanAddress,
                                     uint16_t lanPort, uint32_t home, uint32_t mappedAddress,
                                     uint16_t mappedPort) {
  Writer w(kMsgNewMember);
  w.u32(node);
  w.u32(token);
  w.u32(nextNode);
  w.raw(&address, 4);
  w.u16(port);
  w.raw(&lanAddress, 4);
  w.u16(lanPort);
  w.u32(home);
  w.raw(&mappedAddress, 4);
  w.u16(mappedPort);
  return w.take();
}

std::vector<uint8_t> encodePunch(uint32_t from, uint32_t to) {
  Writer w(kOobPunch, true);
  w.u32(from);
  w.u32(to);
  return w.take();
}

std::vector<uint8_t> encodeCreatePlayer(uint32_t request, const std::string& name) {
  Writer w(kMsgCreatePlayer);
  w.u32(request);
  w.name(name);
  return w.take();
}

std::vector<uint8_t> encodePlayerAdded(uint32_t player, uint32_t owner, uint32_t request,
                                       uint32_t nextPlayer, const std::string& name) {
  Writer w(kMsgPlayerAdded);
  w.u32(player);
  w.u32(owner);
  w.u32(request);
  w.u32(nextPlayer);
  w.name(name);
  return w.take();
}

std::vector<uint8_t> encodePlayerReady(uint32_t player, uint32_t request) {
  Writer w(kMsgPlayerReady);
  w.u32(player);
  w.u32(request);
  return w.take();
}

std::vector<uint8_t> encodeHelloHost(uint32_t nextNode, uint32_t nextPlayer) {
  Writer w(kMsgHelloHost);
  w.u32(nextNode);
  w.u32(nextPlayer);
  return w.take();
}

std::vector<uint8_t> encodeTableBegin(uint16_t players) {
  Writer w(kMsgTableBegin);
  w.u16(players);
  return w.take();
}

std::vector<uint8_t> encodeTableEnd(uint32_t nextNode, uint32_t nextPlayer) {
  Writer w(kMsgTableEnd);
  w.u32(nextNode);
  w.u32(nextPlayer);
  return w.take();
}

std::vector<uint8_t> encodeKeyMessage(uint8_t kind, const uint8_t key[16]) {
  Writer w(kind);
  w.raw(key, 16);
  return w.take();
}

std::vector<uint8_t> encodeResumeAsked(uint32_t node, uint64_t nonce, uint32_t address,
                                       uint16_t port) {
  Writer w(kMsgResumeAsked);
  w.u32(node);
  w.u64(nonce);
  w.raw(&address, 4);
  w.u16(port);
  return w.take();
}

std::vector<uint8_t> encodeIdMessage(uint8_t kind, uint32_t id) {
  Writer w(kind);
  w.u32(id);
  return w.take();
}

std::vector<uint8_t> encodeBare(uint8_t kind) { return Writer(kind).take(); }

}  // namespace dplay

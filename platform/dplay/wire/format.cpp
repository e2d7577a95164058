// Writing what goes out, in the layouts of format.h; the readers are in decode.cpp.
#include "platform/dplay/wire/format.h"

#include <cstring>

namespace dplay {
namespace {

// Mark, version and kind 4, nonce 8, GUID 16, total 2, first 2, count 1: 33 bytes, with the count
// in the last, at index 32.
constexpr size_t kPlayersReplyHead = 33;

// Builds one message in a growing buffer: the constructor writes the head, each call appends a
// field, and take moves the bytes out, so it comes last. The calls must follow the order in which
// decode.cpp reads the fields, as nothing on the wire names them.
class Writer {
 public:
  explicit Writer(uint8_t kind) { bytes_.push_back(kind); }
  Writer(uint8_t kind, bool oob) {
    if (oob) {
      bytes_ = {kOobMark0, kOobMark1, kProtocolVersion};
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
  // The three integers go low byte first and Data4 as it lies, matching Reader::guid.
  void guid(const GUID& g) {
    u32(g.Data1);
    u16(g.Data2);
    u16(g.Data3);
    raw(g.Data4, 8);
  }
  // Names handed to encoders are already clean; this only enforces the cap.
  void name(const std::string& s) {
    // The length byte is taken from the capped size, so it agrees with the bytes that follow even
    // when a longer name is cut.
    const size_t n = s.size() > kMaxNameBytes ? kMaxNameBytes : s.size();
    u8(uint8_t(n));
    raw(s.data(), n);
  }
  void padTo(size_t size) {
    // Only grows the buffer; one already longer keeps its size.
    if (bytes_.size() < size) bytes_.resize(size, 0);
  }
  std::vector<uint8_t> take() { return std::move(bytes_); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};


}  // namespace

// Measures the ids by encoding them into scratch: sender 5, receiver 300 and 200 bytes take 1 + 2
// + 2 + 200 = 205. The size field is counted even though the last entry goes without one, so the
// sum is an upper bound.
size_t bundleEntrySize(uint32_t from, uint32_t to, size_t size) {
  uint8_t scratch[5];
  return putVarId(scratch, from) + putVarId(scratch, to) + putVarId(scratch, uint32_t(size)) +
         size;
}

// Works in two passes: the first checks every entry and adds up the exact size, the second writes.
// A bundle refused by the first pass leaves out untouched.
size_t putBundle(uint8_t* out, const Bundle& b) {
  const size_t count = b.count;
  const Bundle::Entry* entries = b.entries;
  // Without entries only a plain report is allowed: it must have the report and cannot carry the
  // guaranteed count, for which kMsgReport has no flag.
  if (count > kMaxBundleEntries || (count == 0 && (!b.hasReport || b.hasAfter))) return 0;
  // The last 2 are the first entry's sequence number. With every part present the head takes 1 + 2
  // + 4 + 2 + 2 = 11 bytes.
  size_t need = 1 + 2 + (b.hasReport ? 4 : 0) + (b.hasAfter ? 2 : 0) + (count ? 2 : 0);
  for (size_t i = 0; i < count; ++i) {
    const Bundle::Entry& e = entries[i];
    if (e.from == 0 || e.size == 0 || e.size > kMaxGamePayload) return 0;
    // Only the first number is sent and decodeBundle counts on from it, so a gap would give later
    // entries wrong numbers. The cast accepts 0 after 65535.
    if (i > 0 && e.seq != uint16_t(entries[i - 1].seq + 1)) return 0;
    need += bundleEntrySize(e.from, e.to, e.size);
    if (i + 1 == count) {
      uint8_t scratch[5];
      need -= putVarId(scratch, uint32_t(e.size));  // the last entry says no size
    }
  }
  if (need > kMaxBundle) return 0;
  size_t n = 0;
  // Count is 1 to 16 here, so count - 1 fits the low four bits: three entries with a report and no
  // guaranteed count give 0x40 | 0x10 | 2 = 0x52.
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
  // A report alone ends here at 1 + 2 + 4 = 7 bytes, before entries[0] is read.
  if (count == 0) return n;
  out[n++] = uint8_t(entries[0].seq);
  out[n++] = uint8_t(entries[0].seq >> 8);
  for (size_t i = 0; i < count; ++i) {
    const Bundle::Entry& e = entries[i];
    n += putVarId(out + n, e.from);
    n += putVarId(out + n, e.to);
    // The last entry's size is left out; decodeBundle takes it from the length of the message, so
    // nothing may be appended after it.
    if (i + 1 < count) n += putVarId(out + n, uint32_t(e.size));
    std::memcpy(out + n, e.payload, e.size);
    n += e.size;
  }
  if (n > kMaxBundle) return 0;
  return n;
}

std::vector<uint8_t> encodePairKey(uint32_t other, const uint8_t key[kPairKeyBytes]) {
  Writer w(kMsgPairKey);
  w.u32(other);
  w.raw(key, kPairKeyBytes);
  return w.take();
}

// The sealed bytes are not checked for length here, but decodeLink refuses fewer than 21 or more
// than 512.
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
  // The fields end at 4 + 16 + 8 = 28 bytes; 132 zeros follow, and decodeOob insists on both the
  // size and the zeros.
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
  // Here the fields end at 30 bytes, and 994 zeros follow.
  w.padTo(kPlayersRequestSize);
  return w.take();
}

std::vector<uint8_t> encodePlayersReply(uint64_t nonce, const GUID& instance,
                                        const std::vector<OobDatagram::Entry>& all, uint16_t first,
                                        size_t budget) {
  Writer w(kOobPlayersReply, true);
  w.u64(nonce);
  w.guid(instance);
  // Capped to what the field can hold; entries past 65535 are not sent either, as the loop runs to
  // total.
  const uint16_t total = all.size() > 0xFFFF ? 0xFFFF : uint16_t(all.size());
  w.u16(total);
  w.u16(first);
  std::vector<uint8_t> bytes = w.take();
  // Holds the place of the entry count, which is known only after the loop and is then written
  // over this byte.
  bytes.push_back(0);
  uint8_t count = 0;
  size_t size = bytes.size();
  // The limit of 255 keeps count within its byte. A first at or beyond total gives an answer with
  // no entries.
  for (size_t i = first; i < total && count < 255; ++i) {
    const size_t n = all[i].name.size() > kMaxNameBytes ? kMaxNameBytes : all[i].name.size();
    // An entry costs 4 bytes of id, 1 of length and the name. With a budget of 1024 and 10-byte
    // names, 66 entries fit: 33 + 66 * 15 = 1023. The loop stops at the first that does not fit,
    // so the entries sent are consecutive and the asker can go on from first + count.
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

// Writes seven bits at a time, low group first, with 0x80 on all but the last byte: 300 becomes AC
// 02. The do-while gives id 0 its one byte, and stopping once no bits remain yields the shortest
// form that Reader::varId demands.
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

// Between 3 bytes, for two ids below 128, and 11.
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
  // Addresses are already in network order, so they are copied as they lie, as Reader::address
  // reads them. Ports go through u16, low byte first.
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
  // The wire order differs from the parameter order: home goes before the name, which comes last
  // as the only field of variable length.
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
  // The token and next node id come before the address here, while encodeMember puts the token
  // after the port; decodeLink reads each kind in its own order.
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

// Same body as encodeHelloHost; decodeLink reads both kinds in one case, so a change to one layout
// has to be made to both.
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

// decodeLink refuses id 0 for these kinds, so the caller must pass a real node or player id.
std::vector<uint8_t> encodeIdMessage(uint8_t kind, uint32_t id) {
  Writer w(kind);
  w.u32(id);
  return w.take();
}

std::vector<uint8_t> encodeBare(uint8_t kind) { return Writer(kind).take(); }

}  // namespace dplay

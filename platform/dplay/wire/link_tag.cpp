#include "platform/dplay/wire/link_tag.h"

#include <sys/random.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/dplay/wire/siphash.h"

namespace dplay {
namespace {

struct Key {
  uint32_t connectData;
  uint8_t bytes[16];
  unsigned refs;
};

// Every live link of every session object in the process, by connect id: one key for
// each, so that no second connection request can shadow a link's key. Two objects of one
// process at the two ends of one link share the entry.
std::mutex g_mutex;
std::map<uint32_t, Key> g_keys;

// Fixed, public: only the connect id and data it is applied to are secret.
constexpr uint8_t kDeriveKey[16] = {'Q', 'B', 'l', 'i', 'n', 'k', ' ', 't',
                                    'a', 'g', ' ', 'k', 'e', 'y', 0,   1};
constexpr uint8_t kNoLinkKey[16] = {};

void derive(uint32_t connectId, uint32_t connectData, uint8_t out[16]) {
  uint8_t in[9];
  std::memcpy(in, &connectId, 4);
  std::memcpy(in + 4, &connectData, 4);
  for (uint8_t half = 0; half < 2; ++half) {
    in[8] = half;
    const uint64_t h = sipHash24(kDeriveKey, in, sizeof in);
    std::memcpy(out + 8 * half, &h, 8);
  }
}

// The key for a connect id: none (a connection request), the link's, or, for a link this
// process does not hold, one nobody knows, so that the tag matches nothing.
void keyFor(uint32_t connectId, uint8_t out[16]) {
  if (connectId == 0) {
    std::memcpy(out, kNoLinkKey, 16);
    return;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_keys.find(connectId);
  if (it != g_keys.end()) {
    std::memcpy(out, it->second.bytes, 16);
    return;
  }
  static const auto unknown = [] {
    std::array<uint8_t, 16> k{};
    size_t got = 0;
    while (got < k.size()) {
      const ssize_t n = getrandom(k.data() + got, k.size() - got, 0);
      if (n <= 0) break;
      got += size_t(n);
    }
    return k;
  }();
  std::memcpy(out, unknown.data(), 16);
}

// ENet copies the connect id and the tag in and out of the field as they lie in memory.
uint32_t readField(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

bool rememberLinkKey(uint32_t connectId, uint32_t connectData) {
  if (connectId == 0) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto [it, fresh] = g_keys.try_emplace(connectId);
  if (fresh) {
    it->second.connectData = connectData;
    derive(connectId, connectData, it->second.bytes);
    it->second.refs = 0;
  } else if (it->second.connectData != connectData) {
    return false;
  }
  ++it->second.refs;
  return true;
}

void forgetLinkKey(uint32_t connectId, uint32_t connectData) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_keys.find(connectId);
  if (it != g_keys.end() && it->second.connectData == connectData && --it->second.refs == 0)
    g_keys.erase(it);
}

size_t taggedHeaderSize(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t header = ((data[0] & 0x80) ? 4 : 2) + 4;
  return size >= header ? header : 0;
}

enet_uint32 ENET_CALLBACK linkTag(const ENetBuffer* buffers, size_t bufferCount) {
  if (bufferCount == 0 || buffers[0].dataLength < 2) return 0;
  const auto* head = static_cast<const uint8_t*>(buffers[0].data);
  const size_t header = taggedHeaderSize(head, buffers[0].dataLength);
  if (header == 0) return 0;
  // ENet has put the link's connect id (or 0) where the tag goes.
  uint8_t key[16];
  keyFor(readField(head + header - 4), key);
  size_t total = 0;
  for (size_t i = 0; i < bufferCount; ++i) total += buffers[i].dataLength;
  uint8_t flat[1500];
  if (total > sizeof flat) return 0;
  size_t at = 0;
  for (size_t i = 0; i < bufferCount; ++i) {
    std::memcpy(flat + at, buffers[i].data, buffers[i].dataLength);
    at += buffers[i].dataLength;
  }
  return enet_uint32(sipHash24(key, flat, total));
}

bool linkDatagramAuthentic(const uint8_t* data, size_t size, uint32_t connectId) {
  const size_t header = taggedHeaderSize(data, size);
  if (header == 0 || size > 1500) return false;
  uint8_t copy[1500];
  std::memcpy(copy, data, size);
  const uint32_t tag = readField(copy + header - 4);
  std::memcpy(copy + header - 4, &connectId, 4);
  ENetBuffer b;
  b.data = copy;
  b.dataLength = size;
  return linkTag(&b, 1) == tag;
}

}  // namespace dplay

/*
 * Computes a 64-bit keyed hash of a byte string. sipHash24 mixes the key into a State, absorbs the
 * input in 8-byte words plus a closing word, then runs four more rounds and folds the state
 * together.
 */
#include "platform/dplay/wire/siphash.h"

namespace dplay {
namespace {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Assembling byte by byte makes the result independent of alignment and the machine's byte order.
inline uint64_t load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct State {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void absorb(uint64_t m) {
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
};

}  // namespace

uint64_t sipHash24(const uint8_t key[16], const void* data, size_t size) {
  const uint64_t k0 = load64(key), k1 = load64(key + 8);
  State s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
          k1 ^ 0x7465646279746573ull};
  const auto* p = static_cast<const uint8_t*>(data);
  const size_t whole = size & ~size_t(7);
  for (size_t i = 0; i < whole; i += 8) s.absorb(load64(p + i));
  // The closing word is absorbed even without leftover bytes. For size 13, one whole word goes
  // first, then bytes 8 to 12 sit below a top byte of 13.
  uint64_t last = uint64_t(size & 0xFF) << 56;
  for (size_t i = whole; i < size; ++i) last |= uint64_t(p[i]) << (8 * (i - whole));
  s.absorb(last);
  s.v2 ^= 0xFF;
  for (int i = 0; i < 4; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace dplay

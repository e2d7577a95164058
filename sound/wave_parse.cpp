// Finding the format and the samples inside a WAVE resource:
//   bytes 0..3   "RIFF"
//   bytes 4..7   L, little-endian: the chunks lie from byte 12 up to byte 8 + L
//   bytes 8..11  "WAVE"
//   then chunks: a four-character id, a 32-bit little-endian length n, n bytes of body,
//   and a pad byte when n is odd.
// A chunk, or a RIFF length, that claims more bytes than the resource has ends the walk
// with a failure, so nothing past the resource is ever read.
#include <cstring>

#include "sound/sound.h"

namespace {

constexpr DWORD kRiffHeaderSize = 12;
constexpr DWORD kChunkHeaderSize = 8;
// The part of a "fmt " chunk that the sound device reads: everything up to and including
// the bits per sample.
constexpr DWORD kMinFormatSize = 16;

DWORD ReadLe32(const BYTE* p) {
  return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

}  // namespace

bool ParseWave(const void* bytes, DWORD length, const WAVEFORMATEX** format, const BYTE** data,
               DWORD* size) {
  // A failed walk leaves every output empty, also those it had already found.
  auto fail = [&] {
    if (format) *format = nullptr;
    if (data) *data = nullptr;
    if (size) *size = 0;
    return false;
  };
  fail();
  const BYTE* riff = static_cast<const BYTE*>(bytes);
  if (!riff || length < kRiffHeaderSize) return fail();
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return fail();
  // 64-bit positions: a length near 2^32 cannot wrap around.
  const uint64_t end = 8 + uint64_t(ReadLe32(riff + 4));
  if (end > length) return fail();

  uint64_t pos = kRiffHeaderSize;
  while (pos + kChunkHeaderSize <= end) {
    const BYTE* chunk = riff + pos;
    const DWORD n = ReadLe32(chunk + 4);
    const BYTE* body = chunk + kChunkHeaderSize;
    if (pos + kChunkHeaderSize + n > end) return fail();

    if (std::memcmp(chunk, "fmt ", 4) == 0 && format && !*format) {
      if (n < kMinFormatSize) return fail();
      *format = reinterpret_cast<const WAVEFORMATEX*>(body);
      if ((!data || *data) && (!size || *size)) return true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && ((data && !*data) || (size && !*size))) {
      if (data) *data = body;
      if (size) *size = n;
      if (!format || *format) return true;
    }
    pos += kChunkHeaderSize + ((uint64_t(n) + 1) & ~uint64_t(1));
  }
  return fail();
}

/*
 * Builds a complete PNG in memory from a 32-bit picture. The pixels are first laid out as filtered
 * rows, then wrapped in a zlib stream without compression, and that stream becomes the single IDAT
 * chunk between IHDR and IEND. Two checksums are involved: Adler-32 over the raw rows inside the
 * stream, and a CRC on each chunk around it.
 */
#include "resources/gen/png_writer.h"

#include <array>
#include <algorithm>

namespace gen {
namespace {

// PNG integers are big-endian.
void putBe32(std::vector<uint8_t>& o, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) o.push_back(uint8_t(v >> shift));
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  // Built on the first call and kept; each entry is the effect of shifting one byte through the
  // CRC.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

uint32_t Adler32(const std::vector<uint8_t>& data) {
  uint32_t a = 1, b = 0;
  for (uint8_t v : data) {
    // Reducing at each step keeps both sums below 65521, so they fit 16 bits each when joined.
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// Length, type, data, and the CRC of type and data.
void putChunk(std::vector<uint8_t>& o, const char type[5], const std::vector<uint8_t>& data) {
  putBe32(o, uint32_t(data.size()));
  const size_t start = o.size();
  // Copies four characters and leaves out the string's closing null.
  o.insert(o.end(), type, type + 4);
  o.insert(o.end(), data.begin(), data.end());
  putBe32(o, Crc32(o.data() + start, o.size() - start));
}

// A zlib stream of stored blocks of at most 65535 bytes each.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t at = 0;
  // Runs at least once, so empty input still gets the final block a stream must end with. 70000
  // bytes give blocks of 65535 and 4465.
  do {
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    // The length goes low byte first, unlike PNG's own integers, followed by its complement.
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
    at += n;
  } while (at < raw.size());
  putBe32(z, Adler32(raw));
  return z;
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbaImage& img) {
  std::vector<uint8_t> o = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> header;
  putBe32(header, uint32_t(img.width));
  putBe32(header, uint32_t(img.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, filter 0, no interlace
  putChunk(o, "IHDR", header);
  // Each row: filter type 0 (none), then R, G, B, A per pixel.
  std::vector<uint8_t> raw;
  raw.reserve(size_t(img.height) * (size_t(img.width) * 4 + 1));
  for (int y = 0; y < img.height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < img.width; ++x) {
      const uint32_t v = img.pixels[size_t(y) * size_t(img.width) + size_t(x)];
      // Reorders 0xAARRGGBB: 0x80112233 becomes 11 22 33 80.
      raw.insert(raw.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)});
    }
  }
  putChunk(o, "IDAT", StoredZlib(raw));
  putChunk(o, "IEND", {});
  return o;
}

}  // namespace gen

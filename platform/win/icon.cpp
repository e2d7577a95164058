// Group icons: .ico files whose images are 32-bit DIBs (with or without an AND mask) or
// 8/4-bit paletted DIBs. Every size and offset is checked against the file.
#include <cstring>

#include "platform/win/icon.h"

namespace platform {
namespace {

// Built byte by byte, so p needs no alignment and the host's byte order does not matter.
uint32_t rd16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t rd32(const uint8_t* p) { return rd16(p) | rd16(p + 2) << 16; }

// Decodes one image: header, palette, colour rows, then the optional mask. *out may be partly
// filled when this returns false, so the caller must drop it then.
bool decodeDib(const uint8_t* p, size_t n, IconImage* out) {
  if (n < 40 || rd32(p) < 40 || rd32(p) > n) return false;
  const uint32_t header = rd32(p);
  const int32_t w = int32_t(rd32(p + 4));
  // The stored height counts the colour rows and the mask rows together: 64 means a picture 32
  // high.
  const int32_t h2 = int32_t(rd32(p + 8));
  const uint32_t bits = rd16(p + 14);
  if (w <= 0 || w > 256 || h2 <= 0 || h2 > 512 || rd32(p + 16) != 0) return false;
  const int h = h2 / 2;
  if (h <= 0) return false;
  uint32_t colours = 0;
  if (bits <= 8) {
    // A colour count of 0 stands for the full palette: 16 entries at 4 bits, 256 at 8.
    colours = rd32(p + 32) ? rd32(p + 32) : (1u << bits);
    if (colours > 256) return false;
  } else if (bits != 32) {
    return false;
  }
  const size_t paletteAt = header;
  const size_t pixelsAt = paletteAt + size_t(colours) * 4;
  // Rows are padded to 4 bytes: 10 pixels at 4 bits are 40 bits and take 8 bytes, while their mask
  // row takes 4.
  const size_t stride = ((size_t(w) * bits + 31) / 32) * 4;
  const size_t maskStride = ((size_t(w) + 31) / 32) * 4;
  // pixelsAt is compared first, so that n - pixelsAt cannot wrap.
  if (pixelsAt > n || stride * size_t(h) > n - pixelsAt) return false;
  const size_t maskAt = pixelsAt + stride * size_t(h);
  const bool hasMask = maskAt <= n && maskStride * size_t(h) <= n - maskAt;
  out->width = w;
  out->height = h;
  out->pixels.assign(size_t(w) * size_t(h), 0);
  bool anyAlpha = false;
  for (int y = 0; y < h; ++y) {
    // Rows are stored bottom to top: y = 0 reads the last one.
    const uint8_t* row = p + pixelsAt + stride * size_t(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      uint32_t argb;
      if (bits == 32) {
        const uint8_t* q = row + size_t(x) * 4;
        argb = uint32_t(q[3]) << 24 | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
        if (q[3]) anyAlpha = true;
      } else {
        const size_t bit = size_t(x) * bits;
        // The leftmost pixel sits in the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
        const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index >= colours) return false;
        const uint8_t* c = p + paletteAt + index * 4;
        argb = 0xFF000000u | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
      }
      out->pixels[size_t(y) * w + x] = argb;
    }
  }
  // Without alpha the AND mask says which pixels are transparent.
  if (!anyAlpha || bits != 32) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t& px = out->pixels[size_t(y) * w + x];
        bool transparent = false;
        // An image without a mask becomes fully opaque here.
        if (hasMask) {
          const uint8_t* mrow = p + maskAt + maskStride * size_t(h - 1 - y);
          // One bit for a pixel, high bit first: x = 10 is bit 5 of byte 1.
          transparent = (mrow[x / 8] >> (7 - x % 8)) & 1;
        }
        px = transparent ? 0 : (px | 0xFF000000u);
      }
  }
  return true;
}

}  // namespace

// With widths 16, 32 and 48, asking for 24 gives 48. Among equal widths the first in the file
// wins. The pointer leads into images.
const IconImage* Icon::best(int size) const {
  const IconImage* pick = nullptr;
  for (const IconImage& img : images) {
    if (img.width == size) return &img;
    if (!pick || img.width > pick->width) pick = &img;
  }
  return pick;
}

Icon* IconOf(HICON icon) { return icon; }

// The caller owns the icon returned.
HICON ParseIcon(const uint8_t* data, size_t size) {
  if (!data || size < 6 || rd16(data) != 0 || rd16(data + 2) != 1) return nullptr;
  const uint32_t count = rd16(data + 4);
  // The directory of 16-byte entries must fit in the file before the loop reads it.
  if (count == 0 || count > 64 || 6 + size_t(count) * 16 > size) return nullptr;
  auto* icon = new HICON__;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = data + 6 + i * 16;
    const uint32_t bytes = rd32(e + 8);
    const uint32_t offset = rd32(e + 12);
    // A bad entry is skipped, not fatal: the icon lives on with the images that decode, and is
    // refused when none does. Comparing bytes with size - offset avoids the overflow that offset +
    // bytes could have.
    if (offset > size || bytes > size - offset) continue;
    IconImage img;
    if (decodeDib(data + offset, bytes, &img)) icon->images.push_back(std::move(img));
  }
  if (icon->images.empty()) {
    delete icon;
    return nullptr;
  }
  return icon;
}

}  // namespace platform

/*
 * Turns pictures in memory into the bytes of BMP and ICO files and saves such bytes to disk. Both
 * encoders share one info header writer and walk the rows from last to first, because the files
 * hold them bottom-up. Sizes and offsets are worked out before the data they describe is appended,
 * so a change of layout has to be made in both places.
 */
#include "resources/gen/bytes.h"
#include "resources/gen/bmp_writer.h"

#include <cstdio>
#include <cstdlib>

namespace gen {
namespace {


void putInfoHeader(std::vector<uint8_t>& o, int width, int height, int bits, uint32_t imageSize,
                   uint32_t colours) {
  put32(o, 40);
  put32(o, uint32_t(width));
  put32(o, uint32_t(height));
  put16(o, 1);
  put16(o, uint32_t(bits));
  put32(o, 0);  // BI_RGB
  put32(o, imageSize);
  put32(o, 2835);  // 72 dpi
  put32(o, 2835);
  put32(o, colours);
  put32(o, 0);
}

}  // namespace

std::vector<uint8_t> EncodeBmp8(const IndexedImage& img) {
  // Rounds a row up to a multiple of four: width 5 gives (5 + 3) & ~3 = 8, so three zero bytes end
  // each row.
  const uint32_t stride = (uint32_t(img.width) + 3) & ~3u;
  const uint32_t imageSize = stride * uint32_t(img.height);
  const uint32_t offset = 14 + 40 + 256 * 4;
  std::vector<uint8_t> o;
  o.push_back('B');
  o.push_back('M');
  put32(o, offset + imageSize);
  put32(o, 0);
  put32(o, offset);
  putInfoHeader(o, img.width, img.height, 8, imageSize, 256);
  for (const Rgb& c : img.palette) {
    o.push_back(c.b);
    o.push_back(c.g);
    o.push_back(c.r);
    o.push_back(0);
  }
  for (int y = img.height - 1; y >= 0; --y) {
    for (int x = 0; x < img.width; ++x) o.push_back(img.pixels[size_t(y) * img.width + x]);
    for (uint32_t p = uint32_t(img.width); p < stride; ++p) o.push_back(0);
  }
  return o;
}

std::vector<uint8_t> EncodeIco(const std::vector<RgbaImage>& images) {
  std::vector<std::vector<uint8_t>> bodies;
  for (const RgbaImage& img : images) {
    std::vector<uint8_t> b;
    // One bit per pixel in whole 32-bit words: width 48 gives (79 / 32) * 4 = 8 bytes.
    const uint32_t maskStride = ((uint32_t(img.width) + 31) / 32) * 4;
    const uint32_t xorSize = uint32_t(img.width * img.height * 4);
    // The height is doubled because an icon's header counts the colour rows and the mask rows
    // together.
    putInfoHeader(b, img.width, img.height * 2, 32, xorSize + maskStride * img.height, 0);
    for (int y = img.height - 1; y >= 0; --y)
      for (int x = 0; x < img.width; ++x) {
        const uint32_t p = img.pixels[size_t(y) * img.width + x];
        b.push_back(uint8_t(p));
        b.push_back(uint8_t(p >> 8));
        b.push_back(uint8_t(p >> 16));
        b.push_back(uint8_t(p >> 24));
      }
    // Alpha below 128 sets the mask bit, leftmost pixel in the top bit: x = 10 sets 0x20 in
    // row[1].
    for (int y = img.height - 1; y >= 0; --y) {
      std::vector<uint8_t> row(maskStride, 0);
      for (int x = 0; x < img.width; ++x)
        if ((img.pixels[size_t(y) * img.width + x] >> 24) < 128)
          row[x / 8] |= uint8_t(0x80 >> (x % 8));
      b.insert(b.end(), row.begin(), row.end());
    }
    bodies.push_back(std::move(b));
  }
  std::vector<uint8_t> o;
  put16(o, 0);
  put16(o, 1);
  put16(o, uint32_t(images.size()));
  // Bodies follow the 6-byte header and one 16-byte entry per image, so with two images the first
  // starts at 38.
  uint32_t offset = 6 + 16 * uint32_t(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    // The field is one byte wide; 256 is stored as 0.
    o.push_back(uint8_t(images[i].width >= 256 ? 0 : images[i].width));
    o.push_back(uint8_t(images[i].height >= 256 ? 0 : images[i].height));
    o.push_back(0);
    o.push_back(0);
    put16(o, 1);
    put16(o, 32);
    put32(o, uint32_t(bodies[i].size()));
    put32(o, offset);
    offset += uint32_t(bodies[i].size());
  }
  for (const auto& b : bodies) o.insert(o.end(), b.begin(), b.end());
  return o;
}

void WriteFile(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  // fclose is part of the test because buffered bytes may fail to reach the disk only then.
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace gen

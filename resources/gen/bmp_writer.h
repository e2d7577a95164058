// Writers for the picture files the resources are made of: 8-bit bottom-up BMPs with a
// 256-colour table, and .ico files with 32-bit images.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gen {

struct Rgb {
  uint8_t r, g, b;
};

// An 8-bit picture: one palette index per pixel, rows top to bottom.
struct IndexedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height
  std::array<Rgb, 256> palette{};
  uint8_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A 32-bit picture with alpha, rows top to bottom, 0xAARRGGBB.
struct RgbaImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// A BMP file: 14-byte file header, 40-byte info header (biClrUsed 256), colour table,
// bottom-up rows padded to four bytes.
std::vector<uint8_t> EncodeBmp8(const IndexedImage& image);
// An .ico file holding the images in order, each a 32-bit DIB with its AND mask.
std::vector<uint8_t> EncodeIco(const std::vector<RgbaImage>& images);

// Writes bytes to dir/name; exits the generator with a message on failure.
void WriteFile(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace gen

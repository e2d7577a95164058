// A writer for the PNG files of the desktop icons: 8-bit RGBA, not interlaced, the image
// data in stored (uncompressed) deflate blocks, so that no compression library is needed.
#pragma once

#include <cstdint>
#include <vector>

#include "resources/gen/bmp_writer.h"

namespace gen {

std::vector<uint8_t> EncodePng(const RgbaImage& image);

}  // namespace gen

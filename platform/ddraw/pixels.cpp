/*
 * Fills, copies and stretches rectangles of 32-bit pixels, row by row. Pitches count pixels, not
 * bytes. Nothing is checked against the buffers' bounds, so callers must clip first, and the plain
 * copy needs areas that do not overlap.
 */
#include "platform/ddraw/pixels.h"

#include <algorithm>
#include <cstring>

namespace ddpixels {

void Fill(uint32_t* dst, size_t dstPitch, int width, int height, uint32_t value) {
  // True when all four bytes match, as in 0 or 0xFFFFFFFF; only then can memset write the value.
  const bool bytewise = (value & 0xFF) * 0x01010101u == value;
  if (size_t(width) == dstPitch) {
    width *= height;
    height = 1;
  }
  for (int y = 0; y < height; ++y, dst += dstPitch) {
    if (bytewise)
      std::memset(dst, int(value & 0xFF), size_t(width) * 4);
    else
      std::fill_n(dst, width, value);
  }
}

void Copy(uint32_t* dst, size_t dstPitch, const uint32_t* src, size_t srcPitch, int width,
          int height) {
  if (size_t(width) == dstPitch && size_t(width) == srcPitch) {
    std::memcpy(dst, src, size_t(width) * size_t(height) * 4);
    return;
  }
  for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch)
    std::memcpy(dst, src, size_t(width) * 4);
}

void CopyKeyed(uint32_t* dst, size_t dstPitch, const uint32_t* src, size_t srcPitch, int width,
               int height, uint32_t keyLow, uint32_t keyHigh) {
  // Unsigned wrap makes one comparison test both ends. For keys 10 to 20 the span is 10: 15 gives
  // 5 and is left out, while 5 wraps to a huge number and is copied.
  const uint32_t span = keyHigh - keyLow;
  for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch)
    for (int x = 0; x < width; ++x) {
      const uint32_t s = src[x];
      dst[x] = (s - keyLow) <= span ? dst[x] : s;
    }
}

void Stretch(uint32_t* dst, size_t dstPitch, int dstWidth, int dstHeight, const uint32_t* src,
             size_t srcPitch, int srcWidth, int srcHeight, bool keyed, uint32_t keyLow,
             uint32_t keyHigh) {
  const uint32_t span = keyHigh - keyLow;
  for (int y = 0; y < dstHeight; ++y, dst += dstPitch) {
    // Samples at the destination pixel's centre: 4 rows shrunk to 2 read rows 1 and 3. The result
    // stays below srcHeight.
    const int64_t sy = (int64_t(y) * 2 + 1) * srcHeight / (int64_t(dstHeight) * 2);
    const uint32_t* row = src + size_t(sy) * srcPitch;
    for (int x = 0; x < dstWidth; ++x) {
      const uint32_t s = row[(int64_t(x) * 2 + 1) * srcWidth / (int64_t(dstWidth) * 2)];
      if (!keyed || (s - keyLow) > span) dst[x] = s;
    }
  }
}

}  // namespace ddpixels

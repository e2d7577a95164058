// The pixel loops behind the blits, over 32-bit pixels; pitches count pixels. Callers
// have checked every rectangle against its surface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ddpixels {

void Fill(uint32_t* dst, size_t dstPitch, int width, int height, uint32_t value);
// Rows may not overlap.
void Copy(uint32_t* dst, size_t dstPitch, const uint32_t* src, size_t srcPitch, int width,
          int height);
// Leaves out source pixels from keyLow to keyHigh.
void CopyKeyed(uint32_t* dst, size_t dstPitch, const uint32_t* src, size_t srcPitch, int width,
               int height, uint32_t keyLow, uint32_t keyHigh);
// Nearest pixel: each destination pixel takes the source pixel under its centre.
void Stretch(uint32_t* dst, size_t dstPitch, int dstWidth, int dstHeight, const uint32_t* src,
             size_t srcPitch, int srcWidth, int srcHeight, bool keyed, uint32_t keyLow,
             uint32_t keyHigh);

}  // namespace ddpixels

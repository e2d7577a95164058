/*
 * Builds a complete WAVE file in memory by appending to one byte vector in file order; nothing is
 * patched afterwards, so the lengths are worked out from the sample count first.
 */
#include "resources/gen/bytes.h"
#include "resources/gen/wave_writer.h"

#include <cmath>

namespace gen {
namespace {
void tag(std::vector<uint8_t>& o, const char* t) {
  for (int i = 0; i < 4; ++i) o.push_back(uint8_t(t[i]));
}
}  // namespace

std::vector<uint8_t> EncodeWave(const std::vector<float>& s) {
  const uint32_t dataSize = uint32_t(s.size());
  const uint32_t frames = dataSize / 2;
  std::vector<uint8_t> o;
  tag(o, "RIFF");
  // Counts the bytes after this field, pad included: 4 samples give 4 + 26 + 12 + 8 + 4 = 54.
  put32(o, 4 + (8 + 18) + (8 + 4) + 8 + dataSize + (dataSize & 1));
  tag(o, "WAVE");
  tag(o, "fmt ");
  put32(o, 18);
  put16(o, 1);  // PCM
  put16(o, 2);  // channels
  put32(o, kWaveRate);
  put32(o, kWaveRate * 2);
  put16(o, 2);  // block alignment
  put16(o, 8);  // bits per sample
  put16(o, 0);  // extra size
  tag(o, "fact");
  put32(o, 4);
  put32(o, frames);
  tag(o, "data");
  put32(o, dataSize);
  for (float v : s) {
    float c = v < -1 ? -1 : (v > 1 ? 1 : v);
    // -1, 0 and 1 become 1, 128 and 255.
    long q = std::lround(128.0 + c * 127.0);
    o.push_back(uint8_t(q < 0 ? 0 : (q > 255 ? 255 : q)));
  }
  // The pad keeps the chunk even; the "data" length above leaves it out.
  if (dataSize & 1) o.push_back(0);
  return o;
}

}  // namespace gen

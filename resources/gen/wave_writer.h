// Writer for the game's WAVE files: RIFF "WAVE" with an 18-byte "fmt " chunk (PCM, two
// channels, 22050 Hz, 8 bits), a "fact" chunk with the frame count, then "data".
#pragma once

#include <cstdint>
#include <vector>

namespace gen {

constexpr int kWaveRate = 22050;

// Interleaved stereo samples in -1..1, left then right; clipped and turned into unsigned
// 8-bit values (128 is silence).
std::vector<uint8_t> EncodeWave(const std::vector<float>& interleavedStereo);

}  // namespace gen

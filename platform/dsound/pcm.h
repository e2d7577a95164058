// PCM sample formats as the sound device and the play-sound service take them: checking a
// format record, OpenAL's name for it, the mono mix that OpenAL positions, and finding
// the format and samples in a RIFF WAVE file.
#pragma once

#include <AL/al.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dsound/dsound.h"

namespace platform {

struct PcmFormat {
  int channels = 0;    // 1 or 2
  int bits = 0;        // 8 (unsigned) or 16 (signed, little-endian)
  int rate = 0;        // samples per second
  int blockAlign = 0;  // bytes per frame
};

// Checks every field of a PCM format record that applies to PCM (the 16 bytes up to
// wBitsPerSample; cbSize means nothing for PCM and is not read). DS_OK, DSERR_BADFORMAT
// for what cannot be played, DSERR_INVALIDPARAM for fields that contradict each other.
HRESULT ReadPcmFormat(const WAVEFORMATEX* record, PcmFormat* out);
// AL_FORMAT_MONO8 and so on.
ALenum AlFormatOf(int channels, int bits);
// The sample of silence: 0x80 for 8 bits, 0 for 16.
uint8_t SilenceByte(const PcmFormat& format);
// Both channels of stereo samples averaged into one; mono samples as they are.
std::vector<uint8_t> MixToMono(const uint8_t* bytes, size_t size, const PcmFormat& format);

// The format record and the samples of a RIFF WAVE file of `size` bytes: the first
// "fmt " and "data" chunks that lie wholly inside both the file and its RIFF length.
bool FindWaveChunks(const uint8_t* file, size_t size, const WAVEFORMATEX** format,
                    const uint8_t** data, uint32_t* dataSize);

}  // namespace platform

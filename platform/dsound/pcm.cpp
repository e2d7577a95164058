/*
 * Checks PCM format records, converts samples and locates the parts of a RIFF WAVE image held in
 * memory. FindWaveChunks hands back pointers into the caller's bytes, so those bytes must outlive
 * them. It checks no more of the format record than its length; ReadPcmFormat does the rest and
 * fills the PcmFormat that the sample functions rely on, MixToMono dividing by its blockAlign.
 */
#include "platform/dsound/pcm.h"

#include <cstring>

namespace platform {
namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// `out` is written after the last check, so a failed call leaves it as it was.
HRESULT ReadPcmFormat(const WAVEFORMATEX* record, PcmFormat* out) {
  if (!record) return DSERR_INVALIDPARAM;
  if (record->wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
  const int channels = record->nChannels;
  const int bits = record->wBitsPerSample;
  const DWORD rate = record->nSamplesPerSec;
  if (channels != 1 && channels != 2) return DSERR_BADFORMAT;
  if (bits != 8 && bits != 16) return DSERR_BADFORMAT;
  if (rate < DSBFREQUENCY_MIN || rate > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
  // Stereo at 16 bits gives 2 * 16 / 8 = 4; at 22050 frames a second the record must then state
  // 88200 bytes per second.
  const int blockAlign = channels * bits / 8;
  if (record->nBlockAlign != blockAlign) return DSERR_INVALIDPARAM;
  if (record->nAvgBytesPerSec != rate * DWORD(blockAlign)) return DSERR_INVALIDPARAM;
  out->channels = channels;
  out->bits = bits;
  out->rate = int(rate);
  out->blockAlign = blockAlign;
  return DS_OK;
}

ALenum AlFormatOf(int channels, int bits) {
  if (channels == 1) return bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
  return bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

uint8_t SilenceByte(const PcmFormat& format) { return format.bits == 8 ? 0x80 : 0x00; }

std::vector<uint8_t> MixToMono(const uint8_t* bytes, size_t size, const PcmFormat& format) {
  if (format.channels == 1) return std::vector<uint8_t>(bytes, bytes + size);
  // A partial frame at the end is dropped: 10 bytes of 16-bit stereo make 2 frames.
  const size_t frames = size / size_t(format.blockAlign);
  std::vector<uint8_t> mono(frames * size_t(format.bits / 8));
  for (size_t i = 0; i < frames; ++i) {
    if (format.bits == 8) {
      const int sum = int(bytes[2 * i]) + int(bytes[2 * i + 1]);
      mono[i] = uint8_t((sum + 1) / 2);
    } else {
      int16_t l, r;
      std::memcpy(&l, bytes + 4 * i, 2);
      std::memcpy(&r, bytes + 4 * i + 2, 2);
      // Added as int, since the sum of two samples may not fit 16 bits.
      const int16_t m = int16_t((int(l) + int(r)) / 2);
      std::memcpy(mono.data() + 2 * i, &m, 2);
    }
  }
  return mono;
}

bool FindWaveChunks(const uint8_t* file, size_t size, const WAVEFORMATEX** format,
                    const uint8_t** data, uint32_t* dataSize) {
  *format = nullptr;
  *data = nullptr;
  *dataSize = 0;
  if (!file || size < 12) return false;
  if (std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0) return false;
  // The RIFF length does not count the 8 bytes before it ends.
  const uint64_t end = 8 + uint64_t(Le32(file + 4));
  if (end > size) return false;
  uint64_t pos = 12;
  while (pos + 8 <= end) {
    const uint8_t* header = file + pos;
    const uint64_t length = Le32(header + 4);
    if (pos + 8 + length > end) return false;
    if (std::memcmp(header, "fmt ", 4) == 0 && !*format) {
      if (length < 16) return false;
      *format = reinterpret_cast<const WAVEFORMATEX*>(header + 8);
    } else if (std::memcmp(header, "data", 4) == 0 && !*data) {
      *data = header + 8;
      *dataSize = uint32_t(length);
    }
    if (*format && *data) return true;
    // Chunks start at even offsets: a length of 5 advances by 8 + 6.
    pos += 8 + ((length + 1) & ~uint64_t(1));
  }
  return false;
}

}  // namespace platform

// The one OpenAL device and context that the sound device and the play-sound service
// share. It is opened by its first user and closed after its last one, so that a rebuild
// of the sound device also picks up a changed audio output.
#pragma once

#include <cstdint>

namespace platform {
namespace audio {

// Opens the shared device, or counts one more user; its context is current afterwards.
// Without an audio output it falls back to a silent device rendered in real time (said
// once on stderr). False when neither can be opened.
bool Acquire();
// One user less; the last one closes the device.
void Release();
// True while the device is the silent stand-in.
bool IsSilent();

}  // namespace audio

// Tests and benchmarks: while on, the device is opened as OpenAL Soft's loopback device
// (stereo float at `rate` Hz) that only RenderSoundForTest advances. Takes effect the next
// time the device is opened.
void UseLoopbackSoundDeviceForTest(bool on, int rate = 44100);
// Mixes the next `frames` stereo frames into out (2 * frames values, left first). False
// when the open device is not the test loopback device.
bool RenderSoundForTest(float* out, int frames);

}  // namespace platform

#include "platform/dsound/audio_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace audio {
namespace {

constexpr int kSilentRate = 44100;
constexpr int kSilentChunk = 512;  // frames rendered per wake-up of the silent device

struct DeviceState {
  std::mutex lock;
  int users = 0;
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  bool silent = false;    // the real-time silent stand-in
  bool testLoop = false;  // the test loopback device, rendered by the test
  LPALCRENDERSAMPLESSOFT render = nullptr;
  std::thread renderer;
  std::atomic<bool> stopRenderer{false};
  bool warned = false;
  bool useTestLoopback = false;
  int testRate = 44100;
};

// Never destroyed: the play-sound service may still release the device during exit.
DeviceState& State() {
  static DeviceState* state = new DeviceState;
  return *state;
}

// The silent device plays at the speed of real time, so sounds end and loop as they would
// on a real output; what it mixes is thrown away.
void RenderSilently(DeviceState* s) {
  // Two floats, left and right, for each of the 512 frames, matching the stereo float format
  // OpenLoopback asks for.
  std::vector<float> scratch(2 * kSilentChunk);
  using Clock = std::chrono::steady_clock;
  // 512 frames at 44100 Hz last 11609 microseconds, rounded down.
  const auto period = std::chrono::microseconds(int64_t(kSilentChunk) * 1000000 / kSilentRate);
  auto next = Clock::now();
  while (!s->stopRenderer.load()) {
    s->render(s->device, scratch.data(), kSilentChunk);
    next += period;
    const auto now = Clock::now();
    // Up to 200 ms behind, the loop catches up by rendering without sleeping, because next still
    // lies in the past. Beyond that the missed time is dropped.
    if (now - next > std::chrono::milliseconds(200)) next = now;  // woke up late: no burst
    std::this_thread::sleep_until(next);
  }
}

bool OpenLoopback(DeviceState* s, int rate) {
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
      alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto render =
      reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (!open || !render) return false;
  ALCdevice* device = open(nullptr);
  if (!device) return false;
  const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                          ALC_STEREO_SOFT,
                          ALC_FORMAT_TYPE_SOFT,
                          ALC_FLOAT_SOFT,
                          ALC_FREQUENCY,
                          rate,
                          0};
  ALCcontext* context = alcCreateContext(device, attrs);
  if (!context) {
    alcCloseDevice(device);
    return false;
  }
  // The state is written only once everything has succeeded, so a failed attempt leaves no
  // half-open device behind.
  s->device = device;
  s->context = context;
  s->render = render;
  return true;
}

bool OpenOutput(DeviceState* s) {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) return false;
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context) {
    alcCloseDevice(device);
    return false;
  }
  s->device = device;
  s->context = context;
  return true;
}

// ALSA's handler for its library's error lines; ours drops them.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* fmt, ...);
void DropAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Without an audio output, OpenAL Soft and the ALSA library it loads would each print
// their own lines of why, before the game's one line says the same. They stay quiet unless
// the player asks OpenAL Soft for its log (ALSOFT_LOGLEVEL), when both speak as usual.
// Called before the first call into OpenAL, which reads its log level then.
void QuietAudioLibraries() {
  static bool done = false;
  if (done) return;
  done = true;
  if (std::getenv("ALSOFT_LOGLEVEL")) return;
  setenv("ALSOFT_LOGLEVEL", "0", 0);
  // The same library OpenAL Soft loads for its ALSA output; it stays loaded. Without it
  // OpenAL Soft has no ALSA output, and nothing to quiet.
  if (void* alsa = dlopen("libasound.so.2", RTLD_NOW)) {
    using SetHandler = int (*)(AlsaErrorHandler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
      set(DropAlsaError);
  }
}

bool Open(DeviceState* s) {
  QuietAudioLibraries();
  s->silent = false;
  s->testLoop = false;
  if (s->useTestLoopback) {
    if (!OpenLoopback(s, s->testRate)) return false;
    s->testLoop = true;
  } else if (!OpenOutput(s)) {
    if (!OpenLoopback(s, kSilentRate)) return false;
    s->silent = true;
    if (!s->warned) {
      std::fputs("Quarbo: no audio output device could be opened; playing without sound\n", stderr);
      s->warned = true;
    }
  }
  alcMakeContextCurrent(s->context);
  // The distance model of the original system: inverse distance, clamped below the
  // minimum distance.
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  if (s->silent) {
    s->stopRenderer = false;
    s->renderer = std::thread(RenderSilently, s);
  }
  return true;
}

void Close(DeviceState* s) {
  // The thread renders from the device, so it has to finish before the context and device go.
  // Joining with the lock held cannot deadlock, since the thread does not take it.
  if (s->renderer.joinable()) {
    s->stopRenderer = true;
    s->renderer.join();
  }
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(s->context);
  alcCloseDevice(s->device);
  s->context = nullptr;
  s->device = nullptr;
  s->render = nullptr;
  s->silent = false;
  s->testLoop = false;
}

}  // namespace

bool Acquire() {
  DeviceState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  // A failed open leaves the count at 0, so the next Acquire tries again from the start.
  if (s.users == 0 && !Open(&s)) return false;
  ++s.users;
  return true;
}

void Release() {
  DeviceState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  // A release without a user is ignored, which keeps the count from going negative.
  if (s.users == 0) return;
  if (--s.users == 0) Close(&s);
}

bool IsSilent() {
  DeviceState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.users > 0 && s.silent;
}

}  // namespace audio

void UseLoopbackSoundDeviceForTest(bool on, int rate) {
  audio::DeviceState& s = audio::State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.useTestLoopback = on;
  s.testRate = rate;
}

bool RenderSoundForTest(float* out, int frames) {
  audio::DeviceState& s = audio::State();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.users == 0 || !s.testLoop || frames <= 0) return false;
  s.render(s.device, out, frames);
  return true;
}

}  // namespace platform

// Without any audio output the sound device still works, silently, in real time, and says
// so once on stderr. OpenAL reads its driver list when it is first used, so this program
// names a driver that does not exist before anything else runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/dsound/audio_device.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/playsound.h"
#include "platform/win/resource.h"

namespace {

const bool kNoOutput = setenv("ALSOFT_DRIVERS", "no-such-output", 1) == 0;
const HWND kWindow = reinterpret_cast<HWND>(uintptr_t(0x1000));

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

IDirectSoundBuffer* OneTenthOfASecond(IDirectSound* device) {
  WAVEFORMATEX f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 22050;
  f.nBlockAlign = 2;
  f.nAvgBytesPerSec = 44100;
  f.wBitsPerSample = 8;
  DSBUFFERDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRL3D | DSBCAPS_GETCURRENTPOSITION2;
  desc.dwBufferBytes = 4410;
  desc.lpwfxFormat = &f;
  IDirectSoundBuffer* b = nullptr;
  EXPECT_EQ(device->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
  return b;
}

TEST(SilentSoundDevice, OpensWithoutAnOutputAndSaysSoOnce) {
  ASSERT_TRUE(kNoOutput);
  ::testing::internal::CaptureStderr();
  IDirectSound* device = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
  EXPECT_TRUE(platform::audio::IsSilent());
  device->Release();
  ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
  device->Release();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(said, "no audio output device"), 1u) << said;
}

TEST(SilentSoundDevice, PlaysInRealTime) {
  IDirectSound* device = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
  ASSERT_EQ(device->SetCooperativeLevel(kWindow, DSSCL_NORMAL), DS_OK);
  IDirectSoundBuffer* once = OneTenthOfASecond(device);
  IDirectSoundBuffer* loop = nullptr;
  ASSERT_EQ(device->DuplicateSoundBuffer(once, &loop), DS_OK);
  once->Play(0, 0, 0);
  loop->Play(0, 0, DSBPLAY_LOOPING);
  EXPECT_TRUE(platform::SoundBufferPlayingForTest(once));
  // A tenth of a second of sound is over well within two seconds; the loop goes on.
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ended = !platform::SoundBufferPlayingForTest(once);
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(platform::SoundBufferPlayingForTest(loop));
  loop->Release();
  once->Release();
  device->Release();
}

TEST(SilentSoundDevice, TitleMusicPlaysToo) {
  platform::RegisterResourceModule(&kQuarboResources);
  EXPECT_EQ(
      PlaySoundA("OPENIN", GetModuleHandleA("Quarbo.exe"), SND_RESOURCE | SND_ASYNC | SND_LOOP),
      TRUE);
  EXPECT_TRUE(platform::audio::IsSilent());
  EXPECT_EQ(PlaySoundA(nullptr, nullptr, 0), TRUE);
  platform::ResetResourceModules();
}

}  // namespace

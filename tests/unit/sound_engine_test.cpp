// The sound engine's start-up, shutdown, loading and refilling against a fake device,
// and the title music through the real play-sound service on a loopback device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/shell.h"
#include "platform/dsound/audio_device.h"
#include "platform/win/resource.h"
#include "platform/win/testing.h"
#include "sound/sound.h"
#include "tests/fakes/fake_dsound.h"

namespace {

using fake::FakeSoundDevice;

// Both arrays are indexed by sound id, 0 to 3, in the order the engine loads the sounds. The fake
// device numbers its buffers from 1, so id 1, FIRE, is checked against buffer #2.
const char* const kNames[4] = {"QBSHIP", "FIRE", "CRASH", "BOUNCE"};
// Sample bytes without the wave headers. A stereo 8-bit frame takes 2 bytes, so the 2128 bytes of
// BOUNCE are 1064 frames, about 48 ms at 22050 Hz.
const DWORD kSizes[4] = {52764, 28544, 66156, 2128};

// Picks the creation lines of numbered buffers out of the call log. The primary buffer is logged
// by that word instead of a number, so it is left out. A creation the device refuses is logged too
// and counts here.
std::vector<std::string> Secondaries(const FakeSoundDevice& d) {
  std::vector<std::string> made;
  for (const std::string& c : d.calls)
    if (c.rfind("CreateSoundBuffer #", 0) == 0) made.push_back(c);
  return made;
}

class SoundEngineTest : public ::testing::Test {
 protected:
  // Must stay above device, a reference bound to its member while the fixture is built. GoogleTest
  // builds a new fixture for each test, so a call log or an injected failure does not carry over
  // to the next one.
  fake::SoundTestWorld world;
  FakeSoundDevice& device = world.device;
};

TEST_F(SoundEngineTest, StartsDeviceListenerAndTheFourSoundsInOrder) {
  ASSERT_TRUE(InitSound());
  EXPECT_TRUE(soundAvailable);
  std::vector<std::string> expected = {
      "DirectSoundCreate",
      "SetCooperativeLevel 1",
      "CreateSoundBuffer primary 0x11 0",
      "QueryInterface listener",
      "Listener SetPosition 0 0 -1 deferred",
      "Listener SetDopplerFactor 9.9 deferred",
      "Listener SetRolloffFactor 0.25 deferred",
      "Commit",
  };
  // Each sound must be created, locked and unlocked before the next one is begun. For id 1 this
  // adds "CreateSoundBuffer #2 0x10012 28544", "#2 Lock 0 28544 0x0" and "#2 Unlock 28544 0".
  for (int id = 0; id < 4; ++id) {
    const std::string n = "#" + std::to_string(id + 1), bytes = std::to_string(kSizes[id]);
    expected.push_back("CreateSoundBuffer " + n + " 0x10012 " + bytes);
    expected.push_back(n + " Lock 0 " + bytes + " 0x0");
    expected.push_back(n + " Unlock " + bytes + " 0");
  }
  EXPECT_EQ(device.calls, expected);
  EXPECT_EQ(device.window, GameWindow);
  EXPECT_EQ(device.level, DSSCL_NORMAL);

  // 9.9 as a single-precision value, not 10.
  uint32_t bits = 0;
  // Copying the bytes gives the bit pattern without breaking the aliasing rules. 0x411E6666 has
  // exponent 130 - 127 = 3 and fraction 0.2375, which makes 1.2375 * 8 = 9.9.
  std::memcpy(&bits, &device.listener.doppler, 4);
  EXPECT_EQ(bits, 0x411E6666u);
  EXPECT_EQ(device.listener.rolloff, 0.25f);

  for (int id = 0; id < 4; ++id) {
    SCOPED_TRACE(kNames[id]);
    ASSERT_NE(soundTable[id], nullptr);
    EXPECT_STREQ(soundTable[id]->name, kNames[id]);
    EXPECT_EQ(soundTable[id]->device, soundDevice);
    auto* buffer = device.find("#" + std::to_string(id + 1));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(soundTable[id]->buffer, buffer);
    EXPECT_EQ(*buffer->samples, fake::ProgramWaveSamples(kNames[id]));
    // The resource's own format chunk, unchanged: PCM, 2 channels, 22050 Hz, 8 bits.
    const std::vector<uint8_t> format = fake::ProgramWaveFormat(kNames[id]);
    // 16 bytes run from the format tag through the bits per sample. The extra-size field that
    // follows them in WAVEFORMATEX is not compared.
    EXPECT_EQ(std::memcmp(&buffer->format, format.data(), 16), 0);
    EXPECT_EQ(buffer->format.wFormatTag, 1);
    EXPECT_EQ(buffer->format.nChannels, 2);
    EXPECT_EQ(buffer->format.nSamplesPerSec, 22050u);
    EXPECT_EQ(buffer->format.wBitsPerSample, 8);
  }
  EXPECT_TRUE(platform::testing::ShownBoxes().empty());
}

TEST_F(SoundEngineTest, SamplesArriveThroughBothLockRegions) {
  // A DirectSound lock can hand back two memory regions. Even the shortest sound, at 2128 bytes,
  // is longer than this split, so a loader that filled just one region would fail the sample
  // comparison.
  device.lockSplit = 1000;
  ASSERT_TRUE(InitSound());
  for (int id = 0; id < 4; ++id)
    EXPECT_EQ(*device.find("#" + std::to_string(id + 1))->samples,
              fake::ProgramWaveSamples(kNames[id]));
}

class InitStepFailure : public ::testing::TestWithParam<int> {
 protected:
  fake::SoundTestWorld world;
  FakeSoundDevice& device = world.device;
};

// The parameter is both the start-up call made to fail and the number the message box must show: 5
// breaks the Doppler factor and expects "Error : Init Step 5". These steps come before the loading
// of sounds, so no numbered buffer may have been asked for.
TEST_P(InitStepFailure, ShowsItsStepAndReleasesEverything) {
  const int step = GetParam();
  const HRESULT bad = DSERR_GENERIC;
  switch (step) {
    case 0:
      world.scope.createResult = DSERR_NODRIVER;
      break;
    case 1:
      device.cooperativeResult = bad;
      break;
    case 2:
      device.primaryResult = bad;
      break;
    case 3:
      device.listenerQueryResult = bad;
      break;
    case 4:
      device.listenerPositionResult = bad;
      break;
    case 5:
      device.dopplerResult = bad;
      break;
    case 6:
      device.rolloffResult = bad;
      break;
    case 7:
      device.commitResult = bad;
      break;
  }
  EXPECT_FALSE(InitSound());
  const auto& boxes = platform::testing::ShownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Error : Init Step " + std::to_string(step));
  EXPECT_EQ(boxes[0].caption, "DirectSound Initialize");
  EXPECT_EQ(boxes[0].owner, GameWindow);
  EXPECT_TRUE(Secondaries(device).empty());
  EXPECT_EQ(device.liveReferences(), 0);
  EXPECT_EQ(soundDevice, nullptr);
  EXPECT_EQ(primaryBuffer, nullptr);
  EXPECT_EQ(listener, nullptr);
  EXPECT_FALSE(soundAvailable);

  // Nothing is left to shut down.
  device.calls.clear();
  ShutdownSound();
  EXPECT_TRUE(device.calls.empty());
}

// The end of the range is excluded, so this runs steps 0 to 7, one for each case of the switch. A
// new start-up step needs a case there and a larger end here.
INSTANTIATE_TEST_SUITE_P(Steps, InitStepFailure, ::testing::Range(0, 8));

TEST_F(SoundEngineTest, CrashFailingDestroysFireThenEngineAndNeverTriesBounce) {
  device.failSecondary = 3;  // CRASH is the third sound loaded
  EXPECT_FALSE(InitSound());
  // The refused third creation is in this list, but #3 is missing from the releases below because
  // no buffer came of it.
  const std::vector<std::string> made = Secondaries(device);
  ASSERT_EQ(made.size(), 3u);  // QBSHIP, FIRE, CRASH; BOUNCE never
  EXPECT_EQ(made[2], "CreateSoundBuffer #3 0x10012 66156");
  // FIRE (#2), then QBSHIP (#1), then the primary buffer, the listener and the device.
  EXPECT_EQ(device.released(),
            (std::vector<std::string>{"#2", "#1", "primary", "listener", "device"}));
  const auto& boxes = platform::testing::ShownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Could not load WAVE resource.");
  EXPECT_EQ(boxes[0].caption, "Quarbo Message");
  for (SoundObject* sound : soundTable) EXPECT_EQ(sound, nullptr);
  EXPECT_FALSE(soundAvailable);
  EXPECT_EQ(device.liveReferences(), 0);
}

TEST_F(SoundEngineTest, MissingResourceDestroysTheLoadedOnesFromTheTop) {
  // The program's resources without BOUNCE.
  std::vector<platform::ResourceEntry> entries;
  for (size_t i = 0; i < kQuarboResources.count; ++i) {
    const platform::ResourceEntry& e = kQuarboResources.entries[i];
    // An entry may have no name, so the pointer is tested before strcmp reads it; such entries are
    // kept.
    if (!(e.name && std::strcmp(e.name, "BOUNCE") == 0)) entries.push_back(e);
  }
  // The module points into the vector's storage, so entries must not grow after this line, and
  // both locals have to outlive the InitSound call.
  const platform::ResourceModule withoutBounce = {"quarbo", entries.data(), entries.size()};
  platform::ResetResourceModules();
  ModuleInstance = platform::RegisterResourceModule(&withoutBounce);

  EXPECT_FALSE(InitSound());
  EXPECT_EQ(Secondaries(device).size(), 3u);
  // A failed load unwinds from the last loaded sound down, while ShutdownSound, tested below,
  // releases from #1 up. In both cases the primary buffer, the listener and the device follow the
  // sounds.
  EXPECT_EQ(device.released(),
            (std::vector<std::string>{"#3", "#2", "#1", "primary", "listener", "device"}));
  ASSERT_EQ(platform::testing::ShownBoxes().size(), 1u);
  EXPECT_EQ(platform::testing::ShownBoxes()[0].text, "Could not load WAVE resource.");
}

TEST_F(SoundEngineTest, StartsAgainAfterAFailedStart) {
  device.failSecondary = 1;
  EXPECT_FALSE(InitSound());
  // Zero turns the injected failure off. The second start has to work on the same globals the
  // failed one left behind.
  device.failSecondary = 0;
  EXPECT_TRUE(InitSound());
  EXPECT_TRUE(soundAvailable);
}

TEST_F(SoundEngineTest, ShutdownReleasesEverything) {
  ASSERT_TRUE(InitSound());
  device.calls.clear();
  ShutdownSound();
  EXPECT_EQ(device.released(),
            (std::vector<std::string>{"#1", "#2", "#3", "#4", "primary", "listener", "device"}));
  EXPECT_EQ(device.liveReferences(), 0);
  EXPECT_FALSE(soundAvailable);
  for (SoundObject* sound : soundTable) EXPECT_EQ(sound, nullptr);
  // With the log emptied, the second shutdown must add nothing to it: the first one already
  // cleared the engine's handles.
  device.calls.clear();
  ShutdownSound();
  EXPECT_TRUE(device.calls.empty());
}

TEST_F(SoundEngineTest, RestoreRefillsFromTheResource) {
  ASSERT_TRUE(InitSound());
  auto* fire = device.find("#2");
  // Stands for samples lost by the device. The generated sounds contain no zero byte, so a byte
  // that was not refilled shows up in the comparison.
  std::fill(fire->samples->begin(), fire->samples->end(), 0);
  device.calls.clear();
  EXPECT_TRUE(RestoreSound(soundTable[Shot]));
  EXPECT_EQ(device.calls,
            (std::vector<std::string>{"#2 Restore", "#2 Lock 0 28544 0x0", "#2 Unlock 28544 0"}));
  EXPECT_EQ(*fire->samples, fake::ProgramWaveSamples("FIRE"));
}

TEST_F(SoundEngineTest, RestoreFailingWritesNothing) {
  ASSERT_TRUE(InitSound());
  // After a failed Restore the memory cannot be written, so the log must end there with no Lock
  // following.
  device.find("#2")->restoreResult = DSERR_BUFFERLOST;
  device.calls.clear();
  EXPECT_FALSE(RestoreSound(soundTable[Shot]));
  EXPECT_EQ(device.calls, (std::vector<std::string>{"#2 Restore"}));
}

TEST_F(SoundEngineTest, FailedLockFailsTheLoad) {
  device.lockResult = DSERR_BUFFERLOST;
  EXPECT_FALSE(InitSound());
  // The buffer made for QBSHIP is released again; nothing else was loaded.
  EXPECT_EQ(device.released(), (std::vector<std::string>{"#1", "primary", "listener", "device"}));
  EXPECT_EQ(device.liveReferences(), 0);
}

TEST_F(SoundEngineTest, CopiesShareTheSamplesAndFailuresLeaveNothing) {
  ASSERT_TRUE(InitSound());
  // Both start as non-null junk, so a call that left them untouched would not pass. In the later
  // calls they still hold the released addresses, so finding null proves that the failing call
  // cleared them.
  IDirectSoundBuffer* copy = reinterpret_cast<IDirectSoundBuffer*>(1);
  IDirectSound3DBuffer* control = reinterpret_cast<IDirectSound3DBuffer*>(1);
  ASSERT_TRUE(DuplicateSound(soundTable[Crash], &copy, &control));
  auto* made = device.find("#3.1");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(copy, static_cast<IDirectSoundBuffer*>(made));
  EXPECT_EQ(control, static_cast<IDirectSound3DBuffer*>(made));
  EXPECT_EQ(made->samples, device.find("#3")->samples);
  // The fake is one object behind two interfaces, but each returned pointer owns a reference of
  // its own, so both have to be released.
  copy->Release();
  control->Release();

  // The successful call above was duplication 1, so this makes the next one fail.
  device.failDuplicate = 2;
  EXPECT_FALSE(DuplicateSound(soundTable[Crash], &copy, &control));
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(control, nullptr);

  // This counts the duplications asked for, the refused one included, so the next call is number
  // 3. Buffer names count the copies that came into being, so that call's copy is #3.2.
  device.failCopy3D = 3;
  EXPECT_FALSE(DuplicateSound(soundTable[Crash], &copy, &control));
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(control, nullptr);
  EXPECT_EQ(device.find("#3.2")->refs, 0);  // the copy without 3-D control went again
}

// The title music through the real play-sound service, mixed by a loopback device.
class TitleMusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetResourceModules();
    platform::RegisterResourceModule(&kQuarboResources);
    // The loopback device produces sound only when the test asks for it, so seconds here are
    // rendered frames and not waiting time. The rate has to match the 22050 used in Listen.
    platform::UseLoopbackSoundDeviceForTest(true, 22050);
  }
  void TearDown() override {
    // The music has to stop while the loopback device is still in place. For a test that stopped
    // it already, this is a second stop.
    StopTitleMusic();
    platform::UseLoopbackSoundDeviceForTest(false);
    platform::ResetResourceModules();
  }
  // RMS of each channel over the next `seconds`; -1 when nothing is open.
  static std::pair<double, double> Listen(double seconds) {
    // Samples are interleaved left and right: 2.0 seconds are 44100 frames, or 88200 floats.
    const int frames = int(seconds * 22050);
    std::vector<float> out(2 * size_t(frames));
    if (!platform::RenderSoundForTest(out.data(), frames)) return {-1, -1};
    double l = 0, r = 0;
    for (int i = 0; i < frames; ++i) {
      l += double(out[2 * size_t(i)]) * out[2 * size_t(i)];
      r += double(out[2 * size_t(i) + 1]) * out[2 * size_t(i) + 1];
    }
    return {std::sqrt(l / frames), std::sqrt(r / frames)};
  }
};

TEST_F(TitleMusicTest, LoopsUntilStopped) {
  StartTitleMusic();
  const auto first = Listen(2.0);
  EXPECT_GT(first.first, 0.05);
  EXPECT_GT(first.second, 0.05);
  // Still playing after the end of the 4.5 s tune: it loops.
  Listen(3.0);
  // The two calls before this one rendered 2 + 3 = 5 seconds, so this window covers seconds 5 to 7
  // and lies past the end of the first pass.
  const auto later = Listen(2.0);
  EXPECT_GT(later.first, 0.05);
  StopTitleMusic();
  // Stopped: the shared device closed with its last user.
  EXPECT_EQ(Listen(0.1).first, -1);
}

}  // namespace

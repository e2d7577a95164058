// The real sound device, mixed by OpenAL Soft's loopback device so that what it would
// play can be measured: positions, distances, shared samples, play states, lost buffers
// and the checks on what the game hands over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/dsound/audio_device.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/playsound.h"
#include "platform/win/resource.h"

namespace {

constexpr int kRate = 22050;
// An invented handle that belongs to no window. It only has to be non-null, since
// SetCooperativeLevel refuses a null one.
const HWND kWindow = reinterpret_cast<HWND>(uintptr_t(0x1000));

// Derives block alignment and bytes per second from the other fields, because CreateSoundBuffer
// refuses a format in which they disagree. The default gives 2 bytes per frame and 44100 bytes per
// second.
WAVEFORMATEX Pcm(int channels = 2, int bits = 8, int rate = kRate) {
  WAVEFORMATEX f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = WORD(channels);
  f.nSamplesPerSec = DWORD(rate);
  f.nBlockAlign = WORD(channels * bits / 8);
  f.nAvgBytesPerSec = DWORD(rate) * f.nBlockAlign;
  f.wBitsPerSample = WORD(bits);
  return f;
}

// 8-bit stereo: a 441 Hz tone, `left` and `right` its level on each channel (-1..1).
std::vector<uint8_t> Tone(int frames, double left, double right) {
  std::vector<uint8_t> s(2 * size_t(frames));
  for (int i = 0; i < frames; ++i) {
    // One period is 22050 / 441 = 50 frames, so a tone of kRate frames holds 441 whole periods and
    // loops without a jump.
    const double v = std::sin(2 * 3.14159265358979 * 441 * i / kRate);
    // 8-bit samples are unsigned with silence at 128. A swing of 100 keeps them between 28 and
    // 228, and a negative level turns the phase round.
    s[2 * size_t(i)] = uint8_t(std::lround(128 + 100 * left * v));
    s[2 * size_t(i) + 1] = uint8_t(std::lround(128 + 100 * right * v));
  }
  return s;
}

// Root mean square of each channel over a stretch of rendered sound.
struct Levels {
  double left = 0, right = 0;
  // Adds the channels by power, which gives the distance tests one loudness to compare.
  double total() const { return std::sqrt(left * left + right * right); }
};

// Each test gets a device with its primary buffer and listener. Sound time moves only when a test
// renders through Listen, so results do not depend on the speed of the machine.
class SoundDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before DirectSoundCreate, so that the device opens on the loopback and not on
    // real hardware.
    platform::UseLoopbackSoundDeviceForTest(true, kRate);
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    ASSERT_EQ(device->SetCooperativeLevel(kWindow, DSSCL_NORMAL), DS_OK);
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    // The listener is asked for from the primary buffer, which is why that buffer needs 3-D
    // control.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&ear)),
              DS_OK);
    // The game's listener.
    ear->SetPosition(0, 0, -1, DS3D_DEFERRED);
    ear->SetDopplerFactor(9.9f, DS3D_DEFERRED);
    // Used in the expected volumes below: at distance d the level is 1 / (1 + 0.25 * (d - 1)).
    ear->SetRolloffFactor(0.25f, DS3D_DEFERRED);
    ear->CommitDeferredSettings();
  }
  void TearDown() override {
    // Each entry stands for one reference. Buffers and controls go first and the device last, and
    // the loopback is switched off once nothing uses it.
    for (IUnknown* o : made) o->Release();
    if (ear) ear->Release();
    if (primary) primary->Release();
    if (device) device->Release();
    platform::UseLoopbackSoundDeviceForTest(false);
  }

  // The default flags give a buffer with 3-D control; tests that want a plain one pass
  // DSBCAPS_STATIC. The reference goes into `made`, so a test must not release the result unless
  // it takes it out of there.
  IDirectSoundBuffer* Make(const std::vector<uint8_t>& samples, DWORD flags = 0x10012,
                           WAVEFORMATEX format = Pcm()) {
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    desc.dwBufferBytes = DWORD(samples.size());
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* b = nullptr;
    // Helpers that return a value cannot use ASSERT, so a failure is recorded here and null is
    // returned.
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
    if (!b) return nullptr;
    Write(b, samples);
    made.push_back(b);
    return b;
  }
  // Locks from the start for the full length, so everything arrives in one region and a single
  // copy is enough. An ASSERT in here leaves only Write; the test itself goes on.
  static void Write(IDirectSoundBuffer* b, const std::vector<uint8_t>& samples) {
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(b->Lock(0, DWORD(samples.size()), &p1, &n1, &p2, &n2, 0), DS_OK);
    ASSERT_EQ(n1, samples.size());
    std::memcpy(p1, samples.data(), n1);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  }
  // The control is a reference of its own next to the buffer's, so it is recorded for release too.
  IDirectSound3DBuffer* Control(IDirectSoundBuffer* b) {
    IDirectSound3DBuffer* c = nullptr;
    EXPECT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&c)), DS_OK);
    if (c) made.push_back(c);
    return c;
  }
  IDirectSoundBuffer* Copy(IDirectSoundBuffer* b) {
    IDirectSoundBuffer* c = nullptr;
    EXPECT_EQ(device->DuplicateSoundBuffer(b, &c), DS_OK);
    if (c) made.push_back(c);
    return c;
  }
  // Renders the next stretch and measures it, so each call also moves playback on: 0.2 s is 4410
  // frames. Calls whose result is dropped serve only to let time pass.
  static Levels Listen(double seconds, std::vector<float>* keep = nullptr) {
    const int frames = int(seconds * kRate);
    // Left and right samples alternate, two floats to a frame.
    std::vector<float> out(2 * size_t(frames));
    EXPECT_TRUE(platform::RenderSoundForTest(out.data(), frames));
    Levels l;
    for (int i = 0; i < frames; ++i) {
      l.left += double(out[2 * size_t(i)]) * out[2 * size_t(i)];
      l.right += double(out[2 * size_t(i) + 1]) * out[2 * size_t(i) + 1];
    }
    l.left = std::sqrt(l.left / frames);
    l.right = std::sqrt(l.right / frames);
    if (keep) *keep = out;
    return l;
  }

  IDirectSound* device = nullptr;
  IDirectSoundBuffer* primary = nullptr;
  IDirectSound3DListener* ear = nullptr;
  std::vector<IUnknown*> made;
};

TEST_F(SoundDeviceTest, ShipOnTheLeftIsHeardOnTheLeft) {
  struct Case {
    float x, y;
    bool left;
  };
  // The listener stands at (0, 0, -1), so these points at z = 0 lie ahead of it and the sign of x
  // decides the side.
  for (Case c : {Case{-10, 7.5f, true}, Case{8.96875f, -6.46875f, false}, Case{-3, 0, true},
                 Case{3, 0, false}}) {
    SCOPED_TRACE(c.x);
    IDirectSoundBuffer* b = Make(Tone(kRate, 1, 1));
    Control(b)->SetPosition(c.x, c.y, 0, DS3D_DEFERRED);
    // A commit on the listener also applies the deferred position of the buffer.
    ear->CommitDeferredSettings();
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const Levels l = Listen(0.3);
    // The buffer lives until TearDown, so without the stop it would still sound in the next case.
    b->Stop();
    EXPECT_GT(l.total(), 0.01);
    if (c.left)
      EXPECT_GT(l.left, 2 * l.right);
    else
      EXPECT_GT(l.right, 2 * l.left);
  }
}

TEST_F(SoundDeviceTest, CentreIsHeardOnBothSidesAlike) {
  IDirectSoundBuffer* b = Make(Tone(kRate, 1, 1));
  Control(b)->SetPosition(0, 0, 0, DS3D_IMMEDIATE);
  b->Play(0, 0, DSBPLAY_LOOPING);
  const Levels l = Listen(0.3);
  EXPECT_GT(l.left, 0.01);
  EXPECT_NEAR(l.left / l.right, 1.0, 0.02);
}

TEST_F(SoundDeviceTest, VolumeFallsWithInverseDistanceScaledByTheListenersRolloff) {
  IDirectSoundBuffer* near = Make(Tone(kRate, 1, 1));
  Control(near)->SetPosition(0, 0, 0, DS3D_IMMEDIATE);  // 1 unit from the listener
  near->Play(0, 0, DSBPLAY_LOOPING);
  // Taken as the reference level: the later checks are ratios to it, so the tone's own strength
  // cancels out.
  const double atOne = Listen(0.3).total();
  near->Stop();

  IDirectSoundBuffer* far = Make(Tone(kRate, 1, 1));
  IDirectSound3DBuffer* where = Control(far);
  where->SetPosition(0, 0, 7, DS3D_IMMEDIATE);  // 8 units, straight ahead
  far->Play(0, 0, DSBPLAY_LOOPING);
  // Dropped so that the measured stretch does not include the start of the sound or, further down,
  // the change from one setting to the next.
  Listen(0.05);
  // Distance 8 is 7 beyond the minimum distance: 1 / 2.75, about 0.36.
  EXPECT_NEAR(Listen(0.3).total() / atOne, 1 / (1 + 0.25 * 7), 0.02);

  // A new rolloff reaches buffers that already exist, but only once committed.
  ear->SetRolloffFactor(1.0f, DS3D_DEFERRED);
  Listen(0.05);
  // Still 0.36 although the new rolloff is set, since it is only deferred.
  EXPECT_NEAR(Listen(0.3).total() / atOne, 1 / (1 + 0.25 * 7), 0.02);
  ear->CommitDeferredSettings();
  Listen(0.05);
  // With rolloff 1 the same distance gives 1 / (1 + 7) = 0.125.
  EXPECT_NEAR(Listen(0.3).total() / atOne, 1 / 8.0, 0.02);

  // Closer than the minimum distance of 1 is as loud as 1.
  where->SetPosition(0, 0, -0.75f, DS3D_IMMEDIATE);
  Listen(0.05);
  // z = -0.75 is 0.25 units from the listener. Without the limit the formula would give more than
  // the reference.
  EXPECT_NEAR(Listen(0.3).total() / atOne, 1.0, 0.03);
}

TEST_F(SoundDeviceTest, DeferredPositionWaitsForTheCommit) {
  IDirectSoundBuffer* b = Make(Tone(kRate, 1, 1));
  IDirectSound3DBuffer* where = Control(b);
  b->Play(0, 0, DSBPLAY_LOOPING);
  where->SetPosition(-10, 0, 0, DS3D_DEFERRED);
  Listen(0.05);
  const Levels before = Listen(0.2);
  // Until the commit the sound stays in the middle, where both channels are equal.
  EXPECT_NEAR(before.left / before.right, 1.0, 0.02);
  ear->CommitDeferredSettings();
  Listen(0.05);
  const Levels after = Listen(0.2);
  EXPECT_GT(after.left, 2 * after.right);
}

TEST_F(SoundDeviceTest, StereoThreeDBufferIsPositionedAsItsMonoMix) {
  // Left and right in opposite phase: their mono mix is silence.
  const std::vector<uint8_t> bytes = Tone(kRate / 2, 1, -1);
  IDirectSoundBuffer* spatial = Make(bytes);
  spatial->Play(0, 0, DSBPLAY_LOOPING);
  // Where one channel is 128 + x the other is 128 - x, so their mean is 128, which is silence. The
  // buffer is playing all the same.
  EXPECT_LT(Listen(0.2).total(), 0.002);
  spatial->Stop();
  // A plain buffer plays both channels as they are.
  IDirectSoundBuffer* plain = Make(bytes, DSBCAPS_STATIC);
  plain->Play(0, 0, DSBPLAY_LOOPING);
  const Levels l = Listen(0.2);
  EXPECT_GT(l.left, 0.1);
  EXPECT_GT(l.right, 0.1);
  plain->Stop();
  // The bytes the game wrote are still the bytes it wrote.
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  ASSERT_EQ(spatial->Lock(0, DWORD(bytes.size()), &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(std::memcmp(p1, bytes.data(), bytes.size()), 0);
  spatial->Unlock(p1, n1, p2, n2);
}

TEST_F(SoundDeviceTest, CopiesShareTheSamplesButNotThePlayState) {
  IDirectSoundBuffer* original = Make(Tone(kRate, 1, 1));
  IDirectSoundBuffer* copy = Copy(original);
  copy->Play(0, 0, DSBPLAY_LOOPING);
  EXPECT_TRUE(platform::SoundBufferPlayingForTest(copy));
  EXPECT_FALSE(platform::SoundBufferPlayingForTest(original));
  EXPECT_GT(Listen(0.2).total(), 0.05);
  // Writing silence into the original silences the playing copy: one sample memory.
  Write(original, std::vector<uint8_t>(2 * kRate, 0x80));
  // Passes over the stretch in which the old samples may still be heard.
  Listen(0.05);
  EXPECT_LT(Listen(0.2).total(), 0.002);
  // Silent but still playing: new samples do not touch the play state.
  EXPECT_TRUE(platform::SoundBufferPlayingForTest(copy));
}

TEST_F(SoundDeviceTest, ACopyIsCountedUntilItsLastHandleIsReleased) {
  // Counting from here leaves out whatever SetUp already made.
  const int before = platform::LiveSoundBuffersForTest();
  IDirectSoundBuffer* original = Make(Tone(kRate, 1, 1));
  IDirectSoundBuffer* copy = nullptr;
  // Called directly and not through Copy, because the test releases this copy itself and it must
  // not also be in `made`.
  ASSERT_EQ(device->DuplicateSoundBuffer(original, &copy), DS_OK);
  IDirectSound3DBuffer* control = nullptr;
  ASSERT_EQ(copy->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&control)),
            DS_OK);
  EXPECT_EQ(platform::LiveSoundBuffersForTest(), before + 2);
  // The 3-D control is a handle of the same buffer: it keeps the copy alive.
  copy->Release();
  EXPECT_EQ(platform::LiveSoundBuffersForTest(), before + 2);
  control->Release();
  EXPECT_EQ(platform::LiveSoundBuffersForTest(), before + 1);
}

TEST_F(SoundDeviceTest, CopyStartsWhereTheOriginalWasPlaced) {
  IDirectSoundBuffer* original = Make(Tone(kRate, 1, 1));
  // Set before the copy is made, because the copy takes over the position the original has at that
  // moment.
  Control(original)->SetPosition(-10, 0, 0, DS3D_IMMEDIATE);
  IDirectSoundBuffer* copy = Copy(original);
  copy->Play(0, 0, DSBPLAY_LOOPING);
  const Levels l = Listen(0.2);
  EXPECT_GT(l.left, 2 * l.right);
}

TEST_F(SoundDeviceTest, OneShotEndsAndLoopGoesOn) {
  // 2205 frames are 0.1 s, so the 0.5 s rendered below run well past the end of the one-shot and
  // several times round the loop.
  IDirectSoundBuffer* once = Make(Tone(kRate / 10, 1, 1));
  IDirectSoundBuffer* loop = Copy(once);
  once->Play(0, 0, 0);
  loop->Play(0, 0, DSBPLAY_LOOPING);
  Listen(0.5);
  EXPECT_FALSE(platform::SoundBufferPlayingForTest(once));
  EXPECT_TRUE(platform::SoundBufferPlayingForTest(loop));
  loop->Stop();
  EXPECT_FALSE(platform::SoundBufferPlayingForTest(loop));
  EXPECT_LT(Listen(0.1).total(), 0.002);
}

TEST_F(SoundDeviceTest, PositionsAreKeptAcrossStopAndSet) {
  // Mono, first half high, second half low: what plays tells where it plays from.
  std::vector<uint8_t> steps(kRate, 228);
  std::fill(steps.begin() + kRate / 2, steps.end(), 28);
  IDirectSoundBuffer* b = Make(steps, DSBCAPS_STATIC, Pcm(1));
  // Averages the signed samples, since the levels Listen returns are squared and cannot tell the
  // high half from the low one.
  auto mean = [](double seconds) {
    std::vector<float> out;
    Listen(seconds, &out);
    double sum = 0;
    for (float v : out) sum += v;
    return sum / double(out.size());
  };
  // Frame 11125, 100 past the middle; the 2205 frames heard next all lie in the low half.
  ASSERT_EQ(b->SetCurrentPosition(DWORD(kRate / 2 + 100)), DS_OK);
  b->Play(0, 0, 0);
  EXPECT_LT(mean(0.1), -0.2);  // started in the second half
  b->Stop();
  b->SetCurrentPosition(0);
  b->Play(0, 0, 0);
  EXPECT_GT(mean(0.1), 0.2);  // rewound
  b->Stop();
  b->Play(0, 0, 0);
  EXPECT_GT(mean(0.1), 0.2);  // went on from where it stopped, still the first half
  // Playing again while it plays neither restarts nor stops it (0.2 s played, 0.35 s
  // more reach the second half).
  Listen(0.35);
  // Playback stands at 0.55 s, in the low half. A restart would give a mean above zero and a stop
  // a mean near zero, so a low mean rules out both.
  b->Play(0, 0, 0);
  EXPECT_LT(mean(0.05), -0.2);
  // The buffer is kRate bytes long, so kRate is the first position outside it.
  EXPECT_EQ(b->SetCurrentPosition(DWORD(kRate)), DSERR_INVALIDPARAM);
}

TEST_F(SoundDeviceTest, LockHandsOutTwoRegionsAcrossTheEnd) {
  IDirectSoundBuffer* b = Make(std::vector<uint8_t>(400, 0x80));
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // 390 + 20 passes the end at 400, so 10 bytes lie at the end and the other 10 at the start.
  ASSERT_EQ(b->Lock(390, 20, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 10u);
  EXPECT_EQ(n2, 10u);
  ASSERT_NE(p2, nullptr);
  std::memset(p1, 1, n1);
  std::memset(p2, 2, n2);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  // Locking the whole buffer reads the bytes back in order: the second region's 2s at 0 to 9, the
  // first region's 1s from 390, and the old 0x80 between them.
  ASSERT_EQ(b->Lock(0, 400, &p1, &n1, &p2, &n2, 0), DS_OK);
  const auto* all = static_cast<const uint8_t*>(p1);
  EXPECT_EQ(n1, 400u);
  EXPECT_EQ(n2, 0u);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(all[0], 2);
  EXPECT_EQ(all[9], 2);
  EXPECT_EQ(all[10], 0x80);
  EXPECT_EQ(all[389], 0x80);
  EXPECT_EQ(all[390], 1);
  EXPECT_EQ(all[399], 1);
  // A region not handed out by this buffer is refused.
  uint8_t elsewhere[4];
  EXPECT_EQ(b->Unlock(elsewhere, 4, nullptr, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Unlock(p1, 401, nullptr, 0), DSERR_INVALIDPARAM);
  // Still accepted after the two refusals, so a refused Unlock does not end the lock.
  EXPECT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
  // A lock that wraps needs somewhere to put the second region.
  EXPECT_EQ(b->Lock(390, 20, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
  // An offset equal to the size is outside, even for one byte.
  EXPECT_EQ(b->Lock(400, 1, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 401, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
}

TEST_F(SoundDeviceTest, LostMemoryStopsEveryCopyUntilRestored) {
  IDirectSoundBuffer* original = Make(Tone(kRate, 1, 1));
  IDirectSoundBuffer* copy = Copy(original);
  copy->Play(0, 0, DSBPLAY_LOOPING);
  // The loss strikes the shared sample memory, so the copy stops although the original was named.
  platform::LoseSoundBufferForTest(original);
  EXPECT_FALSE(platform::SoundBufferPlayingForTest(copy));
  EXPECT_EQ(copy->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  EXPECT_EQ(original->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
  // Restored memory is silence until it is written again.
  ASSERT_EQ(original->Restore(), DS_OK);
  // Restoring the original is enough for the copy to play again, since both use the same memory.
  EXPECT_EQ(copy->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_LT(Listen(0.2).total(), 0.002);
  Write(original, Tone(kRate, 1, 1));
  Listen(0.05);
  EXPECT_GT(Listen(0.2).total(), 0.05);
}

TEST_F(SoundDeviceTest, PrimaryBufferIsOnePerDevice) {
  DSBUFFERDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
  IDirectSoundBuffer* again = nullptr;
  ASSERT_EQ(device->CreateSoundBuffer(&desc, &again, nullptr), DS_OK);
  EXPECT_EQ(again, primary);
  // Asking again gave one more reference to the same object, which has to be given back.
  again->Release();
  // A value that is not null, so the check for null below proves that the failing call cleared it.
  IDirectSoundBuffer* copy = reinterpret_cast<IDirectSoundBuffer*>(1);
  EXPECT_EQ(device->DuplicateSoundBuffer(primary, &copy), DSERR_INVALIDCALL);
  EXPECT_EQ(copy, nullptr);
}

TEST_F(SoundDeviceTest, InterfacesAreAskedForByWhatTheBufferCanDo) {
  void* out = reinterpret_cast<void*>(1);
  IDirectSoundBuffer* plain = Make(Tone(100, 1, 1), DSBCAPS_STATIC);
  EXPECT_EQ(plain->QueryInterface(IID_IDirectSound3DBuffer, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  IDirectSoundBuffer* spatial = Make(Tone(100, 1, 1));
  EXPECT_EQ(spatial->QueryInterface(IID_IDirectSound3DListener, &out), E_NOINTERFACE);
  // The 3-D control keeps its buffer alive after the buffer's own reference is gone.
  IDirectSound3DBuffer* control = nullptr;
  ASSERT_EQ(spatial->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&control)),
            DS_OK);
  // The test releases this buffer itself, so it takes it out of `made`. It is the last entry
  // because the control was asked for directly and not through Control.
  made.pop_back();
  // Release returns the references left: the one held by the control.
  EXPECT_EQ(spatial->Release(), 1u);
  EXPECT_EQ(control->SetPosition(1, 2, 3, DS3D_IMMEDIATE), DS_OK);
  EXPECT_EQ(control->Release(), 0u);
}

TEST_F(SoundDeviceTest, BadSettingsAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(ear->SetDopplerFactor(10.5f, DS3D_DEFERRED), DSERR_INVALIDPARAM);
  EXPECT_EQ(ear->SetDopplerFactor(-0.1f, DS3D_DEFERRED), DSERR_INVALIDPARAM);
  // NaN compares false with everything, so a plain test for below the minimum or above the maximum
  // would let it through.
  EXPECT_EQ(ear->SetRolloffFactor(nan, DS3D_DEFERRED), DSERR_INVALIDPARAM);
  // The upper end of the range is itself allowed.
  EXPECT_EQ(ear->SetRolloffFactor(10.0f, DS3D_DEFERRED), DS_OK);
  EXPECT_EQ(ear->SetPosition(0, nan, 0, DS3D_DEFERRED), DSERR_INVALIDPARAM);
  // The last argument must be DS3D_IMMEDIATE or DS3D_DEFERRED, which are 0 and 1.
  EXPECT_EQ(ear->SetPosition(0, 0, 0, 2), DSERR_INVALIDPARAM);
  IDirectSoundBuffer* b = Make(Tone(100, 1, 1));
  IDirectSound3DBuffer* where = Control(b);
  EXPECT_EQ(where->SetPosition(std::numeric_limits<float>::infinity(), 0, 0, DS3D_DEFERRED),
            DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Play(1, 0, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Play(0, 0, 0x100), DSERR_INVALIDPARAM);
}

struct DescCase {
  const char* what;
  DWORD size;
  DWORD flags;
  DWORD bytes;
  WAVEFORMATEX format;
  // When false the description carries a null format pointer, and `format` is not used.
  bool withFormat;
  HRESULT result;
};

// Spoils a copy of a valid format. Lambdas without captures convert to the function pointer it
// takes.
WAVEFORMATEX With(WAVEFORMATEX f, void (*change)(WAVEFORMATEX&)) {
  change(f);
  return f;
}

TEST_F(SoundDeviceTest, BufferDescriptionsAreChecked) {
  // The 32-bit size case uses 20, the size of the structure with 4-byte pointers, and so expects a
  // build where pointers are larger. The half-a-frame case asks for 101 bytes of 2-byte frames.
  const DWORD game = DSBCAPS_STATIC | DSBCAPS_CTRL3D | DSBCAPS_GETCURRENTPOSITION2;
  const DescCase cases[] = {
      {"the game's sound", sizeof(DSBUFFERDESC), game, 52764, Pcm(), true, DS_OK},
      {"16-bit mono", sizeof(DSBUFFERDESC), game, 1000, Pcm(1, 16, 44100), true, DS_OK},
      {"the 32-bit size", 20, game, 52764, Pcm(), true, DSERR_INVALIDPARAM},
      {"size 0", 0, game, 52764, Pcm(), true, DSERR_INVALIDPARAM},
      {"unknown flag", sizeof(DSBUFFERDESC), game | 0x80, 100, Pcm(), true, DSERR_INVALIDPARAM},
      {"no format", sizeof(DSBUFFERDESC), game, 100, Pcm(), false, DSERR_INVALIDPARAM},
      {"no bytes", sizeof(DSBUFFERDESC), game, 0, Pcm(), true, DSERR_INVALIDPARAM},
      {"half a frame", sizeof(DSBUFFERDESC), game, 101, Pcm(), true, DSERR_INVALIDPARAM},
      {"too big", sizeof(DSBUFFERDESC), game, 0x10000000, Pcm(), true, DSERR_INVALIDPARAM},
      {"not PCM", sizeof(DSBUFFERDESC), game, 100,
       With(Pcm(), [](WAVEFORMATEX& f) { f.wFormatTag = 2; }), true, DSERR_BADFORMAT},
      {"three channels", sizeof(DSBUFFERDESC), game, 99,
       With(Pcm(),
            [](WAVEFORMATEX& f) {
              // The byte rate stays at 44100 and no longer fits three channels. DSERR_BADFORMAT is
              // still expected, so the channel count has to be judged before the rate.
              f.nChannels = 3;
              f.nBlockAlign = 3;
            }),
       true, DSERR_BADFORMAT},
      {"12 bits", sizeof(DSBUFFERDESC), game, 100,
       With(Pcm(), [](WAVEFORMATEX& f) { f.wBitsPerSample = 12; }), true, DSERR_BADFORMAT},
      {"50 Hz", sizeof(DSBUFFERDESC), game, 100, Pcm(2, 8, 50), true, DSERR_INVALIDPARAM},
      {"200 kHz", sizeof(DSBUFFERDESC), game, 100, Pcm(2, 8, 200000), true, DSERR_INVALIDPARAM},
      {"wrong block alignment", sizeof(DSBUFFERDESC), game, 100,
       With(Pcm(), [](WAVEFORMATEX& f) { f.nBlockAlign = 4; }), true, DSERR_INVALIDPARAM},
      {"wrong bytes per second", sizeof(DSBUFFERDESC), game, 100,
       With(Pcm(), [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 22050; }), true, DSERR_INVALIDPARAM},
      {"primary with bytes", sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 100, Pcm(), false,
       DSERR_INVALIDPARAM},
  };
  for (const DescCase& c : cases) {
    SCOPED_TRACE(c.what);
    DSBUFFERDESC desc = {};
    desc.dwSize = c.size;
    desc.dwFlags = c.flags;
    desc.dwBufferBytes = c.bytes;
    desc.lpwfxFormat = c.withFormat ? &c.format : nullptr;
    // Starts out non-null so that a refusal can be seen to set it to null.
    IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &b, nullptr), c.result);
    if (SUCCEEDED(c.result)) {
      ASSERT_NE(b, nullptr);
      b->Release();
    } else {
      EXPECT_EQ(b, nullptr);
    }
  }
}

// Does without the fixture, whose SetUp has already set the cooperative level.
TEST(SoundDeviceSetup, CooperativeLevelComesFirst) {
  platform::UseLoopbackSoundDeviceForTest(true, kRate);
  IDirectSound* device = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
  DSBUFFERDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
  IDirectSoundBuffer* primary = nullptr;
  EXPECT_EQ(device->CreateSoundBuffer(&desc, &primary, nullptr), DSERR_PRIOLEVELNEEDED);
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DSERR_INVALIDPARAM);
  EXPECT_EQ(device->SetCooperativeLevel(kWindow, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(device->SetCooperativeLevel(kWindow, DSSCL_NORMAL), DS_OK);
  EXPECT_EQ(device->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
  primary->Release();
  // No references left, so neither the refused calls nor the released primary buffer kept one.
  EXPECT_EQ(device->Release(), 0u);
  // Only the default device exists.
  const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(DirectSoundCreate(&other, &device, nullptr), DSERR_NODRIVER);
  // The pointer still held the released device before this call, so the failed creation must have
  // cleared it.
  EXPECT_EQ(device, nullptr);
  platform::UseLoopbackSoundDeviceForTest(false);
}

TEST(SoundDeviceSetup, TitleMusicAndTheSoundDeviceShareOneAudioDevice) {
  platform::UseLoopbackSoundDeviceForTest(true, kRate);
  // Drops modules registered earlier, so the handle below belongs to a known state.
  platform::ResetResourceModules();
  HMODULE program = platform::RegisterResourceModule(&kQuarboResources);
  ASSERT_EQ(PlaySoundA("OPENIN", program, SND_RESOURCE | SND_ASYNC | SND_LOOP), TRUE);
  IDirectSound* device = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
  device->Release();  // the music's user keeps the audio device open
  std::vector<float> out(2 * kRate);
  ASSERT_TRUE(platform::RenderSoundForTest(out.data(), kRate));
  double energy = 0;
  for (float v : out) energy += double(v) * v;
  // Mean square over both channels for one second; silence would give 0.
  EXPECT_GT(energy / double(out.size()), 0.001);
  EXPECT_EQ(PlaySoundA("NOSUCH", program, SND_RESOURCE | SND_ASYNC), FALSE);
  EXPECT_EQ(PlaySoundA("OPENIN", program, SND_RESOURCE | SND_LOOP), FALSE);  // loop needs async
  // A null name stops the music, which was the last user of the audio device.
  EXPECT_EQ(PlaySoundA(nullptr, nullptr, 0), TRUE);
  EXPECT_FALSE(platform::RenderSoundForTest(out.data(), 16));  // closed with its last user
  platform::UseLoopbackSoundDeviceForTest(false);
  platform::ResetResourceModules();
}

}  // namespace

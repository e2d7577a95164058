// The sound device with its listener and the four game sounds, started when a game
// starts and again after Alt+Enter.
#include <cstdio>

#include "core/resource_ids.h"
#include "core/shell.h"
#include "platform/win/dialog.h"
#include "sound/sound.h"

IDirectSound* soundDevice = nullptr;
IDirectSoundBuffer* primaryBuffer = nullptr;
IDirectSound3DListener* listener = nullptr;
SoundObject* soundTable[kSoundCount] = {nullptr, nullptr, nullptr, nullptr};
bool soundAvailable = false;

namespace {

// The WAVE resource of each SoundId.
const char* const kSoundNames[kSoundCount] = {"QBSHIP", "FIRE", "CRASH", "BOUNCE"};

// The listener sits one unit in front of the playfield's centre.
constexpr D3DVALUE kListenerZ = -1.0f;
// 9.9 in single precision (0x411E6666), not 10.
constexpr D3DVALUE kDopplerFactor = 9.9f;
constexpr D3DVALUE kRolloffFactor = 0.25f;

// Emptying the pointer makes a second call harmless and lets later null tests, such as the one on
// the listener, work.
template <typename T>
void ReleaseAndEmpty(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace

// Also the clean-up for a start that stopped halfway: pointers not yet filled are null and are
// skipped. It returns false so that InitSound can return its result directly.
bool ReportSoundInitFailure(int step) {
  ReleaseAndEmpty(listener);
  ReleaseAndEmpty(primaryBuffer);
  ReleaseAndEmpty(soundDevice);
  char text[64];
  std::snprintf(text, sizeof text, "Error : Init Step %d", step);
  MessageBoxA(GameWindow, text, "DirectSound Initialize", MB_OK);
  return false;
}

// Steps 0 to 7 each depend on the ones before and report their own number. The globals are
// overwritten without a release, so running sound has to be shut down before another call.
bool InitSound() {
  if (FAILED(DirectSoundCreate(nullptr, &soundDevice, nullptr))) return ReportSoundInitFailure(0);
  if (FAILED(soundDevice->SetCooperativeLevel(GameWindow, DSSCL_NORMAL)))
    return ReportSoundInitFailure(1);

  DSBUFFERDESC primary = {};
  primary.dwSize = sizeof primary;
  primary.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
  primary.dwBufferBytes = 0;
  primary.lpwfxFormat = nullptr;  // the primary buffer's format is never set
  if (FAILED(soundDevice->CreateSoundBuffer(&primary, &primaryBuffer, nullptr)))
    return ReportSoundInitFailure(2);
  if (FAILED(primaryBuffer->QueryInterface(IID_IDirectSound3DListener,
                                           reinterpret_cast<void**>(&listener))))
    return ReportSoundInitFailure(3);
  // Deferred settings are only stored; position, Doppler and rolloff take effect together at the
  // commit in step 7.
  if (FAILED(listener->SetPosition(0.0f, 0.0f, kListenerZ, DS3D_DEFERRED)))
    return ReportSoundInitFailure(4);
  if (FAILED(listener->SetDopplerFactor(kDopplerFactor, DS3D_DEFERRED)))
    return ReportSoundInitFailure(5);
  if (FAILED(listener->SetRolloffFactor(kRolloffFactor, DS3D_DEFERRED)))
    return ReportSoundInitFailure(6);
  if (FAILED(listener->CommitDeferredSettings())) return ReportSoundInitFailure(7);

  // Loading needs soundDevice, so it comes after the device steps.
  for (int id = 0; id < kSoundCount; ++id) {
    soundTable[id] = LoadSound(kSoundNames[id]);
    if (soundTable[id]) continue;
    // The failed entry is already null, so only earlier ones are undone: if id 2 fails, 1 and then
    // 0 are destroyed.
    for (int loaded = id - 1; loaded >= 0; --loaded) {
      DestroySound(soundTable[loaded]);
      soundTable[loaded] = nullptr;
    }
    ShowError(IDS_WAVE_LOAD_FAILED);
    soundAvailable = false;
    ReleaseAndEmpty(primaryBuffer);
    ReleaseAndEmpty(listener);
    ReleaseAndEmpty(soundDevice);
    return false;
  }
  // Set last, because CreatePlayerSounds takes this flag as proof that the whole table can be
  // duplicated.
  soundAvailable = true;
  return true;
}

// ReleasePlayerSounds does nothing once soundAvailable is false, so the players' copies must be
// released before this call.
void ShutdownSound() {
  // A failed InitSound has already released what it made, so there is nothing left to do here.
  if (!soundAvailable) return;
  for (SoundObject*& sound : soundTable) {
    if (sound) DestroySound(sound);
    sound = nullptr;
  }
  ReleaseAndEmpty(primaryBuffer);
  ReleaseAndEmpty(listener);
  ReleaseAndEmpty(soundDevice);
  soundAvailable = false;
}

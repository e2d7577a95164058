// The sound device, its listener, the four game sounds and the title music.
#pragma once

#include "platform/dsound/dsound.h"

// The four game sounds, the index of every table of sounds.
enum SoundId : int { Engine = 0, Shot = 1, Crash = 2, Bounce = 3 };
constexpr int kSoundCount = 4;

// One loaded sound: a static 3-D buffer holding the whole sample, the resource it came
// from (to refill it when it is lost) and the device that made it (to make copies).
struct SoundObject {
  IDirectSoundBuffer* buffer;
  char* name;
  IDirectSound* device;
};

extern IDirectSound* soundDevice;
extern IDirectSoundBuffer* primaryBuffer;
extern IDirectSound3DListener* listener;
extern SoundObject* soundTable[kSoundCount];  // indexed by SoundId
// True only while all four sounds are loaded; the ship sounds do nothing while false.
extern bool soundAvailable;

// True when the device, the listener and all four sounds exist; shows its own box.
bool InitSound();
// Releases the sounds and the device; does nothing unless InitSound succeeded.
void ShutdownSound();
// Loops "OPENIN" through the play-sound service until StopTitleMusic.
void StartTitleMusic();
void StopTitleMusic();

// A playing copy of a sound, sharing its samples, with its own 3-D control. Both outputs
// stay empty on failure.
bool DuplicateSound(SoundObject* sound, IDirectSoundBuffer** copy, IDirectSound3DBuffer** control);
// Refills a lost buffer from its resource.
bool RestoreSound(SoundObject* sound);
// A new sound loaded from WAVE resource `name`, or null.
SoundObject* LoadSound(const char* name);
void DestroySound(SoundObject* sound);
// Finds WAVE resource `name` of the program and parses it; outputs as ParseWave.
bool FindWave(const char* name, const WAVEFORMATEX** format, const BYTE** data, DWORD* size);
// Finds the format record and the samples in the `length` bytes of a RIFF WAVE. Each
// output is optional and points into those bytes; false when a requested one is missing
// or the file is damaged. Nothing outside the bytes is ever read.
bool ParseWave(const void* bytes, DWORD length, const WAVEFORMATEX** format, const BYTE** data,
               DWORD* size);
// Copies `size` bytes of samples into the buffer.
bool FillSoundBuffer(IDirectSoundBuffer* buffer, const BYTE* data, DWORD size);
// Releases the device, shows "Error : Init Step %d" and returns false.
bool ReportSoundInitFailure(int step);

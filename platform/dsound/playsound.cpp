/*
 * Plays one WAVE resource at a time through a single OpenAL source and buffer kept in a shared
 * Player. PlaySoundA takes the player's lock, stops the current sound, finds and checks the new
 * one, and starts it; a synchronous call then polls until its sound ends. The helpers that take a
 * Player expect that lock to be held. Each successful start holds one Acquire of the audio device,
 * which StopLocked gives back.
 */
#include "platform/dsound/playsound.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/dsound/audio_device.h"
#include "platform/dsound/pcm.h"
#include "platform/win/resource.h"

namespace {

struct Player {
  std::mutex lock;
  ALuint source = 0;
  ALuint buffer = 0;
  unsigned generation = 0;  // counts the sounds started, so a waiting call sees its own end
};

// Never destroyed: the sound is stopped from a destructor at exit.
Player& State() {
  static Player* player = new Player;
  return *player;
}

bool IsPlaying(const Player& p) {
  if (!p.source) return false;
  ALint state = AL_STOPPED;
  alGetSourcei(p.source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

// Does nothing without a source, so it may be called at any time under the lock. A sound that has
// run out keeps its source and its hold on the device until this runs.
void StopLocked(Player& p) {
  if (!p.source) return;
  alSourceStop(p.source);
  // OpenAL refuses to delete a buffer that is still attached to a source, so it is detached first.
  alSourcei(p.source, AL_BUFFER, 0);
  alDeleteSources(1, &p.source);
  alDeleteBuffers(1, &p.buffer);
  p.source = 0;
  p.buffer = 0;
  platform::audio::Release();
}

bool StartLocked(Player& p, const platform::PcmFormat& format, const uint8_t* data, uint32_t size,
                 bool loop) {
  if (!platform::audio::Acquire()) return false;
  // Clears any earlier error, so that the check below reports just these two calls.
  alGetError();
  alGenBuffers(1, &p.buffer);
  alGenSources(1, &p.source);
  if (alGetError() != AL_NO_ERROR) {
    if (p.source) alDeleteSources(1, &p.source);
    if (p.buffer) alDeleteBuffers(1, &p.buffer);
    p.source = p.buffer = 0;
    platform::audio::Release();
    return false;
  }
  alBufferData(p.buffer, platform::AlFormatOf(format.channels, format.bits), data, ALsizei(size),
               format.rate);
  alSourcei(p.source, AL_BUFFER, ALint(p.buffer));
  // Relative to the listener, at its own position and without rolloff: moving the listener does
  // not change this sound.
  alSourcei(p.source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(p.source, AL_POSITION, 0.f, 0.f, 0.f);
  alSourcef(p.source, AL_ROLLOFF_FACTOR, 0.f);
  alSourcei(p.source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
  alSourcei(p.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  alSourcePlay(p.source);
  if (alGetError() != AL_NO_ERROR) {
    StopLocked(p);
    return false;
  }
  ++p.generation;
  return true;
}

// A sound still playing when the program ends is stopped, so that the audio device is
// closed properly (a recording device then finishes its file).
struct StopAtExit {
  ~StopAtExit() { PlaySoundA(nullptr, nullptr, 0); }
} stopAtExit;

}  // namespace

BOOL PlaySoundA(LPCSTR name, HMODULE module, DWORD flags) {
  Player& p = State();
  std::unique_lock<std::mutex> hold(p.lock);
  if (!name) {
    StopLocked(p);
    return TRUE;
  }
  constexpr DWORD known = SND_RESOURCE | SND_ASYNC | SND_NODEFAULT | SND_LOOP | SND_NOSTOP;
  // SND_RESOURCE has two bits set, so the whole mask is compared; one bit alone is refused.
  if ((flags & SND_RESOURCE) != SND_RESOURCE || (flags & ~known)) return FALSE;
  // A synchronous loop would never reach its end.
  if ((flags & SND_LOOP) && !(flags & SND_ASYNC)) return FALSE;
  if ((flags & SND_NOSTOP) && IsPlaying(p)) return FALSE;
  // Runs before the lookup, so a missing or unplayable resource still silences the previous sound.
  StopLocked(p);

  HRSRC res = FindResourceA(module, name, "WAVE");
  if (!res) return FALSE;
  const auto* file = static_cast<const uint8_t*>(LockResource(LoadResource(module, res)));
  const DWORD fileSize = SizeofResource(module, res);
  const WAVEFORMATEX* record = nullptr;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!platform::FindWaveChunks(file, fileSize, &record, &data, &size)) return FALSE;
  platform::PcmFormat format;
  if (FAILED(platform::ReadPcmFormat(record, &format))) return FALSE;
  // Keeps whole frames: 1003 bytes with a blockAlign of 4 become 1000.
  size -= size % uint32_t(format.blockAlign);
  if (size == 0) return FALSE;
  if (!StartLocked(p, format, data, size, flags & SND_LOOP)) return FALSE;

  if (!(flags & SND_ASYNC)) {
    // Played to its end, or until another call replaces or stops it.
    const unsigned mine = p.generation;
    while (p.generation == mine && IsPlaying(p)) {
      // The lock is let go while sleeping, so that another thread can stop or replace the sound.
      hold.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      hold.lock();
    }
    // A changed generation means the player now holds someone else's sound, which must go on
    // playing.
    if (p.generation == mine) StopLocked(p);
  }
  return TRUE;
}

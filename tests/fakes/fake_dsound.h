// A sound device for unit tests: buffers, duplicates, the listener and their 3-D
// settings, a log of every call in order, and results that can be forced per call.
// Objects stay alive after their last Release, so tests can look at them afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/win/types.h"

namespace fake {

class FakeSoundDevice;

class FakeSoundBuffer : public IDirectSoundBuffer, public IDirectSound3DBuffer {
 public:
  FakeSoundBuffer(FakeSoundDevice* device, std::string name)
      : name(std::move(name)), device_(device) {}

  // "primary", "#1", "#2", ... for buffers made in that order, "#1.1" for the first copy
  // of "#1" and so on.
  std::string name;
  bool primary = false;
  DWORD flags = 0;
  WAVEFORMATEX format{};
  std::shared_ptr<std::vector<uint8_t>> samples;  // shared with copies
  FakeSoundBuffer* original = nullptr;            // the buffer a copy was made from
  int copies = 0;
  int refs = 1;

  bool playing = false;
  bool looping = false;
  DWORD position = 0;
  float pos[3] = {0, 0, 0};      // applied 3-D position
  float pending[3] = {0, 0, 0};  // deferred, not yet committed
  bool hasPending = false;
  int plays = 0, stops = 0, restores = 0, rewinds = 0;

  // Forced results.
  int lostPlays = 0;  // this many Play calls answer DSERR_BUFFERLOST
  HRESULT restoreResult = DS_OK;
  HRESULT query3DResult = DS_OK;

  HRESULT QueryInterface(REFIID riid, void** out) override;
  DWORD AddRef() override;
  DWORD Release() override;
  HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2,
               DWORD* bytes2, DWORD flags) override;
  HRESULT Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2) override;
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
  HRESULT Stop() override;
  HRESULT SetCurrentPosition(DWORD position) override;
  HRESULT Restore() override;
  HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;

 private:
  FakeSoundDevice* device_;
};

class FakeListener : public IDirectSound3DListener {
 public:
  explicit FakeListener(FakeSoundDevice* device) : device_(device) {}
  int refs = 0;
  float pos[3] = {0, 0, 0};
  float doppler = 1, rolloff = 1;
  int commits = 0;

  HRESULT QueryInterface(REFIID riid, void** out) override;
  DWORD AddRef() override;
  DWORD Release() override;
  HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
  HRESULT SetDopplerFactor(D3DVALUE factor, DWORD apply) override;
  HRESULT SetRolloffFactor(D3DVALUE factor, DWORD apply) override;
  HRESULT CommitDeferredSettings() override;

 private:
  FakeSoundDevice* device_;
};

class FakeSoundDevice : public IDirectSound {
 public:
  FakeSoundDevice();
  ~FakeSoundDevice() override;

  // Every call in order, e.g. "SetCooperativeLevel 1", "CreateSoundBuffer #2 0x10012 28544",
  // "Release #2", "#1.1 Play 1", "#1.1 SetPosition -10 7.5 0 deferred", "Commit".
  std::vector<std::string> calls;
  int refs = 1;
  HWND window = nullptr;
  DWORD level = 0;
  std::vector<std::unique_ptr<FakeSoundBuffer>> buffers;  // every buffer made, in order
  FakeListener listener{this};

  // Forced results.
  HRESULT cooperativeResult = DS_OK;
  HRESULT primaryResult = DS_OK;
  HRESULT listenerQueryResult = DS_OK;
  HRESULT listenerPositionResult = DS_OK, dopplerResult = DS_OK, rolloffResult = DS_OK;
  HRESULT commitResult = DS_OK;
  int failSecondary = 0;  // the n-th secondary CreateSoundBuffer (from 1) fails
  int failDuplicate = 0;  // the n-th DuplicateSoundBuffer (from 1) fails
  int failCopy3D = 0;     // the n-th copy made answers its 3-D query with a failure
  HRESULT lockResult = DS_OK;
  DWORD lockSplit = 0;  // when set, Lock hands out two regions, the first this long

  FakeSoundBuffer* find(const std::string& name) const;
  FakeSoundBuffer* primary() const { return find("primary"); }
  // The names of the buffers released so far, in order.
  std::vector<std::string> released() const;
  // Live references left on everything the device made, the device itself included.
  int liveReferences() const;
  void log(const std::string& line) { calls.push_back(line); }

  HRESULT QueryInterface(REFIID riid, void** out) override;
  DWORD AddRef() override;
  DWORD Release() override;
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                            IUnknown* outer) override;
  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) override;
  HRESULT SetCooperativeLevel(HWND window, DWORD level) override;

 private:
  int secondaries_ = 0;
  int duplicates_ = 0;
};

// Installs a DirectSoundCreate that hands out `device` (or fails with `createResult`);
// the destructor restores the real one.
class ScopedFakeDirectSound {
 public:
  explicit ScopedFakeDirectSound(FakeSoundDevice* device, HRESULT createResult = DS_OK);
  ~ScopedFakeDirectSound();
  HRESULT createResult;
  int createCalls = 0;
};

// A position as the log writes it: "-10 7.5 0".
std::string FormatPosition(float x, float y, float z);

// The format, sample bytes and size of one of the program's own WAVE resources, parsed
// straight from the program's resource table; false when there is no such sound.
bool ProgramWave(const char* name, const WAVEFORMATEX** format, const BYTE** data, DWORD* size);
// The sample bytes of one of the program's own WAVE resources.
std::vector<uint8_t> ProgramWaveSamples(const char* name);
// The "fmt " chunk body of one of them (18 bytes).
std::vector<uint8_t> ProgramWaveFormat(const char* name);

// Everything the sound code needs around it in a test: headless windows with a game
// window, the program's resources as its module, and this fake device in place of the
// real one. On destruction the sound is shut down and every sound global is emptied.
class SoundTestWorld {
 public:
  SoundTestWorld();
  ~SoundTestWorld();
  FakeSoundDevice device;
  ScopedFakeDirectSound scope{&device};
};

}  // namespace fake

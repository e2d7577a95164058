// The sound device over OpenAL Soft. Each secondary buffer is one OpenAL source; the
// sample memory it shares with its duplicates is one OpenAL buffer, made again from the
// bytes the game wrote whenever it unlocks them. OpenAL positions only mono sound, so a
// stereo 3-D buffer is given to OpenAL as the average of its two channels; the game's
// bytes themselves stay as they were written.
//
// Coordinates: the game's are left-handed (z into the screen), OpenAL's right-handed (z
// out of the screen), with the same x and y. Every position is handed over with z
// negated, so that with both listeners in their default orientation left stays left.
#include "platform/dsound/dsound.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "platform/dsound/audio_device.h"
#include "platform/dsound/pcm.h"
#include "platform/refcount.h"

namespace {

platform::DirectSoundCreateFn g_createOverride = nullptr;
// Secondary buffers of every real device that hold an OpenAL source now.
int g_liveBuffers = 0;

class SecondaryBuffer;
class PrimaryBuffer;

// Keeps NaN and infinities out of the stored positions and so out of OpenAL.
bool Finite3(D3DVALUE x, D3DVALUE y, D3DVALUE z) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// The state of one device that its buffers share: the listener and every live buffer.
// The OpenAL device stays open for as long as any of them holds this.
struct DeviceCore {
  // Needs a current context, so it is built only after a successful Acquire. That context may
  // already have served another user, which is why listener, Doppler factor and distance model are
  // all set here instead of being left at their defaults.
  DeviceCore() {
    // Either pointer may be null when OpenAL lacks the extension; Commit tests them before
    // calling.
    defer = reinterpret_cast<LPALDEFERUPDATESSOFT>(alGetProcAddress("alDeferUpdatesSOFT"));
    process = reinterpret_cast<LPALPROCESSUPDATESSOFT>(alGetProcAddress("alProcessUpdatesSOFT"));
    // A new device starts with the listener of the real world at the origin.
    alListener3f(AL_POSITION, 0.f, 0.f, 0.f);
    // The first three values are the direction faced, the last three the up direction. Facing -z
    // in OpenAL is facing +z in the game's coordinates.
    const ALfloat orientation[6] = {0.f, 0.f, -1.f, 0.f, 1.f, 0.f};
    alListenerfv(AL_ORIENTATION, orientation);
    alDopplerFactor(1.f);
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  }
  // Gives back the one use that DirectSoundCreate acquired for this core.
  ~DeviceCore() { platform::audio::Release(); }

  void ApplyRolloff();
  void Commit();

  bool cooperative = false;
  // Not owned: the primary buffer holds the core, and clears this pointer in its destructor. An
  // owning pointer here would form a cycle that never ends.
  PrimaryBuffer* primary = nullptr;
  // Not owned either; a buffer enters in Start and takes itself out in its destructor.
  std::vector<SecondaryBuffer*> buffers;
  float rolloff = 1.f;
  bool pendingPosition = false, pendingDoppler = false, pendingRolloff = false;
  float position[3] = {0.f, 0.f, 0.f};
  // The rolloff in force is kept apart from the waiting one, because a buffer created between a
  // deferred change and its commit must start with the value that still applies.
  float doppler = 1.f, nextRolloff = 1.f;
  LPALDEFERUPDATESSOFT defer = nullptr;
  LPALPROCESSUPDATESSOFT process = nullptr;
};

// Sample memory shared by a buffer and its duplicates.
struct Sample {
  ~Sample() {
    if (alBuffer) alDeleteBuffers(1, &alBuffer);
  }
  platform::PcmFormat format;
  bool spatial = false;        // 3-D: OpenAL gets the mono mix
  std::vector<uint8_t> bytes;  // as the game wrote them
  ALuint alBuffer = 0;
  bool lost = false;
  // Buffers playing this memory, not owned. Upload walks the list to move each of them to the new
  // OpenAL buffer.
  std::vector<SecondaryBuffer*> users;
};

HRESULT Upload(Sample* sample);

class SecondaryBuffer final
    : public platform::RefCounted<IDirectSoundBuffer, IDirectSound3DBuffer> {
 public:
  SecondaryBuffer(std::shared_ptr<DeviceCore> core, std::shared_ptr<Sample> sample, bool ctrl3d)
      : core_(std::move(core)), sample_(std::move(sample)), ctrl3d_(ctrl3d) {}

  // Makes the OpenAL source and joins the device and the sample; false when OpenAL has
  // no source left.
  bool Start(const float* initialPosition) {
    // Clears an error left by an earlier call, so that the check below speaks for alGenSources
    // alone.
    alGetError();
    alGenSources(1, &source_);
    if (alGetError() != AL_NO_ERROR) {
      // With source_ at 0 the destructor skips the OpenAL cleanup and the live count, so the
      // caller can simply release a buffer that failed to start.
      source_ = 0;
      return false;
    }
    if (ctrl3d_) {
      alSourcei(source_, AL_SOURCE_RELATIVE, AL_FALSE);
      alSourcef(source_, AL_REFERENCE_DISTANCE, DS3D_DEFAULTMINDISTANCE);
      alSourcef(source_, AL_MAX_DISTANCE, DS3D_DEFAULTMAXDISTANCE);
      // With the minimum distance of 1, the gain at distance d is 1 / (1 + rolloff * (d - 1)): at
      // distance 4 it is 1/4 for rolloff 1 and 1/7 for rolloff 2.
      alSourcef(source_, AL_ROLLOFF_FACTOR, core_->rolloff);
      for (int i = 0; i < 3; ++i) position_[i] = initialPosition ? initialPosition[i] : 0.f;
      ApplyPosition();
    } else {
      // A plain buffer plays at the listener, its channels straight to the speakers.
      alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
      alSource3f(source_, AL_POSITION, 0.f, 0.f, 0.f);
      alSourcef(source_, AL_ROLLOFF_FACTOR, 0.f);
      alSourcei(source_, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    // The sample must have been uploaded before this, since alBuffer is attached as it stands.
    // Later uploads reach the source through the users list joined below.
    alSourcei(source_, AL_BUFFER, ALint(sample_->alBuffer));
    core_->buffers.push_back(this);
    sample_->users.push_back(this);
    ++g_liveBuffers;
    return true;
  }

  // The 3-D interface is given out only for a buffer made with DSBCAPS_CTRL3D. The casts matter,
  // since the two interfaces are separate bases with their own addresses inside the object.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IDirectSoundBuffer) {
      *out = static_cast<IDirectSoundBuffer*>(this);
    } else if (riid == IID_IDirectSound3DBuffer && ctrl3d_) {
      *out = static_cast<IDirectSound3DBuffer*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // Hands out pointers straight into the shared bytes, so writing through them changes what
  // duplicates will play too. Nothing is heard until Unlock uploads the bytes.
  HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2,
               DWORD* bytes2, DWORD flags) override {
    if (!region1 || !bytes1) return DSERR_INVALIDPARAM;
    if (flags & ~(DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER)) return DSERR_INVALIDPARAM;
    if (sample_->lost) return DSERR_BUFFERLOST;
    const DWORD size = DWORD(sample_->bytes.size());
    // The play position stands in for the write cursor and replaces the caller's offset. Frames
    // become bytes here: frame 100 of 16-bit stereo is byte 400.
    if (flags & DSBLOCK_FROMWRITECURSOR) offset = PlayFrame() * DWORD(sample_->format.blockAlign);
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
    // Offset and length are checked one by one and never added, so large values cannot wrap around
    // and pass.
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    // In a buffer of 1000 bytes, 300 bytes from offset 900 give 100 bytes up to the end and 200
    // from the start.
    const DWORD first = std::min(bytes, size - offset);
    const DWORD second = bytes - first;
    // A range that wraps needs somewhere to put its second part; one that does not may pass null
    // for both.
    if (second != 0 && (!region2 || !bytes2)) return DSERR_INVALIDPARAM;
    *region1 = sample_->bytes.data() + offset;
    *bytes1 = first;
    if (region2) *region2 = second ? sample_->bytes.data() : nullptr;
    if (bytes2) *bytes2 = second;
    return DS_OK;
  }

  // The regions are only checked for lying inside the sample memory. The upload then takes the
  // whole buffer, however little was written.
  HRESULT Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2) override {
    if (!Inside(region1, bytes1) || (region2 && !Inside(region2, bytes2)) ||
        (!region2 && bytes2 != 0))
      return DSERR_INVALIDPARAM;
    return Upload(sample_.get());
  }

  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override {
    if (reserved != 0 || priority != 0 || (flags & ~DSBPLAY_LOOPING)) return DSERR_INVALIDPARAM;
    if (sample_->lost) return DSERR_BUFFERLOST;
    alGetError();
    // Set even while playing, so a second Play can switch looping on or off without restarting the
    // sound.
    alSourcei(source_, AL_LOOPING, (flags & DSBPLAY_LOOPING) ? AL_TRUE : AL_FALSE);
    if (!Playing()) {
      // A stored offset is where OpenAL starts the next play.
      alSourcei(source_, AL_SAMPLE_OFFSET, resumeFrame_);
      alSourcePlay(source_);
      // The stored position is used up by this start. A sound that then runs to its end will start
      // from frame 0 next time.
      resumeFrame_ = 0;
    }
    return alGetError() == AL_NO_ERROR ? DS_OK : DSERR_GENERIC;
  }

  HRESULT Stop() override {
    // The frame must be read before the source stops, because OpenAL does not keep the offset of a
    // stopped source. When nothing is playing, a position set earlier is left alone.
    if (Playing()) {
      resumeFrame_ = ALint(PlayFrame());
      alSourceStop(source_);
    }
    return DS_OK;
  }

  HRESULT SetCurrentPosition(DWORD position) override {
    if (position >= sample_->bytes.size()) return DSERR_INVALIDPARAM;
    // Rounds down to a whole frame: byte 10 with 4-byte frames is frame 2.
    const ALint frame = ALint(position / DWORD(sample_->format.blockAlign));
    if (Playing())
      alSourcei(source_, AL_SAMPLE_OFFSET, frame);
    else
      resumeFrame_ = frame;
    return DS_OK;
  }

  // The lost flag lies in the shared sample, so restoring one buffer restores all its duplicates.
  // The upload replaces their old sound with silence; playback does not start again by itself.
  HRESULT Restore() override {
    if (!sample_->lost) return DS_OK;
    sample_->lost = false;
    std::fill(sample_->bytes.begin(), sample_->bytes.end(), platform::SilenceByte(sample_->format));
    return Upload(sample_.get());
  }

  HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override {
    if (!Finite3(x, y, z) || apply > DS3D_DEFERRED) return DSERR_INVALIDPARAM;
    // Deferred values wait in pending_ so that position_ stays what is heard, and what a duplicate
    // made meanwhile starts from.
    float* target = apply == DS3D_DEFERRED ? pending_ : position_;
    target[0] = x;
    target[1] = y;
    target[2] = z;
    // An immediate position also drops one still waiting; otherwise the next commit would move the
    // source back to the older place.
    hasPending_ = apply == DS3D_DEFERRED;
    if (apply == DS3D_IMMEDIATE) ApplyPosition();
    return DS_OK;
  }

  // Called by the device.
  void CommitPosition() {
    if (!hasPending_) return;
    std::copy(pending_, pending_ + 3, position_);
    hasPending_ = false;
    ApplyPosition();
  }
  void SetRolloff(float rolloff) {
    // Plain buffers keep the rolloff of 0 they got in Start, so the listener's factor does not
    // reach them.
    if (ctrl3d_) alSourcef(source_, AL_ROLLOFF_FACTOR, rolloff);
  }
  // The sample's OpenAL buffer was made again: play on from the same place.
  void Attach(ALuint buffer) {
    // State and frame are read first, because stopping the source loses both. The stop itself is
    // needed since OpenAL refuses to change the buffer of a playing source. A stopped buffer keeps
    // its resumeFrame_.
    const bool playing = Playing();
    const ALint frame = playing ? ALint(PlayFrame()) : 0;
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, ALint(buffer));
    if (playing) {
      alSourcei(source_, AL_SAMPLE_OFFSET, frame);
      alSourcePlay(source_);
    }
  }
  void StopForLoss() {
    alSourceStop(source_);
    resumeFrame_ = 0;
  }
  bool Playing() const {
    // Stays in force if the query fails, so such a source counts as not playing.
    ALint state = AL_STOPPED;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
  }
  DeviceCore* core() const { return core_.get(); }
  const std::shared_ptr<Sample>& sample() const { return sample_; }
  bool ctrl3d() const { return ctrl3d_; }
  const float* position() const { return position_; }

 private:
  ~SecondaryBuffer() override {
    if (source_) {
      alSourceStop(source_);
      // Detaches the sample's OpenAL buffer, which could not be deleted while a source still used
      // it.
      alSourcei(source_, AL_BUFFER, 0);
      alDeleteSources(1, &source_);
      --g_liveBuffers;
    }
    auto& users = sample_->users;
    // Erasing also works when Start failed and the buffer never joined either list: nothing
    // matches and nothing is removed.
    users.erase(std::remove(users.begin(), users.end(), this), users.end());
    auto& all = core_->buffers;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
  }

  // OpenAL's own offset counts only while playing; otherwise the answer is the frame where the
  // next Play will start.
  DWORD PlayFrame() const {
    ALint frame = 0;
    if (Playing())
      alGetSourcei(source_, AL_SAMPLE_OFFSET, &frame);
    else
      frame = resumeFrame_;
    return DWORD(frame < 0 ? 0 : frame);
  }
  bool Inside(void* p, DWORD n) const {
    const uint8_t* begin = sample_->bytes.data();
    const uint8_t* q = static_cast<const uint8_t*>(p);
    if (!q || q < begin || q > begin + sample_->bytes.size()) return false;
    // Compares with the bytes left after q instead of forming q + n, which might point past the
    // memory. A pointer at the very end passes only with a length of 0.
    return n <= size_t(begin + sample_->bytes.size() - q);
  }
  void ApplyPosition() {
    alSource3f(source_, AL_POSITION, position_[0], position_[1], -position_[2]);
  }

  // Members are destroyed after the destructor's body has deleted the source: the sample
  // (and its OpenAL buffer) first, then the device.
  std::shared_ptr<DeviceCore> core_;
  std::shared_ptr<Sample> sample_;
  bool ctrl3d_;
  ALuint source_ = 0;
  ALint resumeFrame_ = 0;  // where the next Play starts while stopped
  float position_[3] = {0.f, 0.f, 0.f};
  float pending_[3] = {0.f, 0.f, 0.f};
  bool hasPending_ = false;
};

// Builds a complete new OpenAL buffer before touching the old one, so after an OpenAL failure the
// users go on playing the earlier contents. For a new sample the users list is empty, and Start
// does the attaching.
HRESULT Upload(Sample* sample) {
  const uint8_t* bytes = sample->bytes.data();
  size_t size = sample->bytes.size();
  int channels = sample->format.channels;
  std::vector<uint8_t> mono;
  if (sample->spatial && channels == 2) {
    // Mixing halves the bytes but not the frames: 4000 bytes of 16-bit stereo are 1000 frames, and
    // so are the 2000 bytes of mono. Play positions therefore mean the same in both.
    mono = platform::MixToMono(bytes, size, sample->format);
    bytes = mono.data();
    size = mono.size();
    channels = 1;
  }
  alGetError();
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  if (alGetError() != AL_NO_ERROR) return DSERR_OUTOFMEMORY;
  alBufferData(buffer, platform::AlFormatOf(channels, sample->format.bits), bytes, ALsizei(size),
               sample->format.rate);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &buffer);
    return DSERR_OUTOFMEMORY;
  }
  // Every user must have moved to the new buffer before the old one is deleted, because OpenAL
  // does not delete a buffer that a source still holds.
  for (SecondaryBuffer* user : sample->users) user->Attach(buffer);
  if (sample->alBuffer) alDeleteBuffers(1, &sample->alBuffer);
  sample->alBuffer = buffer;
  return DS_OK;
}

void DeviceCore::ApplyRolloff() {
  for (SecondaryBuffer* b : buffers) b->SetRolloff(rolloff);
}

// Applies the waiting listener settings and then each buffer's waiting position. Immediate
// listener calls come through here as well, so they also bring settings deferred earlier into
// force.
void DeviceCore::Commit() {
  // OpenAL applies everything between these two calls in one mixing step.
  if (defer) defer();
  if (pendingPosition) alListener3f(AL_POSITION, position[0], position[1], -position[2]);
  if (pendingDoppler) alDopplerFactor(doppler);
  if (pendingRolloff) {
    // Stored before it is spread, since ApplyRolloff reads it, and buffers made later take it from
    // here in Start.
    rolloff = nextRolloff;
    ApplyRolloff();
  }
  pendingPosition = pendingDoppler = pendingRolloff = false;
  for (SecondaryBuffer* b : buffers) b->CommitPosition();
  if (process) process();
}

class PrimaryBuffer final
    : public platform::RefCounted<IDirectSoundBuffer, IDirectSound3DListener> {
 public:
  // CreatePrimary makes one only while the core has none, so this does not overwrite another
  // primary buffer's pointer.
  PrimaryBuffer(std::shared_ptr<DeviceCore> core, bool ctrl3d)
      : core_(std::move(core)), ctrl3d_(ctrl3d) {
    core_->primary = this;
  }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IDirectSoundBuffer) {
      *out = static_cast<IDirectSoundBuffer*>(this);
    } else if (riid == IID_IDirectSound3DListener && ctrl3d_) {
      *out = static_cast<IDirectSound3DListener*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // The mix itself: at the normal cooperative level it can be neither written nor moved.
  HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override {
    return DSERR_PRIOLEVELNEEDED;
  }
  HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT Play(DWORD, DWORD, DWORD) override { return DS_OK; }
  HRESULT Stop() override { return DS_OK; }
  HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT Restore() override { return DS_OK; }

  // The listener has a single slot per setting: a later call replaces a deferred one. The values
  // are kept in the game's coordinates, and Commit negates z.
  HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override {
    if (!Finite3(x, y, z) || apply > DS3D_DEFERRED) return DSERR_INVALIDPARAM;
    core_->position[0] = x;
    core_->position[1] = y;
    core_->position[2] = z;
    core_->pendingPosition = true;
    if (apply == DS3D_IMMEDIATE) core_->Commit();
    return DS_OK;
  }
  HRESULT SetDopplerFactor(D3DVALUE factor, DWORD apply) override {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(factor >= DS3D_MINDOPPLERFACTOR && factor <= DS3D_MAXDOPPLERFACTOR) ||
        apply > DS3D_DEFERRED)
      return DSERR_INVALIDPARAM;
    core_->doppler = factor;
    core_->pendingDoppler = true;
    if (apply == DS3D_IMMEDIATE) core_->Commit();
    return DS_OK;
  }
  HRESULT SetRolloffFactor(D3DVALUE factor, DWORD apply) override {
    if (!(factor >= DS3D_MINROLLOFFFACTOR && factor <= DS3D_MAXROLLOFFFACTOR) ||
        apply > DS3D_DEFERRED)
      return DSERR_INVALIDPARAM;
    core_->nextRolloff = factor;
    core_->pendingRolloff = true;
    if (apply == DS3D_IMMEDIATE) core_->Commit();
    return DS_OK;
  }
  HRESULT CommitDeferredSettings() override {
    core_->Commit();
    return DS_OK;
  }

 private:
  // Lets a later CreateSoundBuffer make a new primary buffer instead of returning this one.
  ~PrimaryBuffer() override { core_->primary = nullptr; }

  std::shared_ptr<DeviceCore> core_;
  bool ctrl3d_;
};

class SoundDevice final : public platform::RefCounted<IDirectSound> {
 public:
  explicit SoundDevice(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}

  HRESULT QueryInterface(REFIID, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The levels from DSSCL_NORMAL to DSSCL_WRITEPRIMARY all have the same effect, which is to
  // unlock CreateSoundBuffer. The window is only tested for null.
  HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
    if (!window || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    core_->cooperative = true;
    return DS_OK;
  }

  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                            IUnknown* outer) override {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (!desc || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
    if (outer) return DSERR_NOAGGREGATION;
    if (!core_->cooperative) return DSERR_PRIOLEVELNEEDED;
    constexpr DWORD known =
        DSBCAPS_PRIMARYBUFFER | DSBCAPS_STATIC | DSBCAPS_CTRL3D | DSBCAPS_GETCURRENTPOSITION2;
    if (desc->dwFlags & ~known) return DSERR_INVALIDPARAM;
    const bool ctrl3d = desc->dwFlags & DSBCAPS_CTRL3D;
    // Allocations below may throw; the caller is given a status code instead of an exception.
    try {
      if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) return CreatePrimary(desc, ctrl3d, out);
      return CreateSecondary(desc, ctrl3d, out);
    } catch (const std::bad_alloc&) {
      return DSERR_OUTOFMEMORY;
    }
  }

  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) override {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (!original) return DSERR_INVALIDPARAM;
    if (dynamic_cast<PrimaryBuffer*>(original)) return DSERR_INVALIDCALL;
    auto* source = dynamic_cast<SecondaryBuffer*>(original);
    // A buffer of another device is refused, since the copy would join this core's list while its
    // original belongs to another.
    if (!source || source->core() != core_.get()) return DSERR_INVALIDPARAM;
    if (source->sample()->lost) return DSERR_BUFFERLOST;
    try {
      auto* copy = new SecondaryBuffer(core_, source->sample(), source->ctrl3d());
      // The copy starts at the position in force, not at one the original still has waiting. Its
      // resume frame is 0, wherever the original is playing.
      if (!copy->Start(source->position())) {
        copy->Release();
        return DSERR_OUTOFMEMORY;
      }
      *out = copy;
      return DS_OK;
    } catch (const std::bad_alloc&) {
      return DSERR_OUTOFMEMORY;
    }
  }

 private:
  ~SoundDevice() override = default;

  HRESULT CreatePrimary(const DSBUFFERDESC* desc, bool ctrl3d, IDirectSoundBuffer** out) {
    if (desc->dwBufferBytes != 0 || desc->lpwfxFormat || (desc->dwFlags & DSBCAPS_STATIC))
      return DSERR_INVALIDPARAM;
    if (core_->primary) {
      // The device has one primary buffer, so a repeated request returns the same object with one
      // more reference, and each caller releases its own.
      core_->primary->AddRef();
      *out = core_->primary;
      return DS_OK;
    }
    *out = new PrimaryBuffer(core_, ctrl3d);
    return DS_OK;
  }

  HRESULT CreateSecondary(const DSBUFFERDESC* desc, bool ctrl3d, IDirectSoundBuffer** out) {
    platform::PcmFormat format;
    const HRESULT formatResult = platform::ReadPcmFormat(desc->lpwfxFormat, &format);
    if (FAILED(formatResult)) return formatResult;
    const DWORD size = desc->dwBufferBytes;
    // The size must be whole frames: with 4-byte frames 1000 bytes pass and 1002 do not.
    if (size < DSBSIZE_MIN || size > DSBSIZE_MAX || size % DWORD(format.blockAlign) != 0)
      return DSERR_INVALIDPARAM;
    auto sample = std::make_shared<Sample>();
    sample->format = format;
    sample->spatial = ctrl3d;
    sample->bytes.assign(size, platform::SilenceByte(format));
    // Uploading the silence comes before the buffer exists, so that Start has an OpenAL buffer to
    // attach. On failure the sample is freed with its last shared pointer.
    const HRESULT uploaded = Upload(sample.get());
    if (FAILED(uploaded)) return uploaded;
    auto* buffer = new SecondaryBuffer(core_, std::move(sample), ctrl3d);
    if (!buffer->Start(nullptr)) {
      // The destructor is private, so the half-made buffer goes through Release, which also lets
      // go of the sample and the core.
      buffer->Release();
      return DSERR_OUTOFMEMORY;
    }
    *out = buffer;
    return DS_OK;
  }

  std::shared_ptr<DeviceCore> core_;
};

}  // namespace

namespace platform {
void SetDirectSoundCreateForTest(DirectSoundCreateFn create) { g_createOverride = create; }

void LoseSoundBufferForTest(IDirectSoundBuffer* buffer) {
  auto* b = dynamic_cast<SecondaryBuffer*>(buffer);
  if (!b) return;
  // The flag is set once in the shared sample, while stopping has to visit each source.
  // StopForLoss also sends each buffer back to frame 0.
  b->sample()->lost = true;
  for (SecondaryBuffer* user : b->sample()->users) user->StopForLoss();
}

bool SoundBufferPlayingForTest(IDirectSoundBuffer* buffer) {
  auto* b = dynamic_cast<SecondaryBuffer*>(buffer);
  return b && b->Playing();
}

int LiveSoundBuffersForTest() { return g_liveBuffers; }
}  // namespace platform

HRESULT DirectSoundCreate(const GUID* device, IDirectSound** out, IUnknown* outer) {
  // Comes before the argument checks, so a test's replacement receives the arguments just as the
  // caller passed them.
  if (g_createOverride) return g_createOverride(device, out, outer);
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  if (device) return DSERR_NODRIVER;  // only the default device is known
  if (!platform::audio::Acquire()) return DSERR_NODRIVER;
  std::shared_ptr<DeviceCore> core;
  try {
    core = std::make_shared<DeviceCore>();  // releases the OpenAL device when it goes
  } catch (const std::bad_alloc&) {
    // No core was made, so no destructor will give the device back. Once a core exists its
    // destructor does that, and a second release here would take away another user's.
    platform::audio::Release();
    return DSERR_OUTOFMEMORY;
  }
  auto* made = new (std::nothrow) SoundDevice(std::move(core));
  // The core's last shared pointer goes on return, and that releases the OpenAL device.
  if (!made) return DSERR_OUTOFMEMORY;
  *out = made;
  return DS_OK;
}

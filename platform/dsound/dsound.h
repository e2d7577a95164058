// The sound device: a primary buffer with a 3-D listener, static secondary buffers (some
// of them duplicates that share their sample memory) and deferred 3-D settings.
// Coordinates are left-handed as on the original system: x right, y up, z into the
// screen. Volume falls with inverse distance from a minimum distance of 1, scaled by the
// listener's rolloff factor, which applies to every buffer.
#pragma once

#include "platform/win/types.h"

typedef float D3DVALUE;

// A PCM format as it lies in a WAVE file's "fmt " chunk (18 bytes, no padding, so it may
// sit at any address). For PCM the sound device reads the first 16 bytes only.
#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
#define WAVE_FORMAT_PCM 1

// dwSize must be sizeof(DSBUFFERDESC).
struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;  // 0 for the primary buffer
  DWORD dwReserved;
  const WAVEFORMATEX* lpwfxFormat;  // null for the primary buffer
};

// Status codes.
#define DS_OK S_OK
#define DSERR_GENERIC E_FAIL
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_NOINTERFACE E_NOINTERFACE
#define DSERR_NOAGGREGATION ((HRESULT)0x80040110)
#define DSERR_ALLOCATED ((HRESULT)0x8878000A)
#define DSERR_CONTROLUNAVAIL ((HRESULT)0x8878001E)
#define DSERR_INVALIDCALL ((HRESULT)0x88780032)
#define DSERR_PRIOLEVELNEEDED ((HRESULT)0x88780046)
#define DSERR_BADFORMAT ((HRESULT)0x88780064)
#define DSERR_NODRIVER ((HRESULT)0x88780078)
#define DSERR_BUFFERLOST ((HRESULT)0x88780096)

// Cooperative levels.
#define DSSCL_NORMAL 1u
#define DSSCL_PRIORITY 2u
#define DSSCL_EXCLUSIVE 3u
#define DSSCL_WRITEPRIMARY 4u

// Buffer capabilities.
#define DSBCAPS_PRIMARYBUFFER 0x00000001u
#define DSBCAPS_STATIC 0x00000002u
#define DSBCAPS_CTRL3D 0x00000010u
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000u

#define DSBSIZE_MIN 4u
#define DSBSIZE_MAX 0x0FFFFFFFu
#define DSBFREQUENCY_MIN 100u
#define DSBFREQUENCY_MAX 100000u

// Lock and play flags.
#define DSBLOCK_FROMWRITECURSOR 0x00000001u
#define DSBLOCK_ENTIREBUFFER 0x00000002u
#define DSBPLAY_LOOPING 0x00000001u

// 3-D settings: applied at once, or kept until CommitDeferredSettings.
#define DS3D_IMMEDIATE 0x00000000u
#define DS3D_DEFERRED 0x00000001u
#define DS3D_MINDOPPLERFACTOR 0.0f
#define DS3D_MAXDOPPLERFACTOR 10.0f
#define DS3D_MINROLLOFFFACTOR 0.0f
#define DS3D_MAXROLLOFFFACTOR 10.0f
#define DS3D_DEFAULTMINDISTANCE 1.0f
#define DS3D_DEFAULTMAXDISTANCE 1000000000.0f

// {279AFA84-4981-11CE-A521-0020AF0BE560}
inline constexpr GUID IID_IDirectSound3DListener = {
    0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
// {279AFA85-4981-11CE-A521-0020AF0BE560}
inline constexpr GUID IID_IDirectSoundBuffer = {
    0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
// {279AFA86-4981-11CE-A521-0020AF0BE560}
inline constexpr GUID IID_IDirectSound3DBuffer = {
    0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

// A buffer of sound. Asked for IID_IDirectSound3DBuffer (a secondary buffer made with
// DSBCAPS_CTRL3D) or IID_IDirectSound3DListener (the primary buffer with DSBCAPS_CTRL3D).
class IDirectSoundBuffer : public IUnknown {
 public:
  // Makes bytes [offset, offset + bytes) writable: the part up to the buffer's end in the
  // first region, the rest from the buffer's start in the second (null, 0 when none).
  // DSERR_BUFFERLOST while the sample memory is lost.
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2,
                       DWORD* bytes2, DWORD flags) = 0;
  // Hands the written regions back; from now on they are what plays.
  virtual HRESULT Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2) = 0;
  // Starts playing from the current position (a playing buffer plays on); flags 0 plays
  // to the end once, DSBPLAY_LOOPING repeats. DSERR_BUFFERLOST while lost.
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  // Stops; the position stays where it was.
  virtual HRESULT Stop() = 0;
  // Moves the play position to a byte offset inside the buffer.
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  // Gives lost sample memory back (its contents are silence until written again).
  virtual HRESULT Restore() = 0;
};

// The listener, at the primary buffer. Its rolloff factor scales every buffer's rolloff.
class IDirectSound3DListener : public IUnknown {
 public:
  virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
  // 0..10; 1 is the real world. Without velocities it changes nothing that is heard.
  virtual HRESULT SetDopplerFactor(D3DVALUE factor, DWORD apply) = 0;
  // 0..10; 1 is the real world.
  virtual HRESULT SetRolloffFactor(D3DVALUE factor, DWORD apply) = 0;
  // Applies every deferred setting of the listener and of all buffers, together.
  virtual HRESULT CommitDeferredSettings() = 0;
};

// The 3-D position of one secondary buffer.
class IDirectSound3DBuffer : public IUnknown {
 public:
  virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
};

// The sound device.
class IDirectSound : public IUnknown {
 public:
  // The primary buffer (one per device), or a static secondary buffer from dwBufferBytes
  // and a PCM format (1 or 2 channels, 8 or 16 bits, 100..100000 samples per second).
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                                    IUnknown* outer) = 0;
  // A new buffer sharing the original's sample memory, with its own play position and
  // 3-D position (first the original's), stopped at position 0.
  virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) = 0;
  // Must come first; DSSCL_NORMAL is all this device needs.
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
};

// Opens the default sound device (device must be null). With no audio output the device
// works silently (said once on stderr); DSERR_NODRIVER when not even that can be opened.
HRESULT DirectSoundCreate(const GUID* device, IDirectSound** out, IUnknown* outer);

namespace platform {
// Tests replace the sound device: DirectSoundCreate then calls `create` instead. A null
// function restores the real one.
typedef HRESULT (*DirectSoundCreateFn)(const GUID* device, IDirectSound** out, IUnknown* outer);
void SetDirectSoundCreateForTest(DirectSoundCreateFn create);
// Tests: the sample memory of `buffer` (and of every buffer sharing it) is lost, as when
// the system takes the sound hardware away. Everything sharing it stops; Play and Lock
// fail with DSERR_BUFFERLOST until Restore.
void LoseSoundBufferForTest(IDirectSoundBuffer* buffer);
// Tests: whether a buffer of the real device is playing now.
bool SoundBufferPlayingForTest(IDirectSoundBuffer* buffer);
// Tests: how many secondary buffers of the real devices exist now, copies included.
int LiveSoundBuffersForTest();
}  // namespace platform

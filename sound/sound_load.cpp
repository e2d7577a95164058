// Loading the game sounds from the program's WAVE resources into static 3-D buffers,
// making per-player copies of them and refilling them when they are lost.
#include <cstring>
#include <new>

#include "core/shell.h"
#include "platform/win/resource.h"
#include "sound/sound.h"

namespace {

constexpr DWORD kSoundBufferFlags =
    DSBCAPS_STATIC | DSBCAPS_CTRL3D | DSBCAPS_GETCURRENTPOSITION2;  // 0x10012

// Frees only the memory; a buffer the sound holds must be released first. A null name is fine for
// delete[].
void FreeSound(SoundObject* sound) {
  delete[] sound->name;
  delete sound;
}

}  // namespace

// The outputs are cleared before the lookup, so a missing resource leaves them empty too. On
// success they point into the program's own resource data, which the caller must not free.
bool FindWave(const char* name, const WAVEFORMATEX** format, const BYTE** data, DWORD* size) {
  if (format) *format = nullptr;
  if (data) *data = nullptr;
  if (size) *size = 0;
  HRSRC res = FindResourceA(ModuleInstance, name, "WAVE");
  if (!res) return false;
  HGLOBAL loaded = LoadResource(ModuleInstance, res);
  if (!loaded) return false;
  const void* bytes = LockResource(loaded);
  if (!bytes) return false;
  return ParseWave(bytes, SizeofResource(ModuleInstance, res), format, data, size);
}

// Writes from offset 0 and fails on empty input, so a WAVE without samples never becomes a loaded
// sound.
bool FillSoundBuffer(IDirectSoundBuffer* buffer, const BYTE* data, DWORD size) {
  if (!buffer || !data || size == 0) return false;
  void* region1 = nullptr;
  void* region2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  // A lock may come back in two pieces when it wraps round the buffer's end; the second continues
  // the data where the first stopped.
  if (FAILED(buffer->Lock(0, size, &region1, &bytes1, &region2, &bytes2, 0))) return false;
  // The device never hands out more than was asked for; the copies stay inside the data
  // even if one did.
  if (bytes1 > size) bytes1 = size;
  // bytes1 is at most size by now, so the subtraction cannot wrap: with size 100 and bytes1 60, at
  // most 40 remain.
  if (bytes2 > size - bytes1) bytes2 = size - bytes1;
  if (region1) std::memcpy(region1, data, bytes1);
  if (region2 && bytes2 != 0) std::memcpy(region2, data + bytes1, bytes2);
  buffer->Unlock(region1, bytes1, region2, bytes2);
  return true;
}

// The caller owns the result and gives it back through DestroySound. Each failure path frees what
// was made up to that point.
SoundObject* LoadSound(const char* name) {
  if (!name || !soundDevice) return nullptr;
  SoundObject* sound = new (std::nothrow) SoundObject{nullptr, nullptr, nullptr};
  if (!sound) return nullptr;
  const size_t length = std::strlen(name);
  sound->name = new (std::nothrow) char[length + 1];
  if (!sound->name) {
    FreeSound(sound);
    return nullptr;
  }
  // The sound keeps its own copy of the name, terminator included, because RestoreSound looks the
  // resource up again later.
  std::memcpy(sound->name, name, length + 1);

  const WAVEFORMATEX* format = nullptr;
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (!FindWave(name, &format, &data, &size)) {
    FreeSound(sound);
    return nullptr;
  }
  DSBUFFERDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = kSoundBufferFlags;
  desc.dwBufferBytes = size;
  desc.lpwfxFormat = format;  // the resource's own "fmt " chunk, unchanged
  if (FAILED(soundDevice->CreateSoundBuffer(&desc, &sound->buffer, nullptr))) {
    FreeSound(sound);
    return nullptr;
  }
  if (!FillSoundBuffer(sound->buffer, data, size)) {
    // FreeSound does not touch the buffer, so it is released here first.
    sound->buffer->Release();
    FreeSound(sound);
    return nullptr;
  }
  // A borrowed pointer without a reference of its own: the device has to outlive the sound's use
  // in DuplicateSound.
  sound->device = soundDevice;
  return sound;
}

void DestroySound(SoundObject* sound) {
  if (!sound) return;
  if (sound->buffer) sound->buffer->Release();
  FreeSound(sound);
}

// On success the caller holds two references, the copy and its 3-D control, and must release both.
bool DuplicateSound(SoundObject* sound, IDirectSoundBuffer** copy, IDirectSound3DBuffer** control) {
  *copy = nullptr;
  *control = nullptr;
  if (!sound || !sound->device || !sound->buffer) return false;
  if (FAILED(sound->device->DuplicateSoundBuffer(sound->buffer, copy))) {
    *copy = nullptr;
    return false;
  }
  // Without its control the copy could not be placed, so it is given up as well and both outputs
  // end up null.
  if (FAILED(
          (*copy)->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(control)))) {
    (*copy)->Release();
    *copy = nullptr;
    *control = nullptr;
    return false;
  }
  return true;
}

// Restore brings back the buffer's memory but not its contents, so the samples are written again.
// The format is not asked for, since the buffer keeps the one it was created with.
bool RestoreSound(SoundObject* sound) {
  if (!sound || !sound->buffer) return false;
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (!FindWave(sound->name, nullptr, &data, &size)) return false;
  if (FAILED(sound->buffer->Restore())) return false;
  return FillSoundBuffer(sound->buffer, data, size);
}

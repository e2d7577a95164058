/*
 * Imitates a sound device, its buffers and its 3D listener in memory for tests of the sound code.
 * The creation hook hands out the test's device, which creates and owns the buffers; they and the
 * listener report to the device's log and take several of their forced results from it. Releasing
 * lowers a count but destroys nothing, so a test can still look up a buffer by name and add up the
 * references left. The last part reads the program's wave resources and sets up the module, window
 * and sound globals that a test runs in.
 */
#include "tests/fakes/fake_dsound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/shell.h"
#include "platform/win/resource.h"
#include "platform/win/testing.h"
#include "platform/win/window.h"
#include "sound/sound.h"

namespace fake {
namespace {

// Both are set for the lifetime of a ScopedFakeDirectSound. CreateFake uses them without a null
// check, so it must only be called while a scope exists.
FakeSoundDevice* g_device = nullptr;
ScopedFakeDirectSound* g_scope = nullptr;

HRESULT CreateFake(const GUID* device, IDirectSound** out, IUnknown*) {
  ++g_scope->createCalls;
  g_device->log(device ? "DirectSoundCreate device" : "DirectSoundCreate");
  *out = nullptr;
  if (FAILED(g_scope->createResult)) return g_scope->createResult;
  g_device->AddRef();
  *out = g_device;
  return DS_OK;
}

std::string Hex(DWORD v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", unsigned(v));
  return text;
}

// Six significant digits without trailing zeros: 2 is logged as "2" and 1.5 as "1.5". Values that
// differ only beyond that look the same in the log.
std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", double(v) + 0.0);  // -0 is written as 0
  return text;
}

const char* ApplyText(DWORD apply) { return apply == DS3D_DEFERRED ? "deferred" : "immediate"; }

}  // namespace

// Kept outside the unnamed namespace so that tests can build expected log lines in the same number
// format: 1, 0, -2.5 gives "1 0 -2.5".
std::string FormatPosition(float x, float y, float z) {
  return Number(x) + " " + Number(y) + " " + Number(z);
}

// ---- buffers ----

HRESULT FakeSoundBuffer::QueryInterface(REFIID riid, void** out) {
  *out = nullptr;
  // As in DirectSound, the listener is reached through the primary buffer and the 3D interface
  // through a secondary one. The opposite pairings end in E_NOINTERFACE.
  if (primary && riid == IID_IDirectSound3DListener) {
    device_->log("QueryInterface listener");
    if (FAILED(device_->listenerQueryResult)) return device_->listenerQueryResult;
    device_->listener.AddRef();
    *out = static_cast<IDirectSound3DListener*>(&device_->listener);
    return DS_OK;
  }
  if (!primary && riid == IID_IDirectSound3DBuffer) {
    device_->log("QueryInterface " + name + " 3D");
    if (FAILED(query3DResult)) return query3DResult;
    // The 3D interface is another base of this same object, so both interfaces share one count,
    // and releasing either logs the same buffer name.
    ++refs;
    *out = static_cast<IDirectSound3DBuffer*>(this);
    return DS_OK;
  }
  if (riid == IID_IDirectSoundBuffer) {
    ++refs;
    *out = static_cast<IDirectSoundBuffer*>(this);
    return DS_OK;
  }
  return E_NOINTERFACE;
}

DWORD FakeSoundBuffer::AddRef() { return DWORD(++refs); }

DWORD FakeSoundBuffer::Release() {
  --refs;
  device_->log("Release " + name);
  // The stored count may go below zero, which keeps an extra Release visible, but a negative value
  // would turn into a huge DWORD when returned.
  return DWORD(std::max(refs, 0));
}

HRESULT FakeSoundBuffer::Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1,
                              void** region2, DWORD* bytes2, DWORD flags) {
  device_->log(name + " Lock " + std::to_string(offset) + " " + std::to_string(bytes) + " " +
               Hex(flags));
  if (FAILED(device_->lockResult)) return device_->lockResult;
  // Only locks from the start of the buffer are accepted. A primary buffer is created without
  // samples, so locking one fails here.
  if (!samples || offset != 0 || bytes > samples->size()) return DSERR_INVALIDPARAM;
  // A nonzero lockSplit forces the two-region answer of a lock that wraps round. With a split of
  // 100 and a lock of 250 bytes the regions are 100 and 150; a split of 250 or more gives one
  // region and a null second pointer.
  const DWORD first = device_->lockSplit && device_->lockSplit < bytes ? device_->lockSplit : bytes;
  *region1 = samples->data();
  *bytes1 = first;
  *region2 = first < bytes ? samples->data() + first : nullptr;
  *bytes2 = bytes - first;
  return DS_OK;
}

HRESULT FakeSoundBuffer::Unlock(void*, DWORD bytes1, void*, DWORD bytes2) {
  device_->log(name + " Unlock " + std::to_string(bytes1) + " " + std::to_string(bytes2));
  return DS_OK;
}

HRESULT FakeSoundBuffer::Play(DWORD reserved, DWORD priority, DWORD flags) {
  device_->log(name + " Play " + std::to_string(flags));
  if (reserved != 0 || priority != 0) return DSERR_INVALIDPARAM;
  // Attempts that report a lost buffer count too. With lostPlays at 1, the first Play fails and
  // the second starts the sound, leaving plays at 2.
  ++plays;
  if (lostPlays > 0) {
    --lostPlays;
    return DSERR_BUFFERLOST;
  }
  playing = true;
  looping = flags & DSBPLAY_LOOPING;
  return DS_OK;
}

HRESULT FakeSoundBuffer::Stop() {
  device_->log(name + " Stop");
  ++stops;
  // Stopping does not rewind: position keeps its value until SetCurrentPosition changes it.
  playing = false;
  return DS_OK;
}

HRESULT FakeSoundBuffer::SetCurrentPosition(DWORD where) {
  device_->log(name + " SetCurrentPosition " + std::to_string(where));
  if (where == 0) ++rewinds;
  position = where;
  return DS_OK;
}

HRESULT FakeSoundBuffer::Restore() {
  device_->log(name + " Restore");
  // Leaves lostPlays alone, so a test can make Play fail again even after a successful restore.
  ++restores;
  return restoreResult;
}

HRESULT FakeSoundBuffer::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) {
  device_->log(name + " SetPosition " + FormatPosition(x, y, z) + " " + ApplyText(apply));
  float* target = apply == DS3D_DEFERRED ? pending : pos;
  target[0] = x;
  target[1] = y;
  target[2] = z;
  // An immediate position also cancels one still waiting, so that a later commit cannot put the
  // older values back.
  hasPending = apply == DS3D_DEFERRED;
  return DS_OK;
}

// ---- listener ----

HRESULT FakeListener::QueryInterface(REFIID, void** out) {
  *out = nullptr;
  return E_NOINTERFACE;
}

DWORD FakeListener::AddRef() { return DWORD(++refs); }

DWORD FakeListener::Release() {
  --refs;
  device_->log("Release listener");
  return DWORD(std::max(refs, 0));
}

HRESULT FakeListener::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) {
  device_->log("Listener SetPosition " + FormatPosition(x, y, z) + " " + ApplyText(apply));
  // The listener takes its values at once even when they are marked deferred; only buffers hold
  // theirs until the commit. A forced failure leaves the old position in place.
  if (FAILED(device_->listenerPositionResult)) return device_->listenerPositionResult;
  pos[0] = x;
  pos[1] = y;
  pos[2] = z;
  return DS_OK;
}

HRESULT FakeListener::SetDopplerFactor(D3DVALUE factor, DWORD apply) {
  device_->log("Listener SetDopplerFactor " + Number(factor) + " " + ApplyText(apply));
  if (FAILED(device_->dopplerResult)) return device_->dopplerResult;
  doppler = factor;
  return DS_OK;
}

HRESULT FakeListener::SetRolloffFactor(D3DVALUE factor, DWORD apply) {
  device_->log("Listener SetRolloffFactor " + Number(factor) + " " + ApplyText(apply));
  if (FAILED(device_->rolloffResult)) return device_->rolloffResult;
  rolloff = factor;
  return DS_OK;
}

HRESULT FakeListener::CommitDeferredSettings() {
  device_->log("Commit");
  ++commits;
  // Waiting positions are applied before the forced result is returned, so they move even when the
  // commit reports failure.
  for (auto& b : device_->buffers) {
    if (!b->hasPending) continue;
    std::copy(b->pending, b->pending + 3, b->pos);
    b->hasPending = false;
  }
  return device_->commitResult;
}

// ---- device ----

FakeSoundDevice::FakeSoundDevice() = default;
FakeSoundDevice::~FakeSoundDevice() = default;

FakeSoundBuffer* FakeSoundDevice::find(const std::string& name) const {
  for (auto& b : buffers)
    if (b->name == name) return b.get();
  return nullptr;
}

std::vector<std::string> FakeSoundDevice::released() const {
  std::vector<std::string> names;
  // Keeps the lines that begin with "Release " and cuts off those 8 characters: "Release #2" gives
  // "#2". The order is that of the releases, with the listener and device among them.
  for (const std::string& line : calls)
    if (line.rfind("Release ", 0) == 0) names.push_back(line.substr(8));
  return names;
}

int FakeSoundDevice::liveReferences() const {
  // Each count is held at zero or above, so that an extra release of one object cannot hide a leak
  // in another. A device at 2, a listener at 1 and buffers at 1 and -1 give 1 + 1 + 1 + 0 = 3.
  int live = std::max(refs - 1, 0) + std::max(listener.refs, 0);  // the test holds one
  for (auto& b : buffers) live += std::max(b->refs, 0);
  return live;
}

HRESULT FakeSoundDevice::QueryInterface(REFIID, void** out) {
  *out = nullptr;
  return E_NOINTERFACE;
}

DWORD FakeSoundDevice::AddRef() { return DWORD(++refs); }

DWORD FakeSoundDevice::Release() {
  --refs;
  log("Release device");
  return DWORD(std::max(refs, 0));
}

HRESULT FakeSoundDevice::SetCooperativeLevel(HWND w, DWORD l) {
  log("SetCooperativeLevel " + std::to_string(l));
  window = w;
  level = l;
  return cooperativeResult;
}

HRESULT FakeSoundDevice::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                                           IUnknown* outer) {
  *out = nullptr;
  if (!desc || desc->dwSize != sizeof(DSBUFFERDESC) || outer) {
    log("CreateSoundBuffer invalid");
    return DSERR_INVALIDPARAM;
  }
  if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
    log("CreateSoundBuffer primary " + Hex(desc->dwFlags) + " " +
        std::to_string(desc->dwBufferBytes) + (desc->lpwfxFormat ? " format" : ""));
    if (FAILED(primaryResult)) return primaryResult;
    auto b = std::make_unique<FakeSoundBuffer>(this, "primary");
    b->primary = true;
    b->flags = desc->dwFlags;
    *out = b.get();
    // Each buffer has its own allocation, so pointers already handed out stay valid while the list
    // grows.
    buffers.push_back(std::move(b));
    return DS_OK;
  }
  // The number is used up before the checks below, so failSecondary counts attempts: when it is 2,
  // the second one fails and the next buffer is still named "#3". The primary buffer takes no
  // number.
  const std::string name = "#" + std::to_string(++secondaries_);
  log("CreateSoundBuffer " + name + " " + Hex(desc->dwFlags) + " " +
      std::to_string(desc->dwBufferBytes));
  if (secondaries_ == failSecondary) return DSERR_OUTOFMEMORY;
  if (!desc->lpwfxFormat || desc->dwBufferBytes == 0) return DSERR_INVALIDPARAM;
  auto b = std::make_unique<FakeSoundBuffer>(this, name);
  b->flags = desc->dwFlags;
  std::memcpy(&b->format, desc->lpwfxFormat, 16);  // PCM: the fields up to the bits
  b->samples = std::make_shared<std::vector<uint8_t>>(desc->dwBufferBytes, 0);
  *out = b.get();
  buffers.push_back(std::move(b));
  return DS_OK;
}

HRESULT FakeSoundDevice::DuplicateSoundBuffer(IDirectSoundBuffer* original,
                                              IDirectSoundBuffer** out) {
  *out = nullptr;
  auto* source = dynamic_cast<FakeSoundBuffer*>(original);
  log("DuplicateSoundBuffer " + (source ? source->name : std::string("?")));
  // Counted before the source is checked, so failDuplicate and failCopy3D are call numbers
  // starting at 1, across the whole device and not per source.
  ++duplicates_;
  if (!source || source->primary) return DSERR_INVALIDCALL;
  if (duplicates_ == failDuplicate) return DSERR_OUTOFMEMORY;
  // A copy is named after its source: the second copy of "#1" is "#1.2", and a copy of that one is
  // "#1.2.1".
  auto b = std::make_unique<FakeSoundBuffer>(this,
                                             source->name + "." + std::to_string(++source->copies));
  b->flags = source->flags;
  b->format = source->format;
  // The samples are shared, as with DirectSound duplicates, so data written through the original
  // also shows in its copies.
  b->samples = source->samples;
  b->original = source;
  std::copy(source->pos, source->pos + 3, b->pos);
  // The duplication itself still succeeds; the failure appears when the caller asks the copy for
  // its 3D interface.
  if (duplicates_ == failCopy3D) b->query3DResult = E_NOINTERFACE;
  *out = b.get();
  buffers.push_back(std::move(b));
  return DS_OK;
}

ScopedFakeDirectSound::ScopedFakeDirectSound(FakeSoundDevice* device, HRESULT result)
    : createResult(result) {
  g_device = device;
  g_scope = this;
  platform::SetDirectSoundCreateForTest(CreateFake);
}

ScopedFakeDirectSound::~ScopedFakeDirectSound() {
  // The hook is taken out before the pointers are cleared, because CreateFake would dereference
  // them.
  platform::SetDirectSoundCreateForTest(nullptr);
  g_device = nullptr;
  g_scope = nullptr;
}

bool ProgramWave(const char* name, const WAVEFORMATEX** format, const BYTE** data, DWORD* size) {
  // The first entry that matches settles the answer, even if ParseWave rejects it. Entries with a
  // null type or name are passed over, as strcmp cannot take null.
  for (size_t i = 0; i < kQuarboResources.count; ++i) {
    const platform::ResourceEntry& e = kQuarboResources.entries[i];
    if (e.typeName && std::strcmp(e.typeName, "WAVE") == 0 && e.name &&
        std::strcmp(e.name, name) == 0)
      return ParseWave(e.data, e.size, format, data, size);
  }
  return false;
}

namespace {

LRESULT TestWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

std::vector<uint8_t> ProgramWaveSamples(const char* name) {
  const BYTE* data = nullptr;
  DWORD size = 0;
  // An unknown name gives an empty vector, so a test should check for that before comparing
  // samples.
  if (!ProgramWave(name, nullptr, &data, &size)) return {};
  return std::vector<uint8_t>(data, data + size);
}

std::vector<uint8_t> ProgramWaveFormat(const char* name) {
  const WAVEFORMATEX* format = nullptr;
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (!ProgramWave(name, &format, &data, &size)) return {};
  const uint8_t* p = reinterpret_cast<const uint8_t*>(format);
  // The 18 bytes run through cbSize, two more than the 16 that CreateSoundBuffer keeps, so compare
  // only the first 16 with a buffer's format.
  return std::vector<uint8_t>(p, p + 18);
}

SoundTestWorld::SoundTestWorld() {
  platform::testing::UseHeadlessWindows();
  platform::ResetResourceModules();
  // Registered before the window is made, because the handle serves as the instance for both the
  // class and the window.
  ModuleInstance = platform::RegisterResourceModule(&kQuarboResources);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = TestWindowProc;
  wc.hInstance = ModuleInstance;
  wc.lpszClassName = "SoundTestWindow";
  RegisterClassA(&wc);
  GameWindow = CreateWindowExA(0, "SoundTestWindow", "Quarbo", WS_POPUP, 0, 0, 640, 480, nullptr,
                               nullptr, ModuleInstance, nullptr);
}

SoundTestWorld::~SoundTestWorld() {
  // Runs while the globals still hold their pointers, so shutdown can work on them. Clearing them
  // afterwards keeps one test's objects from reaching the next.
  ShutdownSound();
  soundDevice = nullptr;
  primaryBuffer = nullptr;
  listener = nullptr;
  for (SoundObject*& sound : soundTable) sound = nullptr;
  soundAvailable = false;
  GameWindow = nullptr;
  platform::testing::ResetWindows();
  platform::ResetResourceModules();
  ModuleInstance = nullptr;
}

}  // namespace fake

/*
 * Runs keyboard code in tests without real input hardware. Constructing the scope object points
 * the platform's creation hook at FakeCreate, which finds that scope through a file-level pointer
 * and hands out its input object; CreateDevice on that object then hands out the one keyboard
 * device inside it. Both objects append to the scope's single log, so the order of calls across
 * them can be checked. Dropping the last reference clears a flag and frees nothing, so later calls
 * are counted instead of crashing.
 */
#include "tests/fakes/fake_dinput.h"

#include <cstring>

namespace fake {
namespace {
ScopedFakeDirectInput* g_active = nullptr;

HRESULT FakeCreate(HINSTANCE instance, DWORD version, IDirectInput** out, IUnknown*) {
  if (!g_active) return DIERR_GENERIC;
  g_active->calls.push_back("DirectInputCreateA");
  ++g_active->createCalls;
  g_active->lastInstance = instance;
  g_active->lastVersion = version;
  *out = nullptr;
  if (g_active->createResult != DI_OK) return g_active->createResult;
  FakeDirectInput& input = g_active->input;
  // Set rather than raised: a second creation starts again from one reference, whatever the count
  // was before.
  input.refs = 1;
  input.handedOut = true;
  *out = &input;
  return DI_OK;
}

// Uses up one scripted result per call, then falls back. With one failure queued and a DI_OK
// fallback, the first call fails and the later ones succeed.
HRESULT next(std::deque<HRESULT>& queue, HRESULT fallback) {
  if (queue.empty()) return fallback;
  const HRESULT hr = queue.front();
  queue.pop_front();
  return hr;
}
}  // namespace

ScopedFakeDirectInput::ScopedFakeDirectInput(HRESULT result) : input(&calls), createResult(result) {
  g_active = this;
  platform::SetDirectInputCreateForTest(FakeCreate);
}

ScopedFakeDirectInput::~ScopedFakeDirectInput() {
  platform::SetDirectInputCreateForTest(nullptr);
  g_active = nullptr;
}

void FakeKeyboardDevice::releaseAll() { std::memset(keys, 0, sizeof keys); }

void FakeKeyboardDevice::note(const char* method) {
  log_->push_back(std::string("Device.") + method);
  // Callers run this before they change the count, so the Release that drops the last reference is
  // not counted here, but another one after it is.
  if (!handedOut) ++callsWhileReleased;
}

HRESULT FakeKeyboardDevice::QueryInterface(REFIID, void** out) {
  note("QueryInterface");
  *out = nullptr;
  return E_NOINTERFACE;
}

DWORD FakeKeyboardDevice::AddRef() {
  note("AddRef");
  return DWORD(++refs);
}

DWORD FakeKeyboardDevice::Release() {
  note("Release");
  if (--refs <= 0) handedOut = false;
  return DWORD(refs < 0 ? 0 : refs);
}

HRESULT FakeKeyboardDevice::SetDataFormat(const DIDATAFORMAT* f) {
  note("SetDataFormat");
  format = f;
  return setDataFormatResult;
}

HRESULT FakeKeyboardDevice::SetCooperativeLevel(HWND hwnd, DWORD flags) {
  note("SetCooperativeLevel");
  window = hwnd;
  level = flags;
  return setCooperativeLevelResult;
}

HRESULT FakeKeyboardDevice::Acquire() {
  note("Acquire");
  return next(acquireResults, acquireResult);
}

HRESULT FakeKeyboardDevice::Unacquire() {
  note("Unacquire");
  return unacquireResult;
}

HRESULT FakeKeyboardDevice::GetDeviceState(DWORD size, void* data) {
  note("GetDeviceState");
  stateSizes.push_back(size);
  // Taken before the arguments are checked, so a call with a wrong size still uses up one queued
  // result.
  const HRESULT hr = next(stateResults, stateResult);
  if (!data || size != sizeof keys) return DIERR_INVALIDPARAM;
  if (hr == DI_OK)
    std::memcpy(data, keys, sizeof keys);
  else if (scribbleOnFailedRead)
    std::memset(data, 0x80, size);
  return hr;
}

void FakeDirectInput::note(const char* method) {
  log_->push_back(std::string("Input.") + method);
  if (!handedOut) ++callsWhileReleased;
}

HRESULT FakeDirectInput::QueryInterface(REFIID, void** out) {
  note("QueryInterface");
  *out = nullptr;
  return E_NOINTERFACE;
}

DWORD FakeDirectInput::AddRef() {
  note("AddRef");
  return DWORD(++refs);
}

DWORD FakeDirectInput::Release() {
  note("Release");
  if (--refs <= 0) handedOut = false;
  return DWORD(refs < 0 ? 0 : refs);
}

HRESULT FakeDirectInput::CreateDevice(REFGUID guid, IDirectInputDevice** out, IUnknown*) {
  note("CreateDevice");
  lastDeviceGuid = guid;
  *out = nullptr;
  if (createDeviceResult != DI_OK) return createDeviceResult;
  device.refs = 1;
  device.handedOut = true;
  *out = &device;
  return DI_OK;
}

}  // namespace fake

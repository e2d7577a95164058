// An input platform for unit tests: one input object with one keyboard device whose
// held keys, results and lost input are set by the test, and a log of every call.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/dinput/dinput.h"

namespace fake {

// Calls in order, as "Object.Method" ("DirectInputCreateA" for the creation function).
using CallLog = std::vector<std::string>;

class FakeKeyboardDevice : public IDirectInputDevice {
 public:
  explicit FakeKeyboardDevice(CallLog* log) : log_(log) {}

  HRESULT setDataFormatResult = DI_OK, setCooperativeLevelResult = DI_OK;
  HRESULT unacquireResult = DI_OK;
  // Acquire and GetDeviceState answer from their queue first, then the default.
  std::deque<HRESULT> acquireResults;
  HRESULT acquireResult = DI_OK;
  std::deque<HRESULT> stateResults;
  HRESULT stateResult = DI_OK;
  // The held keys: 0x80 for a key that is down.
  BYTE keys[256] = {};
  // A failing GetDeviceState fills the caller's buffer with 0x80 anyway, to show that a
  // failed read's bytes are never used.
  bool scribbleOnFailedRead = false;

  const DIDATAFORMAT* format = nullptr;
  HWND window = nullptr;
  DWORD level = 0;
  std::vector<DWORD> stateSizes;  // the size of every GetDeviceState call
  int refs = 0;
  bool handedOut = false;      // handed out by CreateDevice and not yet released to 0
  int callsWhileReleased = 0;  // calls made while not handed out: use of a released device

  void press(BYTE key) { keys[key] = 0x80; }
  void releaseAll();

  HRESULT QueryInterface(REFIID riid, void** out) override;
  DWORD AddRef() override;
  DWORD Release() override;
  HRESULT SetDataFormat(const DIDATAFORMAT* format) override;
  HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override;
  HRESULT Acquire() override;
  HRESULT Unacquire() override;
  HRESULT GetDeviceState(DWORD size, void* data) override;

 private:
  void note(const char* method);
  CallLog* log_;
};

class FakeDirectInput : public IDirectInput {
 public:
  explicit FakeDirectInput(CallLog* log) : device(log), log_(log) {}

  HRESULT createDeviceResult = DI_OK;
  FakeKeyboardDevice device;
  GUID lastDeviceGuid{};
  int refs = 0;
  bool handedOut = false;
  int callsWhileReleased = 0;

  HRESULT QueryInterface(REFIID riid, void** out) override;
  DWORD AddRef() override;
  DWORD Release() override;
  HRESULT CreateDevice(REFGUID guid, IDirectInputDevice** out, IUnknown* outer) override;

 private:
  void note(const char* method);
  CallLog* log_;
};

// Installs a DirectInputCreateA that hands out `input` (or fails with `createResult`);
// the destructor restores the real one.
class ScopedFakeDirectInput {
 public:
  explicit ScopedFakeDirectInput(HRESULT createResult = DI_OK);
  ~ScopedFakeDirectInput();
  FakeKeyboardDevice& device() { return input.device; }

  CallLog calls;
  FakeDirectInput input;
  HRESULT createResult;
  HINSTANCE lastInstance = nullptr;
  DWORD lastVersion = 0;
  int createCalls = 0;
};

}  // namespace fake

// The input object and the system keyboard device. The device polls: every call that
// depends on access first checks whether the window still holds the foreground, and a
// loss found that way is reported once as DIERR_INPUTLOST.
//
// A window that has just been shown is the program's active window at once, but the
// system's focus reaches it a little later, with no further activation message. An
// acquire refused in that moment is kept waiting and completes when the focus arrives,
// as it would have succeeded at once where showing a window puts it in the foreground.
#include "platform/dinput/dinput.h"

#include <cstring>
#include <new>

#include "platform/dinput/key_source.h"
#include "platform/refcount.h"

const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 0, kKeyboardStateSize};

namespace {

platform::DirectInputCreateFn g_createOverride = nullptr;

bool isKeyboardFormat(const DIDATAFORMAT* format) {
  return format && format->dwSize == sizeof(DIDATAFORMAT) &&
         format->dwFlags == c_dfDIKeyboard.dwFlags &&
         format->dwDataSize == c_dfDIKeyboard.dwDataSize;
}

class Keyboard : public platform::RefCounted<IDirectInputDevice> {
 public:
  explicit Keyboard(platform::KeySource* source) : source_(source) {}

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid != IID_IDirectInputDeviceA) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<IDirectInputDevice*>(this);
    return S_OK;
  }

  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    if (acquired_) return DIERR_ACQUIRED;
    if (!isKeyboardFormat(format)) return DIERR_INVALIDPARAM;
    formatSet_ = true;
    return DI_OK;
  }

  HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override {
    if (acquired_) return DIERR_ACQUIRED;
    const DWORD sharing = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const DWORD focus = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    if (flags & ~(DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_BACKGROUND))
      return DIERR_INVALIDPARAM;
    if (sharing != DISCL_EXCLUSIVE && sharing != DISCL_NONEXCLUSIVE) return DIERR_INVALIDPARAM;
    if (focus != DISCL_FOREGROUND && focus != DISCL_BACKGROUND) return DIERR_INVALIDPARAM;
    // The keyboard is shared with every other program; it cannot be held exclusively.
    if (sharing == DISCL_EXCLUSIVE) return DIERR_UNSUPPORTED;
    if (focus == DISCL_FOREGROUND && !hwnd) return DIERR_INVALIDPARAM;
    window_ = hwnd;
    foreground_ = focus == DISCL_FOREGROUND;
    return DI_OK;
  }

  HRESULT Acquire() override {
    if (!formatSet_) return DIERR_INVALIDPARAM;
    settle();
    if (inBackground()) return DIERR_OTHERAPPHASPRIO;
    if (acquired_) return DI_NOEFFECT;
    acquired_ = true;
    lost_ = false;
    return DI_OK;
  }

  HRESULT Unacquire() override {
    if (!acquired_) return DI_NOEFFECT;
    acquired_ = false;
    return DI_OK;
  }

  HRESULT GetDeviceState(DWORD size, void* data) override {
    if (!data || size != kKeyboardStateSize) return DIERR_INVALIDPARAM;
    settle();
    if (lost_) {
      lost_ = false;
      return DIERR_INPUTLOST;
    }
    if (!acquired_) return DIERR_NOTACQUIRED;
    BYTE keys[kKeyboardStateSize];
    source_->ReadKeys(keys);
    std::memcpy(data, keys, sizeof keys);
    return DI_OK;
  }

 private:
  ~Keyboard() override = default;

  bool inBackground() { return foreground_ && !source_->HasForeground(window_); }
  // Foreground access ends when the window leaves the foreground.
  void settle() {
    if (acquired_ && inBackground()) {
      acquired_ = false;
      lost_ = true;
    }
  }

  platform::KeySource* source_;
  bool formatSet_ = false;
  HWND window_ = nullptr;
  bool foreground_ = false;  // until SetCooperativeLevel: shared, background access
  bool acquired_ = false;
  bool lost_ = false;  // access was lost and not yet reported
};

class Input : public platform::RefCounted<IDirectInput> {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid != IID_IDirectInputA) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<IDirectInput*>(this);
    return S_OK;
  }

  HRESULT CreateDevice(REFGUID guid, IDirectInputDevice** out, IUnknown* outer) override {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DIERR_NOAGGREGATION;
    if (guid != GUID_SysKeyboard) return DIERR_DEVICENOTREG;
    Keyboard* keyboard = new (std::nothrow) Keyboard(platform::CurrentKeySource());
    if (!keyboard) return E_OUTOFMEMORY;
    *out = keyboard;
    return DI_OK;
  }

 private:
  ~Input() override = default;
};

}  // namespace

namespace platform {
void SetDirectInputCreateForTest(DirectInputCreateFn create) { g_createOverride = create; }
void RumbleControllers(DWORD ms) { CurrentKeySource()->Rumble(ms); }
}  // namespace platform

HRESULT DirectInputCreateA(HINSTANCE instance, DWORD version, IDirectInput** out, IUnknown* outer) {
  if (g_createOverride) return g_createOverride(instance, version, out, outer);
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DIERR_NOAGGREGATION;
  if (version > DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  if (version < DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
  if (!instance) return DIERR_INVALIDPARAM;
  Input* input = new (std::nothrow) Input();
  if (!input) return E_OUTOFMEMORY;
  *out = input;
  return DI_OK;
}

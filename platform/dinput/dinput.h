// The keyboard device: a snapshot of the held keys as 256 bytes indexed by DIK codes,
// taken from the window layer's keyboard state, with the keys that connected game
// controllers hold (gamepads.h) folded in. Access is tied to the foreground: it is
// lost while the window is in the background.
#pragma once

#include "platform/dinput/dik.h"
#include "platform/win/types.h"

#define DIRECTINPUT_VERSION 0x0300

// Status codes.
#define DI_OK S_OK
#define DI_NOEFFECT S_FALSE  // already acquired, or not acquired on Unacquire
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_NOINTERFACE E_NOINTERFACE
#define DIERR_GENERIC E_FAIL
#define DIERR_UNSUPPORTED ((HRESULT)0x80004001)
#define DIERR_NOAGGREGATION ((HRESULT)0x80040110)
#define DIERR_DEVICENOTREG ((HRESULT)0x80040154)
#define DIERR_OTHERAPPHASPRIO ((HRESULT)0x80070005)  // foreground access from the background
#define DIERR_NOTACQUIRED ((HRESULT)0x8007000C)
#define DIERR_INPUTLOST ((HRESULT)0x8007001E)  // access was lost; acquire again
#define DIERR_ACQUIRED ((HRESULT)0x800700AA)
#define DIERR_OLDDIRECTINPUTVERSION ((HRESULT)0x8007047E)
#define DIERR_BETADIRECTINPUTVERSION ((HRESULT)0x80070481)

// Cooperative levels: exactly one of the first two and one of the last two.
#define DISCL_EXCLUSIVE 0x00000001u
#define DISCL_NONEXCLUSIVE 0x00000002u
#define DISCL_FOREGROUND 0x00000004u
#define DISCL_BACKGROUND 0x00000008u

// A device's data format; dwSize must be sizeof(DIDATAFORMAT).
struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDataSize;  // bytes GetDeviceState fills
};
// The keyboard format: 256 bytes, byte k for key code k, 0x80 while the key is down.
extern const DIDATAFORMAT c_dfDIKeyboard;
constexpr DWORD kKeyboardStateSize = 256;

// {6F1D2B61-D5A0-11CF-BFC7-444553540000}
inline constexpr GUID GUID_SysKeyboard = {
    0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {89521360-AA8A-11CF-BFC7-444553540000}
inline constexpr GUID IID_IDirectInputA = {
    0x89521360, 0xAA8A, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {5944E680-C92E-11CF-BFC7-444553540000}
inline constexpr GUID IID_IDirectInputDeviceA = {
    0x5944E680, 0xC92E, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

class IDirectInputDevice : public IUnknown {
 public:
  // Only c_dfDIKeyboard (or an equal format); not while acquired.
  virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
  // Foreground access needs the top-level window it follows.
  virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
  // Takes the device; DI_NOEFFECT when already taken, DIERR_INVALIDPARAM before
  // SetDataFormat, DIERR_OTHERAPPHASPRIO in the background under foreground access (the
  // active window whose system focus is still on its way gets the device when it arrives).
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  // Fills `size` bytes (the format's size) with the held keys. DIERR_INPUTLOST once
  // after the window lost the foreground (the device is then no longer acquired),
  // DIERR_NOTACQUIRED while not acquired. Nothing is written on failure.
  virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
};

class IDirectInput : public IUnknown {
 public:
  // GUID_SysKeyboard is the only device; DIERR_DEVICENOTREG for any other.
  virtual HRESULT CreateDevice(REFGUID guid, IDirectInputDevice** out, IUnknown* outer) = 0;
};

// Makes the input object for `version` (DIRECTINPUT_VERSION); no aggregation.
HRESULT DirectInputCreateA(HINSTANCE instance, DWORD version, IDirectInput** out, IUnknown* outer);

namespace platform {
// Tests replace the input platform: DirectInputCreateA then calls `create` instead.
// A null function restores the real one.
typedef HRESULT (*DirectInputCreateFn)(HINSTANCE instance, DWORD version, IDirectInput** out,
                                       IUnknown* outer);
void SetDirectInputCreateForTest(DirectInputCreateFn create);

// The keyboard device reads the game controllers too (arrows, Space, Page Up and Down,
// Enter); this gives every connected one that can rumble a rumble of `ms` milliseconds.
void RumbleControllers(DWORD ms);
}  // namespace platform

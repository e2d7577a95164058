// The keyboard device and its translation into ControlFlags. It polls the held keys once
// per frame; the keys that act outside play arrive as window messages instead.
#include "input/keyboard.h"

#include "core/shell.h"
#include "core/world.h"
#include "platform/dinput/dinput.h"

#ifdef QUARBO_TRACE_CONTROLS
#include <cstdio>

#include "platform/win/system.h"
#endif

int KeyboardAcquired = 0;

namespace {

IDirectInput* InputObject = nullptr;
IDirectInputDevice* KeyboardDevice = nullptr;

constexpr UINT kCreateFailedText = 15;     // "DirectInputCreate failed"
constexpr UINT kDeviceFailedText = 17;     // "Create keyboard device failed"
constexpr UINT kFormatFailedText = 40;     // "Set keyboard data format failed"
constexpr UINT kCooperateFailedText = 18;  // "Set non-exclusive mode failed"

// Either key of a row sets its bit.
struct KeyBinding {
  BYTE key;
  uint32_t control;
};
constexpr KeyBinding kKeyTable[] = {
    {DIK_SPACE, CF_FIRE}, {DIK_NUMPAD2, CF_DOWN},  {DIK_DOWN, CF_DOWN},   {DIK_NUMPAD4, CF_LEFT},
    {DIK_LEFT, CF_LEFT},  {DIK_NUMPAD6, CF_RIGHT}, {DIK_RIGHT, CF_RIGHT}, {DIK_NUMPAD8, CF_UP},
    {DIK_UP, CF_UP},      {DIK_PRIOR, CF_FASTER},  {DIK_NEXT, CF_SLOWER},
};

#ifdef QUARBO_TRACE_CONTROLS
// Test builds only: one line on stderr whenever the controls read change.
void traceControls() {
  static uint32_t traced = 0;
  if (CurrentControls == traced) return;
  traced = CurrentControls;
  char line[32];
  std::snprintf(line, sizeof line, "CurrentControls 0x%02X\n", unsigned(traced));
  OutputDebugStringA(line);
}
#endif

}  // namespace

int OpenKeyboard() {
  // A keyboard still open (a second open without a close) is given up first rather than
  // leaked while it holds the device.
  if (InputObject || KeyboardDevice) CloseKeyboard();

  // A step counts as failed on any result but DI_OK (and when it made no object).
  if (DirectInputCreateA(ModuleInstance, DIRECTINPUT_VERSION, &InputObject, nullptr) != DI_OK ||
      !InputObject)
    return ShowError(kCreateFailedText);
  if (InputObject->CreateDevice(GUID_SysKeyboard, &KeyboardDevice, nullptr) != DI_OK ||
      !KeyboardDevice)
    return ShowError(kDeviceFailedText);
  if (KeyboardDevice->SetDataFormat(&c_dfDIKeyboard) != DI_OK) return ShowError(kFormatFailedText);
  if (KeyboardDevice->SetCooperativeLevel(GameWindow, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND) !=
      DI_OK)
    return ShowError(kCooperateFailedText);
  // A failed acquire is not reported: the next activation or input-lost read tries again.
  KeyboardAcquired = SUCCEEDED(KeyboardDevice->Acquire()) ? 1 : 0;
  return 1;
}

void ReadKeyboard() {
  // No device after a failed open: the controls keep their last value.
  if (!KeyboardDevice) return;
  BYTE state[kKeyboardStateSize];
  const HRESULT hr = KeyboardDevice->GetDeviceState(sizeof state, state);
  if (hr == DI_OK) {
    uint32_t controls = 0;
    for (const KeyBinding& binding : kKeyTable)
      if (state[binding.key] & 0x80) controls |= binding.control;
    CurrentControls = controls;
  } else if (hr == DIERR_INPUTLOST) {
    // The controls of the last good read stay in force for this frame.
    KeyboardAcquired = 0;
    if (SUCCEEDED(KeyboardDevice->Acquire())) KeyboardAcquired = 1;
  }
#ifdef QUARBO_TRACE_CONTROLS
  traceControls();
#endif
}

int ReacquireKeyboard() {
  if (!KeyboardDevice) {
    KeyboardAcquired = 0;
    return 0;
  }
  // In the background this fails harmlessly; becoming active again takes the keyboard back.
  KeyboardDevice->Acquire();
  KeyboardAcquired = 1;
  return 1;
}

void CloseKeyboard() {
  if (KeyboardAcquired) {
    if (KeyboardDevice) KeyboardDevice->Unacquire();
    KeyboardAcquired = 0;
  }
  if (KeyboardDevice) {
    KeyboardDevice->Release();
    KeyboardDevice = nullptr;
  }
  if (InputObject) {
    InputObject->Release();
    InputObject = nullptr;
  }
}

// The keyboard device and its translation into ControlFlags. It polls the held keys once
// per frame; the keys that act outside play arrive as window messages instead.
#include "input/keyboard.h"

#include "core/resource_ids.h"
#include "core/shell.h"
#include "core/test_hooks.h"
#include "core/world.h"
#include "platform/dinput/dinput.h"

int KeyboardAcquired = 0;

namespace {

IDirectInput* InputObject = nullptr;
IDirectInputDevice* KeyboardDevice = nullptr;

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

}  // namespace

int OpenKeyboard() {
  // A keyboard still open (a second open without a close) is given up first rather than
  // leaked while it holds the device.
  if (InputObject || KeyboardDevice) CloseKeyboard();

  // A step counts as failed on any result but DI_OK (and when it made no object).
  if (DirectInputCreateA(ModuleInstance, DIRECTINPUT_VERSION, &InputObject, nullptr) != DI_OK ||
      !InputObject)
    return ShowError(IDS_DINPUT_CREATE_FAILED);
  if (InputObject->CreateDevice(GUID_SysKeyboard, &KeyboardDevice, nullptr) != DI_OK ||
      !KeyboardDevice)
    return ShowError(IDS_KEYBOARD_DEVICE_FAILED);
  if (KeyboardDevice->SetDataFormat(&c_dfDIKeyboard) != DI_OK)
    return ShowError(IDS_KEYBOARD_FORMAT_FAILED);
  if (KeyboardDevice->SetCooperativeLevel(GameWindow, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND) !=
      DI_OK)
    return ShowError(IDS_NONEXCLUSIVE_FAILED);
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
  if (TestHooks.controlsRead) TestHooks.controlsRead(CurrentControls);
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

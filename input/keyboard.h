// The keyboard: read once per frame into the seven ControlFlags bits.
#pragma once

// 1 while the keyboard device is taken to be acquired; read only by CloseKeyboard.
extern int KeyboardAcquired;

// 1 when the device is set up (also when acquiring it failed), 0 after a reported failure.
int OpenKeyboard();
// Updates CurrentControls from the held keys.
void ReadKeyboard();
// Takes the keyboard again on every activation change; 1 if a device exists.
int ReacquireKeyboard();
void CloseKeyboard();

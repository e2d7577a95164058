// Game controllers, read as the keys a player would press: the keyboard device folds them
// into its snapshot. Every controller that SDL's mapping database knows is opened as it is
// connected and closed as it is pulled out; one it does not know is ignored, with one line
// on stderr. Main thread only, and only while SDL's game controller subsystem is up (the
// window layer starts it); otherwise no controller is read. Game code never includes this.
#pragma once

#include "platform/win/types.h"

namespace platform {

// The keys a controller holds:
//   D-pad, or the left stick past half its travel       arrow keys
//   A (the south button)                                Space
//   right shoulder or right trigger past half its travel Page Up
//   left shoulder or left trigger past half its travel   Page Down
//   Start                                                Enter
// A stick or trigger that has pressed its key lets go of it only once it is back under
// three eighths of its travel, so that a value trembling at the threshold does not flicker.
constexpr int kPadPressAt = 16384;
constexpr int kPadReleaseBelow = 12288;

// Opens the controllers connected since the last call and closes those pulled out.
void SyncGamepads();
// Has the window layer's event pump sync the controllers as SDL reports one plugged in or
// pulled out (its input device hook). The program's entry calls it once as it starts.
void RegisterGamepadHook();
// Syncs, then sets 0x80 in `keys` for every key that some open controller holds. Keys
// already set stay set.
void ReadGamepadKeys(BYTE keys[256]);
// A rumble of `ms` milliseconds on every open controller that has one.
void RumbleGamepads(DWORD ms);

}  // namespace platform

// The multimedia library's play-sound service: one WAVE sound at a time from a module's
// resources, played straight to the speakers on the same audio device as the sound device.
#pragma once

#include "platform/win/types.h"

#define SND_SYNC 0x00000000u
#define SND_ASYNC 0x00000001u
#define SND_NODEFAULT 0x00000002u
#define SND_LOOP 0x00000008u
#define SND_NOSTOP 0x00000010u
#define SND_RESOURCE 0x00040004u

// Plays WAVE resource `name` of `module` (SND_RESOURCE; a null module is looked up as
// FindResourceA does), replacing the sound this service plays. SND_ASYNC returns at once,
// otherwise the call returns when the sound has ended; SND_LOOP (only with SND_ASYNC)
// repeats it until it is stopped. A null name stops the sound. FALSE when the resource is
// missing or not a playable PCM WAVE, or with SND_NOSTOP while a sound plays.
BOOL PlaySoundA(LPCSTR name, HMODULE module, DWORD flags);

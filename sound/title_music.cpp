// The title music plays through the multimedia library's play-sound service, not through
// the sound device; the program holds no state for it.
#include "platform/dsound/playsound.h"
#include "platform/win/resource.h"
#include "sound/sound.h"

void StartTitleMusic() {
  // A program file not called Quarbo.exe yields no module; the service is then asked
  // without one.
  PlaySoundA("OPENIN", GetModuleHandleA("Quarbo.exe"), SND_RESOURCE | SND_ASYNC | SND_LOOP);
}

void StopTitleMusic() { PlaySoundA(nullptr, nullptr, 0); }

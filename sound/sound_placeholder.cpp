// Not built yet: there is no sound. Each call does nothing and reports success.
#include "sound/ship_sounds.h"
#include "sound/sound.h"

bool InitSound() { return true; }
void ShutdownSound() {}
void StartTitleMusic() {}
void StopTitleMusic() {}
void RecreateAllPlayerSounds() {}

// Not built yet: the game has no frames. Each call does nothing and reports success.
#include "game/frame.h"

void StartGame() {}
int FrameTick() { return 1; }
void ReleaseAllPlayerSounds() {}

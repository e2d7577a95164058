// Not built yet: the game has no frames. Each call does nothing and reports success.
#include "app/shell.h"
#include "game/frame.h"

#ifdef QUARBO_TRACE_CONTROLS
#include "input/keyboard.h"
#endif

// Of the game start only the window title exists yet: "Quarbo (Host)" on the host.
void StartGame() { UpdateWindowTitle(); }
int FrameTick() {
#ifdef QUARBO_TRACE_CONTROLS
  // Trace builds read the keyboard on the title screen too, so that its controls show.
  ReadKeyboard();
#endif
  return 1;
}
void ReleaseAllPlayerSounds() {}

// The frame tick: sets a game up once the setup wizard has succeeded, runs one frame
// whenever the window is active and idle, and ends the game's sounds.
#pragma once

// Called once the wizard succeeded and AppState became Starting.
void StartGame();
// One frame; 1 on success, 0 on failure (the main loop then closes the window).
int FrameTick();
// Releases every player's sound copies and stores the records back (only while Playing).
void ReleaseAllPlayerSounds();

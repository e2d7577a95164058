// The frame tick: sets a game up once the setup wizard has succeeded, runs one frame
// whenever the window is active and idle, and ends the game's sounds.
#pragma once

#include <cstdint>

#include "platform/dplay/dplay.h"

// Time of the last periodic MSG_SYNC of the local ship, and of the last MSG_CONTROL sent
// by the frame. Never reset: a program run holds one game.
extern uint32_t LastSyncTime;
extern uint32_t LastControlTime;

// Called once the wizard succeeded and AppState became Starting.
void StartGame();
// One frame; 1 on success, 0 on failure (the main loop then closes the window).
int FrameTick();
// Moves, hit-tests, draws and sounds every player, then blocks, fragments and present.
int RenderFrame();
// One player's part of the frame; 1 to go on with the next player, 0 to stop the walk.
int UpdatePlayer(DPID id);
// On the host, about one frame in a hundred adds a block at a random cell.
void SpawnBlock();
// Releases every player's sound copies and stores the records back (only while Playing).
void ReleaseAllPlayerSounds();

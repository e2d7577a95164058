// The display objects: created inside the game window's set-up, restored after the
// display memory is lost, released at the end and before the window is rebuilt.
#pragma once

// Runs the display's creation inside the window set-up: the display object and its
// cooperation level, then `fitWindow` (the shell sizes and places the window), then the
// surfaces, clipper and pictures. Shows its own error box; false on failure.
bool CreateDisplay(void (*fitWindow)());
void ReleaseDisplay();

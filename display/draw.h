// Frame drawing onto the back surface, the title picture and the palettes.
#pragma once

// Loads the title picture into the back surface and copies it onto the window.
void ShowTitle();
// Attaches the ship palette to the primary surface.
void SelectShipPalette();

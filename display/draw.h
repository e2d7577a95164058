// Frame drawing onto the back surface, the title picture and the palettes.
#pragma once

#include "core/world.h"
#include "platform/ddraw/ddraw.h"

// One colour-keyed fast blit onto the back surface at (x, y), under the retry rule: a lost
// surface restores the display and drops the blit, a busy one repeats it.
void BlitToBack(int x, int y, IDirectDrawSurface* source, const RECT* rect, DWORD flags);
// The block tile of grid cell (column, row).
void DrawBlock(int column, int row);
// The ship picture of the record's kind and heading at its position.
void DrawShip(const PlayerRecord& record);
// The shot dot of the record's kind at its shot position.
void DrawShot(const PlayerRecord& record);
// Every active slot of the FragmentTable, in slot order.
void DrawFragments();
// Fills the back surface with transparentColor.
void ClearBack();
// Copies the back surface onto the window; the display's result, looked at by nobody.
HRESULT PresentFrame();
// Loads the title picture into the back surface and copies it onto the window.
void ShowTitle();
// Attaches the ship palette to the primary surface.
void SelectShipPalette();

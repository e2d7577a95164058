// The display objects: created inside the game window's set-up, restored after the
// display memory is lost, released at the end and before the window is rebuilt.
#pragma once

#include "core/world.h"
#include "platform/ddraw/ddraw.h"
#include "platform/gdi/gdi.h"

// A ship sheet holds a kind's 40 headings in rows of ten cells.
constexpr int kSheetColumns = 10;
// The cell of heading h on a ship sheet. A heading outside 0..39 gives a rectangle off the
// sheet, which the blit refuses.
constexpr RECT ShipCellRect(int h) {
  return {kShipSize * (h % kSheetColumns), kShipSize * (h / kSheetColumns),
          kShipSize * (h % kSheetColumns) + kShipSize, kShipSize * (h / kSheetColumns) + kShipSize};
}

constexpr int kBackWidth = 640;
constexpr int kBackHeight = 480;

// Each slot is empty until CreateDisplay fills it and empty again after ReleaseDisplay.
extern IDirectDraw* ddraw;
extern IDirectDrawSurface* primarySurface;          // the screen; carries the clipper
extern IDirectDrawClipper* clipper;                 // bound to the game window
extern IDirectDrawSurface* backSurface;             // 640 x 480: every frame is composed here
extern IDirectDrawSurface* shipSheets[kShipKinds];  // 320 x 128: the 40 headings of a kind
extern IDirectDrawSurface* tileStrip;               // 320 x 16: block tile and shot dots
extern IDirectDrawPalette* shipPalette;             // built under the name "SSHIP"
extern IDirectDrawPalette* titlePalette;            // built under the name "SPLASH"
extern DWORD transparentColor;  // pixel (0,0) of ship sheet 0; the colour of an empty frame

// Runs the display's creation inside the window set-up: the display object and its
// cooperation level, then `fitWindow` (the shell sizes and places the window), then the
// surfaces, clipper and pictures. Shows its own error box; false on failure.
bool CreateDisplay(void (*fitWindow)());
// Restores every surface, rebuilds the palettes and reloads the sprite pictures.
bool RestoreDisplay();
// Releases every display object that exists and empties its slot.
void ReleaseDisplay();

// The 3-3-2 palette, with the colours of the bitmap resource or, failing that, of the
// file of that name; null when the palette object cannot be made.
IDirectDrawPalette* BuildPalette(LPCSTR name);
// Stretches the bitmap's rectangle (x, y, width, height; 0 for the bitmap's own width or
// height) onto the whole surface; the result of the surface's GetDC.
HRESULT DDCopyBitmap(IDirectDrawSurface* surface, HBITMAP bitmap, int x, int y, int width,
                     int height);
// The raw pixel value at (0,0), or 0xFFFFFFFF when the surface cannot be locked.
DWORD ReadKeyColor(IDirectDrawSurface* surface);
// The surface's source colour key becomes its own (0,0) pixel.
void SetSourceKey(IDirectDrawSurface* surface);

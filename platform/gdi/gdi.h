// The drawing layer: bitmap resources loaded as DIB sections, memory device contexts, and
// StretchBlt into the device context of a display surface (32-bit 0x00RRGGBB pixels).
#pragma once

#include "platform/win/types.h"

QUARBO_DECLARE_HANDLE(HBITMAP);

// A bitmap's description as GetObjectA gives it.
struct BITMAP {
  LONG bmType;        // 0
  LONG bmWidth;       // pixels
  LONG bmHeight;      // pixels, always positive
  LONG bmWidthBytes;  // bytes per row of bmBits
  WORD bmPlanes;      // 1
  WORD bmBitsPixel;   // 1, 4, 8, 24 or 32
  LPVOID bmBits;      // the DIB section's rows, in the order the bitmap stores them
};

// The 40-byte information header that begins a bitmap resource (after the 14-byte file
// header in a file). Read it from bytes with memcpy; every field is outside input.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: rows stored bottom-up
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;  // 0: 2 to the power biBitCount
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// A colour table entry as bitmaps store it: blue, green, red, reserved.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// A palette entry: red, green, blue, flags.
struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

#define BI_RGB 0u
#define IMAGE_BITMAP 0u
#define LR_DEFAULTCOLOR 0x00000000u
#define LR_LOADFROMFILE 0x00000010u
#define LR_CREATEDIBSECTION 0x00002000u
#define SRCCOPY 0x00CC0020u

// IMAGE_BITMAP resource `name` of `instance` (text or MAKEINTRESOURCE), an uncompressed
// 1, 4, 8, 24 or 32-bit BMP, as a DIB section; cx and cy 0 keep its own size, others
// resample it. Null when it is missing or any header field is out of range.
// LR_LOADFROMFILE is not offered.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
// A memory device context, compatible with the screen whatever `reference` is.
HDC CreateCompatibleDC(HDC reference);
// Selects a bitmap into a memory device context; returns the one it replaces (at first
// the context's default bitmap). Null when either is unknown or the bitmap is selected
// into another context.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Copies a bitmap's BITMAP description into `out` (`size` bytes of room); returns the
// bytes written, or sizeof(BITMAP) for a null `out`; 0 for an unknown object.
int GetObjectA(HGDIOBJ object, int size, LPVOID out);
// SRCCOPY of the source rectangle of the bitmap selected into `src` onto the destination
// rectangle of a surface's context, stretched (nearest pixel) and clipped to both; colour
// indices become pixels through the bitmap's own colour table. Widths and heights must be
// positive. FALSE for another operation or unknown contexts.
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop);
// Frees a memory device context; its bitmap stays and is no longer selected.
BOOL DeleteDC(HDC dc);
// Frees a bitmap; FALSE while it is selected into a context, or for an unknown object.
BOOL DeleteObject(HGDIOBJ object);

namespace platform {
// A device context over 32-bit 0x00RRGGBB pixels that the caller owns: what a display
// surface hands out from GetDC. Freed by DestroySurfaceDC, never by DeleteDC.
HDC CreateSurfaceDC(uint32_t* pixels, int width, int height, int pitchBytes);
void DestroySurfaceDC(HDC dc);
}  // namespace platform

// The display: a display object, surfaces of 32-bit 0x00RRGGBB pixels, the primary surface
// shown in the game window, clippers, 256-colour palettes and source colour keys.
// The desktop is always 32 bits per pixel, so palettes are kept but change no pixel.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/win/types.h"

// Status codes.
#define DD_OK S_OK
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_UNSUPPORTED ((HRESULT)0x80004001)
#define DDERR_INVALIDOBJECT ((HRESULT)0x88760082)
#define DDERR_INVALIDRECT ((HRESULT)0x88760096)
#define DDERR_NOCOOPERATIVELEVELSET ((HRESULT)0x887600D4)
#define DDERR_NOCOLORKEY ((HRESULT)0x887600D7)
#define DDERR_SURFACEBUSY ((HRESULT)0x887601AE)
#define DDERR_SURFACELOST ((HRESULT)0x887601C2)
#define DDERR_INVALIDDIRECTDRAWGUID ((HRESULT)0x88760231)
#define DDERR_WASSTILLDRAWING ((HRESULT)0x8876021C)
#define DDERR_NOTLOCKED ((HRESULT)0x88760248)
#define DDERR_DCALREADYCREATED ((HRESULT)0x8876026C)

// SetCooperativeLevel. Only windowed use exists here.
#define DDSCL_FULLSCREEN 0x00000001u
#define DDSCL_NORMAL 0x00000008u
#define DDSCL_EXCLUSIVE 0x00000010u

// DDSURFACEDESC.dwFlags: which fields are valid.
#define DDSD_CAPS 0x00000001u
#define DDSD_HEIGHT 0x00000002u
#define DDSD_WIDTH 0x00000004u
#define DDSD_PITCH 0x00000008u
#define DDSD_LPSURFACE 0x00000800u
#define DDSD_PIXELFORMAT 0x00001000u
#define DDSD_CKSRCBLT 0x00010000u

// DDSCAPS.dwCaps.
#define DDSCAPS_OFFSCREENPLAIN 0x00000040u
#define DDSCAPS_PRIMARYSURFACE 0x00000200u
#define DDSCAPS_SYSTEMMEMORY 0x00000800u

// DDPIXELFORMAT.dwFlags.
#define DDPF_RGB 0x00000040u

// Blt and BltFast.
#define DDBLT_COLORFILL 0x00000400u
#define DDBLT_KEYSRC 0x00008000u
#define DDBLT_WAIT 0x01000000u
#define DDBLTFAST_NOCOLORKEY 0x00000000u
#define DDBLTFAST_SRCCOLORKEY 0x00000001u
#define DDBLTFAST_DESTCOLORKEY 0x00000002u
#define DDBLTFAST_WAIT 0x00000010u

// Lock.
#define DDLOCK_SURFACEMEMORYPTR 0x00000000u
#define DDLOCK_WAIT 0x00000001u

// SetColorKey.
#define DDCKEY_COLORSPACE 0x00000001u
#define DDCKEY_SRCBLT 0x00000008u

// CreatePalette.
#define DDPCAPS_8BIT 0x00000004u
#define DDPCAPS_ALLOW256 0x00000040u

// A key matches the pixel values from low to high, both included.
struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};

struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
};

struct DDSCAPS {
  DWORD dwCaps;
};

// dwSize must be sizeof(DDSURFACEDESC).
struct DDSURFACEDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;
  LPVOID lpSurface;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
};

// dwSize must be sizeof(DDBLTFX).
struct DDBLTFX {
  DWORD dwSize;
  DWORD dwDDFX;
  DWORD dwROP;
  DWORD dwFillColor;
  DDCOLORKEY ddckDestColorkey;
  DDCOLORKEY ddckSrcColorkey;
};

class IDirectDrawClipper;
class IDirectDrawPalette;

class IDirectDrawSurface : public IUnknown {
 public:
  // Copies src's rectangle (whole surface when null) onto dst (whole surface when null),
  // stretching when the sizes differ; or, with DDBLT_COLORFILL, fills dst with
  // fx->dwFillColor. Onto the primary surface the copy goes into the clipper's window.
  // Rectangles outside their surface fail with DDERR_INVALIDRECT and draw nothing.
  virtual HRESULT Blt(const RECT* dst, IDirectDrawSurface* src, const RECT* srcRect, DWORD flags,
                      DDBLTFX* fx) = 0;
  // Copies src's rectangle to (x, y) at the same size, without clipping: a rectangle that
  // does not lie wholly inside both surfaces fails with DDERR_INVALIDRECT. With
  // DDBLTFAST_SRCCOLORKEY, pixels matching src's source key are left out.
  virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface* src, const RECT* srcRect,
                          DWORD trans) = 0;
  // A device context drawing into the surface (GDI StretchBlt); hand it back with
  // ReleaseDC. The surface cannot be locked or blitted meanwhile.
  virtual HRESULT GetDC(HDC* dc) = 0;
  // Size, pitch and pixel format.
  virtual HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) = 0;
  // DDERR_SURFACELOST while the surface's memory is lost, else DD_OK.
  virtual HRESULT IsLost() = 0;
  // The pixels of the rectangle (whole surface when null) at desc->lpSurface until Unlock.
  virtual HRESULT Lock(const RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;
  // Gives a lost surface its memory back, without its content.
  virtual HRESULT Restore() = 0;
  virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;
  // DDCKEY_SRCBLT: the key that DDBLTFAST_SRCCOLORKEY and DDBLT_KEYSRC leave out; a null
  // key removes it.
  virtual HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
  virtual HRESULT SetPalette(IDirectDrawPalette* palette) = 0;
  virtual HRESULT Unlock(LPVOID surfaceData) = 0;
};

class IDirectDrawClipper : public IUnknown {
 public:
  // Confines blits onto the primary surface to this window's client area.
  virtual HRESULT SetHWnd(DWORD flags, HWND hwnd) = 0;
};

// 256 entries; on a 32-bit desktop they change no pixel.
class IDirectDrawPalette : public IUnknown {};

class IDirectDraw : public IUnknown {
 public:
  virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, IUnknown* outer) = 0;
  // flags must hold DDPCAPS_8BIT; entries points to 256 entries.
  virtual HRESULT CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** out,
                                IUnknown* outer) = 0;
  // The primary surface (DDSD_CAPS, DDSCAPS_PRIMARYSURFACE) or an off-screen plain one
  // (DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN) in the desktop's format.
  virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, IUnknown* outer) = 0;
  // DDSCL_NORMAL only: windowed, the display mode is never changed. hwnd may be null.
  virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
};

// The display object of the default driver (a null driver GUID).
HRESULT DirectDrawCreate(GUID* driver, IDirectDraw** out, IUnknown* outer);

namespace platform {
// Tests replace the display: DirectDrawCreate then calls `create` instead. A null function
// restores the real one.
typedef HRESULT (*DirectDrawCreateFn)(GUID* driver, IDirectDraw** out, IUnknown* outer);
void SetDirectDrawCreateForTest(DirectDrawCreateFn create);

// Test hooks on surfaces of the real display; false for any other object.
// Lost: every call but IsLost and Restore fails with DDERR_SURFACELOST until Restore.
bool SetSurfaceLostForTest(IDirectDrawSurface* surface);
// Busy: the next `calls` calls that meet the surface without a wait flag fail with
// DDERR_WASSTILLDRAWING; a call with a wait flag waits the rest out.
bool SetSurfaceBusyForTest(IDirectDrawSurface* surface, int calls);
// Every surface of the real display is lost, as when the display memory is taken away.
void LoseAllSurfacesForTest();
}  // namespace platform

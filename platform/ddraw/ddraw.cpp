// The display object, clippers, palettes, and the creation of surfaces.
#include <cstring>
#include <new>

#include "platform/ddraw/objects.h"
#include "platform/win/window.h"

namespace ddraw_impl {
namespace {

// Bounds each side of a surface. At the limit, 16384 x 16384 is 268,435,456 pixels, which still
// fits an int.
constexpr int kMaxSide = 16384;

// A window handle the window layer knows; null stands for no window.
bool acceptableWindow(HWND hwnd) { return !hwnd || IsWindow(hwnd); }

void screenSize(int* width, int* height) {
  *width = GetSystemMetrics(SM_CXSCREEN);
  *height = GetSystemMetrics(SM_CYSCREEN);
  // One bad measure replaces both, so the primary surface always gets sides from 1 to kMaxSide.
  if (*width <= 0 || *height <= 0 || *width > kMaxSide || *height > kMaxSide) {
    *width = 640;
    *height = 480;
  }
}

}  // namespace

// A null window is accepted and detaches the clipper; a refused call keeps the earlier window.
HRESULT Clipper::SetHWnd(DWORD flags, HWND hwnd) {
  if (flags != 0 || !acceptableWindow(hwnd)) return DDERR_INVALIDPARAMS;
  window_ = hwnd;
  return DD_OK;
}

// Copies all 256 entries, so source must hold that many and need not outlive the call.
Palette::Palette(const PALETTEENTRY* source) { std::memcpy(entries, source, sizeof entries); }

HRESULT DirectDraw::CreateClipper(DWORD flags, IDirectDrawClipper** out, IUnknown* outer) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // Checked after *out is cleared, so a refusal here leaves the caller a null pointer.
  if (flags != 0 || outer) return DDERR_INVALIDPARAMS;
  *out = new Clipper;
  return DD_OK;
}

HRESULT DirectDraw::CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** out,
                                  IUnknown* outer) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // DDPCAPS_8BIT is required and DDPCAPS_ALLOW256 may join it: 0x44 passes, 0x40 alone fails.
  if (!(flags & DDPCAPS_8BIT) || (flags & ~(DDPCAPS_8BIT | DDPCAPS_ALLOW256)) || !entries || outer)
    return DDERR_INVALIDPARAMS;
  *out = new Palette(entries);
  return DD_OK;
}

HRESULT DirectDraw::CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, IUnknown* outer) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC) || outer) return DDERR_INVALIDPARAMS;
  // SetCooperativeLevel must have succeeded once on this object first.
  if (!cooperative_) return DDERR_NOCOOPERATIVELEVELSET;
  const DWORD flags = desc->dwFlags;
  if (!(flags & DDSD_CAPS) || (flags & ~(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_CKSRCBLT)))
    return DDERR_INVALIDPARAMS;
  // The system memory bit makes no difference, so 0x840 counts as plain off-screen, 0x40.
  const DWORD caps = desc->ddsCaps.dwCaps & ~DDSCAPS_SYSTEMMEMORY;
  const bool sized = (flags & DDSD_WIDTH) && (flags & DDSD_HEIGHT);
  int width = 0, height = 0;
  bool primary = false;
  if (caps == DDSCAPS_PRIMARYSURFACE) {
    // The primary takes its size from the screen, so a caller's size is refused rather than
    // ignored.
    if (flags & (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    primary = true;
    screenSize(&width, &height);
  } else if (caps == DDSCAPS_OFFSCREENPLAIN) {
    // Compared while still unsigned: 0xFFFFFFFF is refused here instead of turning into -1 in the
    // casts below.
    if (!sized || desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > kMaxSide ||
        desc->dwHeight > kMaxSide)
      return DDERR_INVALIDPARAMS;
    width = int(desc->dwWidth);
    height = int(desc->dwHeight);
  } else {
    return DDERR_INVALIDPARAMS;
  }
  Surface* surface = nullptr;
  // The pixel memory can be large, up to 1 GiB at four bytes a pixel, so a failed allocation
  // becomes a status code.
  try {
    surface = new Surface(primary, width, height, window_);
  } catch (const std::bad_alloc&) {
    return DDERR_OUTOFMEMORY;
  }
  if (flags & DDSD_CKSRCBLT) {
    DDCOLORKEY key = desc->ddckCKSrcBlt;
    // A refused key fails the whole creation. Release gives up the new surface, and *out is still
    // null because it is set only at the end.
    if (surface->SetColorKey(DDCKEY_SRCBLT | DDCKEY_COLORSPACE, &key) != DD_OK) {
      surface->Release();
      return DDERR_INVALIDPARAMS;
    }
  }
  *out = surface;
  return DD_OK;
}

HRESULT DirectDraw::SetCooperativeLevel(HWND hwnd, DWORD flags) {
  // Tested first so that full-screen requests get DDERR_UNSUPPORTED, not the general parameter
  // error. Either failure keeps the earlier window and level.
  if (flags & (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE)) return DDERR_UNSUPPORTED;
  if (flags != DDSCL_NORMAL || !acceptableWindow(hwnd)) return DDERR_INVALIDPARAMS;
  window_ = hwnd;
  cooperative_ = true;
  return DD_OK;
}

}  // namespace ddraw_impl

namespace {
platform::DirectDrawCreateFn g_createOverride = nullptr;
}

namespace platform {

void SetDirectDrawCreateForTest(DirectDrawCreateFn create) { g_createOverride = create; }

bool SetSurfaceLostForTest(IDirectDrawSurface* surface) {
  // The cast gives null for a null pointer or another implementation's surface, and the hook then
  // returns false.
  auto* s = dynamic_cast<ddraw_impl::Surface*>(surface);
  if (!s) return false;
  s->markLost();
  return true;
}

bool SetSurfaceBusyForTest(IDirectDrawSurface* surface, int calls) {
  auto* s = dynamic_cast<ddraw_impl::Surface*>(surface);
  if (!s) return false;
  s->setBusy(calls);
  return true;
}

void LoseAllSurfacesForTest() { ddraw_impl::Surface::LoseAll(); }

}  // namespace platform

HRESULT DirectDrawCreate(GUID* driver, IDirectDraw** out, IUnknown* outer) {
  // Comes before every check, so the replacement receives the arguments untouched, even a null
  // out.
  if (g_createOverride) return g_createOverride(driver, out, outer);
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (outer) return DDERR_INVALIDPARAMS;
  if (driver) return DDERR_INVALIDDIRECTDRAWGUID;
  *out = new ddraw_impl::DirectDraw;
  return DD_OK;
}

// Surfaces: system-memory pixels in the desktop's 32-bit format, checked blits, locks,
// device contexts for the drawing layer, and the primary surface, which stands for the
// screen: a blit onto it is shown in the clipper's window.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/ddraw/objects.h"
#include "platform/ddraw/pacing.h"
#include "platform/ddraw/pixels.h"
#include "platform/win/native.h"
#include "platform/win/window.h"

namespace ddraw_impl {
namespace {

// Coordinates on the screen further out than this are refused rather than passed on.
constexpr LONG kScreenLimit = 1 << 24;

// The set holds plain pointers and owns nothing: the constructor adds each surface and the
// destructor takes it out. Being a local static, it is built on first use, so it exists before the
// first surface registers.
std::unordered_set<Surface*>& liveSurfaces() {
  static std::unordered_set<Surface*> live;
  return live;
}

// The rectangle (the whole surface when null) if it is not empty and lies inside.
bool inside(const RECT* rect, int width, int height, RECT* out) {
  // Right and bottom are exclusive: on a surface 640 wide, right = 640 passes and 641 is refused.
  // A rectangle that sticks out is refused, not clipped, and `out` is written only on success, so
  // callers can subtract its edges and get positive sizes.
  const RECT r = rect ? *rect : RECT{0, 0, width, height};
  if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > width ||
      r.bottom > height)
    return false;
  *out = r;
  return true;
}

}  // namespace

Surface::Surface(bool primary, int width, int height, HWND cooperativeWindow)
    : primary_(primary), width_(width), height_(height), cooperativeWindow_(cooperativeWindow) {
  // The primary surface gets no pixels, which is why the methods below turn it away before they
  // touch memory. The factors are widened first so that the product is not computed in int.
  if (!primary_) pixels_.assign(size_t(width_) * size_t(height_), 0);
  liveSurfaces().insert(this);
}

// The device context goes first, since it was made over the memory of pixels_, which is freed only
// after this body. The releases give back the references taken in SetClipper and SetPalette.
Surface::~Surface() {
  liveSurfaces().erase(this);
  if (dc_) platform::DestroySurfaceDC(dc_);
  if (clipper_) clipper_->Release();
  if (palette_) palette_->Release();
}

// markLost must not create or destroy a surface, as that would change the set during the loop.
// Each surface then refuses blits, locks and device contexts until its own Restore.
void Surface::LoseAll() {
  for (Surface* s : liveSurfaces()) s->markLost();
}

// The gate before pixels are used. Loss is reported ahead of everything else. Without `wait`, each
// call takes one off busy_, so busy_ = 2 gives two DDERR_WASSTILLDRAWING answers and the third
// call goes on; with `wait` the count drops to zero at once. Waiting does not help against an open
// lock or device context, which the caller must end.
HRESULT Surface::ready(bool wait) {
  if (lost_) return DDERR_SURFACELOST;
  if (busy_ > 0) {
    if (!wait) {
      --busy_;
      return DDERR_WASSTILLDRAWING;
    }
    busy_ = 0;
  }
  if (locked_ || dc_) return DDERR_SURFACEBUSY;
  return DD_OK;
}

void Surface::describe(DDSURFACEDESC* desc) const {
  // Kept aside because the memset wipes it, and callers' structures are checked by this size.
  const DWORD size = desc->dwSize;
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = size;
  desc->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc->dwWidth = DWORD(width_);
  desc->dwHeight = DWORD(height_);
  // Bytes here, unlike the pixel loops: a width of 640 gives 2560.
  desc->lPitch = LONG(width_) * 4;
  if (hasKey_) {
    desc->dwFlags |= DDSD_CKSRCBLT;
    desc->ddckCKSrcBlt = key_;
  }
  desc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc->ddpfPixelFormat.dwFlags = DDPF_RGB;
  desc->ddpfPixelFormat.dwRGBBitCount = 32;
  desc->ddpfPixelFormat.dwRBitMask = 0x00FF0000;
  desc->ddpfPixelFormat.dwGBitMask = 0x0000FF00;
  desc->ddpfPixelFormat.dwBBitMask = 0x000000FF;
  desc->ddsCaps.dwCaps =
      primary_ ? DDSCAPS_PRIMARYSURFACE : (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
}

// Reached only from Blt, which has checked srcRect and found both surfaces ready. `dst` is in
// screen coordinates and may lie partly off the screen, so left = -100 is accepted; only empty or
// very distant rectangles are refused.
HRESULT Surface::present(const RECT* dst, Surface* src, const RECT& srcRect) {
  const RECT d = dst ? *dst : RECT{0, 0, width_, height_};
  if (d.left >= d.right || d.top >= d.bottom || d.left < -kScreenLimit || d.top < -kScreenLimit ||
      d.right > kScreenLimit || d.bottom > kScreenLimit)
    return DDERR_INVALIDRECT;
  // A clipper replaces the cooperative window even if its own window is null, in which case
  // nothing is shown and no pacing takes place.
  HWND window = cooperativeWindow_;
  if (auto* c = dynamic_cast<Clipper*>(clipper_)) window = c->window();
  // Without a window no part of the screen is ours: the whole copy is clipped away.
  if (!window) return DD_OK;
  // Both corners are moved by the window's position. With the client area starting at screen (100,
  // 50), the rectangle (110, 60)-(430, 300) becomes (10, 10)-(330, 250).
  POINT topLeft = {d.left, d.top};
  POINT bottomRight = {d.right, d.bottom};
  if (!ScreenToClient(window, &topLeft) || !ScreenToClient(window, &bottomRight))
    return DDERR_GENERIC;
  const RECT client = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  const bool shown = platform::PresentToWindow(window, src->pixels_.data(), src->width_,
                                               src->height_, src->width_ * 4, srcRect, client);
  // The wait for the next frame's turn comes after the present, so that the next frame
  // reads the keyboard as soon as it is due and shows what it read at once.
  PaceAfterPresent(window);
  // A failed present is reported only here, after the pacing, so it takes its frame's time as
  // well.
  return shown ? DD_OK : DDERR_GENERIC;
}

HRESULT Surface::Blt(const RECT* dst, IDirectDrawSurface* srcInterface, const RECT* srcRect,
                     DWORD flags, DDBLTFX* fx) {
  // Unknown flags are refused rather than ignored. All arguments are checked before ready() is
  // asked, so a malformed call does not use up a count of busy_.
  if (flags & ~(DDBLT_COLORFILL | DDBLT_KEYSRC | DDBLT_WAIT)) return DDERR_INVALIDPARAMS;
  const bool wait = (flags & DDBLT_WAIT) != 0;
  if (fx && fx->dwSize != sizeof(DDBLTFX)) return DDERR_INVALIDPARAMS;

  // A fill ignores the source arguments and writes dwFillColor as it stands, in the surface's own
  // pixel format.
  if (flags & DDBLT_COLORFILL) {
    if (!fx || (flags & DDBLT_KEYSRC)) return DDERR_INVALIDPARAMS;
    if (primary_) return DDERR_UNSUPPORTED;
    RECT d;
    if (!inside(dst, width_, height_, &d)) return DDERR_INVALIDRECT;
    if (HRESULT hr = ready(wait); hr != DD_OK) return hr;
    ddpixels::Fill(at(d.left, d.top), size_t(width_), d.right - d.left, d.bottom - d.top,
                   fx->dwFillColor);
    return DD_OK;
  }

  // The cast yields null both for a null source and for an object that is not a Surface.
  auto* src = dynamic_cast<Surface*>(srcInterface);
  if (!src) return DDERR_INVALIDPARAMS;
  if (src->primary_) return DDERR_UNSUPPORTED;
  const bool keyed = (flags & DDBLT_KEYSRC) != 0;
  if (keyed && (primary_ || !src->hasKey_)) return primary_ ? DDERR_UNSUPPORTED : DDERR_NOCOLORKEY;
  RECT s;
  if (!inside(srcRect, src->width_, src->height_, &s)) return DDERR_INVALIDRECT;
  // For the primary, `d` stays zero and unused: present checks the destination itself, against
  // screen limits.
  RECT d = {0, 0, 0, 0};
  if (!primary_ && !inside(dst, width_, height_, &d)) return DDERR_INVALIDRECT;
  if (HRESULT hr = ready(wait); hr != DD_OK) return hr;
  // Two busy surfaces are counted down one after the other: with one count on each and no wait,
  // the first call fails on the destination, the second on the source, and the third draws.
  if (src != this)
    if (HRESULT hr = src->ready(wait); hr != DD_OK) return hr;
  // Must come before at() is called on this surface, which has no pixels when primary.
  if (primary_) return present(dst, src, s);

  const int sw = s.right - s.left, sh = s.bottom - s.top;
  const int dw = d.right - d.left, dh = d.bottom - d.top;
  const uint32_t* from = src->at(s.left, s.top);
  size_t fromPitch = size_t(src->width_);
  std::vector<uint32_t> copy;
  if (src == this) {
    // Onto itself: read the source from a copy, so that overlap cannot smear it.
    copy.resize(size_t(sw) * size_t(sh));
    ddpixels::Copy(copy.data(), size_t(sw), from, fromPitch, sw, sh);
    from = copy.data();
    // The copy is packed without gaps, so its pitch is the rectangle's width, not the surface's.
    fromPitch = size_t(sw);
  }
  const DWORD low = src->key_.dwColorSpaceLowValue, high = src->key_.dwColorSpaceHighValue;
  uint32_t* to = at(d.left, d.top);
  // A difference in either direction is enough to stretch: 16x16 onto 32x16 goes this way. The key
  // values count only when `keyed` is set.
  if (dw != sw || dh != sh)
    ddpixels::Stretch(to, size_t(width_), dw, dh, from, fromPitch, sw, sh, keyed, low, high);
  else if (keyed)
    ddpixels::CopyKeyed(to, size_t(width_), from, fromPitch, sw, sh, low, high);
  else
    ddpixels::Copy(to, size_t(width_), from, fromPitch, sw, sh);
  return DD_OK;
}

// Takes its destination size from the source rectangle, so it never stretches, and the result must
// fit whole.
HRESULT Surface::BltFast(DWORD x, DWORD y, IDirectDrawSurface* srcInterface, const RECT* srcRect,
                         DWORD trans) {
  if (trans & ~(DDBLTFAST_SRCCOLORKEY | DDBLTFAST_DESTCOLORKEY | DDBLTFAST_WAIT))
    return DDERR_INVALIDPARAMS;
  if (trans & DDBLTFAST_DESTCOLORKEY) return DDERR_UNSUPPORTED;
  auto* src = dynamic_cast<Surface*>(srcInterface);
  if (!src) return DDERR_INVALIDPARAMS;
  if (primary_ || src->primary_) return DDERR_UNSUPPORTED;
  RECT s;
  if (!inside(srcRect, src->width_, src->height_, &s)) return DDERR_INVALIDRECT;
  const int w = s.right - s.left, h = s.bottom - s.top;
  // Added in 64 bits because x and y are unsigned and unchecked: in 32 bits, x = 0xFFFFFFFF with w
  // = 1 would wrap to 0 and pass.
  if (uint64_t(x) + uint64_t(w) > uint64_t(width_) || uint64_t(y) + uint64_t(h) > uint64_t(height_))
    return DDERR_INVALIDRECT;
  const bool keyed = (trans & DDBLTFAST_SRCCOLORKEY) != 0;
  if (keyed && !src->hasKey_) return DDERR_NOCOLORKEY;
  const bool wait = (trans & DDBLTFAST_WAIT) != 0;
  if (HRESULT hr = ready(wait); hr != DD_OK) return hr;
  if (src != this)
    if (HRESULT hr = src->ready(wait); hr != DD_OK) return hr;

  const uint32_t* from = src->at(s.left, s.top);
  size_t fromPitch = size_t(src->width_);
  std::vector<uint32_t> copy;
  // Same precaution as in Blt: overlapping rows are read from a packed copy.
  if (src == this) {
    copy.resize(size_t(w) * size_t(h));
    ddpixels::Copy(copy.data(), size_t(w), from, fromPitch, w, h);
    from = copy.data();
    fromPitch = size_t(w);
  }
  uint32_t* to = at(int(x), int(y));
  if (keyed)
    ddpixels::CopyKeyed(to, size_t(width_), from, fromPitch, w, h, src->key_.dwColorSpaceLowValue,
                        src->key_.dwColorSpaceHighValue);
  else
    ddpixels::Copy(to, size_t(width_), from, fromPitch, w, h);
  return DD_OK;
}

HRESULT Surface::GetDC(HDC* dc) {
  if (!dc) return DDERR_INVALIDPARAMS;
  *dc = nullptr;
  if (primary_) return DDERR_UNSUPPORTED;
  // Asked before ready(), which would report the same state as DDERR_SURFACEBUSY.
  if (dc_) return DDERR_DCALREADYCREATED;
  if (HRESULT hr = ready(true); hr != DD_OK) return hr;
  // The context works directly on pixels_. While dc_ is set, ready() refuses blits and locks,
  // until ReleaseDC.
  dc_ = platform::CreateSurfaceDC(pixels_.data(), width_, height_, width_ * 4);
  if (!dc_) return DDERR_GENERIC;
  *dc = dc_;
  return DD_OK;
}

HRESULT Surface::ReleaseDC(HDC dc) {
  // The first test matters for a null `dc`, which would otherwise match an empty dc_.
  if (!dc_ || dc != dc_) return DDERR_INVALIDPARAMS;
  platform::DestroySurfaceDC(dc_);
  dc_ = nullptr;
  return DD_OK;
}

HRESULT Surface::GetSurfaceDesc(DDSURFACEDESC* desc) {
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
  // Does not ask ready(), so a lost, busy or locked surface can still be described.
  describe(desc);
  return DD_OK;
}

HRESULT Surface::IsLost() { return lost_ ? DDERR_SURFACELOST : DD_OK; }

HRESULT Surface::Lock(const RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE) {
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
  if (primary_) return DDERR_UNSUPPORTED;
  RECT r;
  if (!inside(rect, width_, height_, &r)) return DDERR_INVALIDRECT;
  if (HRESULT hr = ready((flags & DDLOCK_WAIT) != 0); hr != DD_OK) return hr;
  describe(desc);
  // Added after describe(), which clears the structure. Size and pitch remain those of the whole
  // surface even when only a part is locked; lpSurface alone points to the part's first pixel.
  desc->dwFlags |= DDSD_LPSURFACE;
  desc->lpSurface = at(r.left, r.top);
  locked_ = true;
  return DD_OK;
}

// One lock at a time covers the whole surface, so the pointer is not needed to find it.
HRESULT Surface::Unlock(LPVOID) {
  if (!locked_) return DDERR_NOTLOCKED;
  locked_ = false;
  return DD_OK;
}

HRESULT Surface::Restore() {
  // A surface that was not lost keeps its content.
  if (lost_) {
    // The memory comes back, its content does not.
    std::fill(pixels_.begin(), pixels_.end(), 0u);
    lost_ = false;
  }
  return DD_OK;
}

HRESULT Surface::SetClipper(IDirectDrawClipper* clipper) {
  // The new reference is taken before the old one is dropped, so setting the same clipper again
  // cannot destroy it in between. Null just detaches.
  if (clipper) clipper->AddRef();
  if (clipper_) clipper_->Release();
  clipper_ = clipper;
  return DD_OK;
}

HRESULT Surface::SetColorKey(DWORD flags, DDCOLORKEY* key) {
  if (!(flags & DDCKEY_SRCBLT) || (flags & ~(DDCKEY_SRCBLT | DDCKEY_COLORSPACE)))
    return DDERR_UNSUPPORTED;
  if (!key) {
    hasKey_ = false;
    return DD_OK;
  }
  DDCOLORKEY k = *key;
  // Without DDCKEY_COLORSPACE the caller's high value is ignored and the key is a single colour:
  // low 0xFF00FF with high 0 becomes 0xFF00FF for both.
  if (!(flags & DDCKEY_COLORSPACE)) k.dwColorSpaceHighValue = k.dwColorSpaceLowValue;
  // Compared as whole 32-bit numbers, not per colour channel. On refusal the previous key stays in
  // force.
  if (k.dwColorSpaceLowValue > k.dwColorSpaceHighValue) return DDERR_INVALIDPARAMS;
  key_ = k;
  hasKey_ = true;
  return DD_OK;
}

HRESULT Surface::SetPalette(IDirectDrawPalette* palette) {
  // Same order as in SetClipper, for the same reason.
  if (palette) palette->AddRef();
  if (palette_) palette_->Release();
  palette_ = palette;
  return DD_OK;
}

}  // namespace ddraw_impl

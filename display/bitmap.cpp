// Pictures into surfaces through the drawing layer, and colour keys read back from them.
#include <cstring>

#include "display/display.h"
#include "platform/win/system.h"

HRESULT DDCopyBitmap(IDirectDrawSurface* surface, HBITMAP bitmap, int x, int y, int width,
                     int height) {
  if (!bitmap || !surface) return E_FAIL;
  // A lost surface has no memory to draw into, so it is brought back before GetDC is asked for.
  surface->Restore();
  HDC memory = CreateCompatibleDC(nullptr);
  if (!memory) OutputDebugStringA("createcompatible dc failed\n");
  SelectObject(memory, bitmap);
  BITMAP bm = {};
  GetObjectA(bitmap, sizeof bm, &bm);
  // ShowTitle passes 0 for both sizes and so takes the whole picture.
  if (width == 0) width = bm.bmWidth;
  if (height == 0) height = bm.bmHeight;

  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
  surface->GetSurfaceDesc(&desc);

  HDC target = nullptr;
  const HRESULT hr = surface->GetDC(&target);
  if (hr == DD_OK) {
    StretchBlt(target, 0, 0, int(desc.dwWidth), int(desc.dwHeight), memory, x, y, width, height,
               SRCCOPY);
    surface->ReleaseDC(target);
  }
  // The DC goes first, because the callers delete the bitmap next and GDI does not delete one that
  // is still selected.
  DeleteDC(memory);
  return hr;
}

DWORD ReadKeyColor(IDirectDrawSurface* surface) {
  if (!surface) return 0xFFFFFFFFu;
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  HRESULT hr;
  // Only a busy surface is asked again; any other failure leaves the loop.
  while ((hr = surface->Lock(nullptr, &desc, 0, nullptr)) == DDERR_WASSTILLDRAWING) {
  }
  if (hr != DD_OK) return 0xFFFFFFFFu;
  DWORD value = 0xFFFFFFFFu;
  if (desc.lpSurface) {
    std::memcpy(&value, desc.lpSurface, sizeof value);
    const DWORD bits = desc.ddpfPixelFormat.dwRGBBitCount;
    // Four bytes were copied whatever the depth, so neighbouring pixels are masked off: at 8 bits
    // the mask is 0xFF. At 32 the shift would be undefined.
    if (bits > 0 && bits < 32) value &= (DWORD(1) << bits) - 1;
  }
  surface->Unlock(desc.lpSurface);
  return value;
}

void SetSourceKey(IDirectDrawSurface* surface) {
  if (!surface) return;
  DDCOLORKEY key;
  key.dwColorSpaceLowValue = key.dwColorSpaceHighValue = ReadKeyColor(surface);
  surface->SetColorKey(DDCKEY_SRCBLT, &key);
}

// The objects of the real display, shared by its source files.
#pragma once

#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/refcount.h"

namespace ddraw_impl {

// Every display object is reference counted; QueryInterface offers nothing else.
template <class Interface>
class Counted : public platform::RefCounted<Interface> {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
};

class Clipper final : public Counted<IDirectDrawClipper> {
 public:
  HRESULT SetHWnd(DWORD flags, HWND hwnd) override;
  HWND window() const { return window_; }

 private:
  HWND window_ = nullptr;
};

class Palette final : public Counted<IDirectDrawPalette> {
 public:
  explicit Palette(const PALETTEENTRY* entries);
  PALETTEENTRY entries[256];
};

class Surface final : public Counted<IDirectDrawSurface> {
 public:
  // An off-screen surface of width x height pixels (content black), or the primary
  // surface, which has the screen's size and no memory of its own.
  Surface(bool primary, int width, int height, HWND cooperativeWindow);
  ~Surface() override;

  HRESULT Blt(const RECT* dst, IDirectDrawSurface* src, const RECT* srcRect, DWORD flags,
              DDBLTFX* fx) override;
  HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface* src, const RECT* srcRect,
                  DWORD trans) override;
  HRESULT GetDC(HDC* dc) override;
  HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) override;
  HRESULT IsLost() override;
  HRESULT Lock(const RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) override;
  HRESULT ReleaseDC(HDC dc) override;
  HRESULT Restore() override;
  HRESULT SetClipper(IDirectDrawClipper* clipper) override;
  HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) override;
  HRESULT SetPalette(IDirectDrawPalette* palette) override;
  HRESULT Unlock(LPVOID surfaceData) override;

  void markLost() { lost_ = true; }
  void setBusy(int calls) { busy_ = calls > 0 ? calls : 0; }
  static void LoseAll();

 private:
  // DD_OK when a call may use the surface now: not lost, not still drawing (a call with
  // a wait flag waits that out), not locked and without a device context out.
  HRESULT ready(bool wait);
  void describe(DDSURFACEDESC* desc) const;
  HRESULT present(const RECT* dst, Surface* src, const RECT& srcRect);
  uint32_t* at(int x, int y) { return pixels_.data() + size_t(y) * size_t(width_) + size_t(x); }

  bool primary_;
  int width_, height_;
  std::vector<uint32_t> pixels_;  // width x height, pitch = width
  HWND cooperativeWindow_;
  bool hasKey_ = false;
  DDCOLORKEY key_ = {0, 0};
  IDirectDrawClipper* clipper_ = nullptr;
  IDirectDrawPalette* palette_ = nullptr;
  bool lost_ = false;
  int busy_ = 0;
  bool locked_ = false;
  HDC dc_ = nullptr;
};

class DirectDraw final : public Counted<IDirectDraw> {
 public:
  HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, IUnknown* outer) override;
  HRESULT CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** out,
                        IUnknown* outer) override;
  HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, IUnknown* outer) override;
  HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override;

 private:
  bool cooperative_ = false;
  HWND window_ = nullptr;
};

}  // namespace ddraw_impl

// A display for unit tests: every call is written to one log in call order, results can be
// forced per call, and surfaces hold real pixels so that pictures copied through the
// drawing layer can be looked at. Objects are kept alive by the FakeDisplay, so their
// reference counts can be checked after the game released them.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/ddraw/ddraw.h"

namespace fake {

class FakeDisplay;

// The results a test forces on one method: taken from the front, DD_OK once empty.
struct Script {
  std::deque<HRESULT> results;
  HRESULT next() {
    if (results.empty()) return DD_OK;
    const HRESULT r = results.front();
    results.pop_front();
    return r;
  }
};

class FakePalette : public IDirectDrawPalette {
 public:
  std::string name;  // "palette1", "palette2", ... in creation order
  DWORD flags = 0;
  std::array<PALETTEENTRY, 256> entries{};
  int refs = 1;

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  DWORD AddRef() override { return DWORD(++refs); }
  DWORD Release() override;
  FakeDisplay* owner = nullptr;
};

class FakeClipper : public IDirectDrawClipper {
 public:
  HWND window = nullptr;
  int refs = 1;
  FakeDisplay* owner = nullptr;

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  DWORD AddRef() override { return DWORD(++refs); }
  DWORD Release() override;
  HRESULT SetHWnd(DWORD flags, HWND hwnd) override;
};

// One Blt or BltFast call, whatever its result.
struct BlitCall {
  bool fast = false;
  DWORD x = 0, y = 0;    // BltFast
  bool hasDst = false;   // Blt
  RECT dst{};            //
  std::string source;    // the source surface's name, "" for none
  bool hasRect = false;  // a source rectangle was given
  RECT rect{};
  DWORD flags = 0;
  bool hasFx = false;
  DDBLTFX fx{};
  HRESULT result = DD_OK;
};

class FakeSurface : public IDirectDrawSurface {
 public:
  FakeSurface(FakeDisplay* owner, std::string name, bool primary, int width, int height);
  ~FakeSurface() override;

  std::string name;  // "primary", "back", "sheet0".."sheet3", "strip", or "WxH"
  bool primary;
  int width, height;
  std::vector<uint32_t> pixels;  // width x height, 0x00RRGGBB
  int refs = 1;

  Script blt, bltFast, lock, getDC, restore;
  std::vector<BlitCall> blits;
  bool hasKey = false;
  DDCOLORKEY key{};
  DWORD keyFlags = 0;
  IDirectDrawPalette* palette = nullptr;
  IDirectDrawClipper* clipper = nullptr;

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  DWORD AddRef() override { return DWORD(++refs); }
  DWORD Release() override;
  HRESULT Blt(const RECT* dst, IDirectDrawSurface* src, const RECT* srcRect, DWORD flags,
              DDBLTFX* fx) override;
  HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface* src, const RECT* srcRect,
                  DWORD trans) override;
  HRESULT GetDC(HDC* dc) override;
  HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) override;
  HRESULT IsLost() override { return DD_OK; }
  HRESULT Lock(const RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) override;
  HRESULT ReleaseDC(HDC dc) override;
  HRESULT Restore() override;
  HRESULT SetClipper(IDirectDrawClipper* clipper) override;
  HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) override;
  HRESULT SetPalette(IDirectDrawPalette* palette) override;
  HRESULT Unlock(LPVOID surfaceData) override;

 private:
  FakeDisplay* owner_;
  HDC dc_ = nullptr;
};

class FakeDirectDraw : public IDirectDraw {
 public:
  explicit FakeDirectDraw(FakeDisplay* owner) : owner_(owner) {}
  int refs = 1;
  HWND cooperativeWindow = nullptr;

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  DWORD AddRef() override { return DWORD(++refs); }
  DWORD Release() override;
  HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, IUnknown* outer) override;
  HRESULT CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** out,
                        IUnknown* outer) override;
  HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, IUnknown* outer) override;
  HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override;

 private:
  FakeDisplay* owner_;
};

// While one exists, DirectDrawCreate makes its FakeDirectDraw.
class FakeDisplay {
 public:
  FakeDisplay();
  ~FakeDisplay();
  FakeDisplay(const FakeDisplay&) = delete;
  FakeDisplay& operator=(const FakeDisplay&) = delete;

  // Forced results of the creation calls.
  HRESULT createResult = DD_OK, cooperativeResult = DD_OK, clipperResult = DD_OK;
  HRESULT setHWndResult = DD_OK, setClipperResult = DD_OK, paletteResult = DD_OK;
  // CreateSurface fails for the surface that would get this name ("" for none).
  std::string failSurface;
  HRESULT failSurfaceResult = DDERR_OUTOFMEMORY;
  // Restore fails with DDERR_SURFACELOST on every surface of this name ("" for none).
  std::string failRestore;

  // Every call, in order: "DirectDrawCreate", "SetCooperativeLevel", "CreateSurface back",
  // "Restore sheet0", "BltFast back", "SetPalette primary palette2", "Release strip", ...
  std::vector<std::string> log;
  void note(const std::string& entry) { log.push_back(entry); }
  // How many entries equal `entry`.
  int count(const std::string& entry) const;

  // The newest surface of that name; null when there is none.
  FakeSurface* surface(const std::string& name) const;
  const std::vector<std::unique_ptr<FakeSurface>>& surfaces() const { return surfaces_; }
  const std::vector<std::unique_ptr<FakePalette>>& palettes() const { return palettes_; }
  const std::vector<std::unique_ptr<FakeClipper>>& clippers() const { return clippers_; }
  const std::vector<std::unique_ptr<FakeDirectDraw>>& objects() const { return objects_; }
  // The name of a surface made by this display, "" for anything else.
  std::string nameOf(IDirectDrawSurface* surface) const;
  std::string nameOf(IDirectDrawPalette* palette) const;
  // True when every object made has been released down to 0 references.
  bool allReleased() const;

  // Used by the fake objects.
  FakeDirectDraw* makeDirectDraw();
  FakeSurface* makeSurface(bool primary, int width, int height);
  FakePalette* makePalette();
  FakeClipper* makeClipper();

 private:
  std::vector<std::unique_ptr<FakeSurface>> surfaces_;
  std::vector<std::unique_ptr<FakePalette>> palettes_;
  std::vector<std::unique_ptr<FakeClipper>> clippers_;
  std::vector<std::unique_ptr<FakeDirectDraw>> objects_;
  int sheets_ = 0;
};

// A headless game window of 640 x 480 client pixels at (x, y) on the screen, with the
// program's resources: sets GameWindow, ModuleInstance and windowRect as the shell would.
HWND MakeGameWindow(int x = 0, int y = 0);

// One frame of a game in full swing drawn onto the back surface, as the frame tick draws
// it: the clear, then for eight players shot and ship (all four kinds, many headings),
// then 100 blocks, then 48 fragments of three explosions. The same every time.
void DrawKnownFrame();

}  // namespace fake

/*
 * Plays the part of DirectDraw in unit tests. Constructing a display installs a creation function
 * that finds it through one global pointer, and the objects made from then on live in that
 * display's vectors. They write their calls to its log and take forced results from its fields or
 * from their own scripts. Release only lowers a count and frees nothing, so a test can inspect an
 * object until the display goes. The last part makes a headless window and draws a fixed picture
 * through the game's own drawing functions.
 */
#include "tests/fakes/fake_ddraw.h"

#include <algorithm>
#include <cstring>

#include "core/shell.h"
#include "display/display.h"
#include "display/draw.h"
#include "game/fragments.h"
#include "platform/gdi/gdi.h"
#include "platform/win/resource.h"
#include "platform/win/testing.h"
#include "platform/win/window.h"

namespace fake {
namespace {

// The current display. A later one takes its place, and destroying either clears the pointer, so
// tests keep one alive at a time.
FakeDisplay* g_display = nullptr;

HRESULT CreateFake(GUID*, IDirectDraw** out, IUnknown*) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (!g_display) return DDERR_GENERIC;
  g_display->note("DirectDrawCreate");
  // A forced failure leaves the caller's pointer null and makes no object, so allReleased has
  // nothing extra to wait for.
  if (g_display->createResult != DD_OK) return g_display->createResult;
  *out = g_display->makeDirectDraw();
  return DD_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------

// Every Release the game makes is logged; references a fake surface holds on its clipper
// and palette are dropped silently, so the log shows the game's own order.
template <class T>
void Drop(T* object) {
  // The casts at the callers give null for an empty slot, hence the test; the count stops at 0
  // instead of going negative.
  if (object && object->refs > 0) --object->refs;
}

DWORD FakePalette::Release() {
  owner->note("Release " + name);
  // A surplus Release leaves the count at 0 but is still logged, so the log is where a test can
  // notice it.
  if (refs > 0) --refs;
  return DWORD(refs);
}

DWORD FakeClipper::Release() {
  owner->note("Release clipper");
  if (refs > 0) --refs;
  return DWORD(refs);
}

HRESULT FakeClipper::SetHWnd(DWORD flags, HWND hwnd) {
  owner->note("SetHWnd");
  if (flags != 0) return DDERR_INVALIDPARAMS;
  // On a forced failure the window set earlier stays in place.
  if (owner->setHWndResult != DD_OK) return owner->setHWndResult;
  window = hwnd;
  return DD_OK;
}

// ---------------------------------------------------------------------------------------

FakeSurface::FakeSurface(FakeDisplay* owner, std::string n, bool prim, int w, int h)
    : name(std::move(n)), primary(prim), width(w), height(h), owner_(owner) {
  // Rows are stored without padding, so the pixel at (x, y) is at y * width + x; the pitch
  // reported elsewhere as width * 4 bytes depends on this.
  pixels.assign(size_t(w) * size_t(h), 0);
}

FakeSurface::~FakeSurface() {
  // Covers a DC that was never released. The destructor body runs before the members go, so the
  // pixel memory still exists while the DC is destroyed.
  if (dc_) platform::DestroySurfaceDC(dc_);
}

DWORD FakeSurface::Release() {
  owner_->note("Release " + name);
  // Only the step from 1 to 0 lets go of the clipper and palette. A further Release stops at the
  // first test, so their references are not dropped twice.
  if (refs > 0 && --refs == 0) {
    Drop(dynamic_cast<FakeClipper*>(clipper));
    Drop(dynamic_cast<FakePalette*>(palette));
    clipper = nullptr;
    palette = nullptr;
  }
  return DWORD(refs);
}

HRESULT FakeSurface::Blt(const RECT* dst, IDirectDrawSurface* src, const RECT* srcRect, DWORD flags,
                         DDBLTFX* fx) {
  owner_->note("Blt " + name);
  BlitCall c;
  c.hasDst = dst != nullptr;
  if (dst) c.dst = *dst;
  c.source = src ? owner_->nameOf(src) : "";
  c.hasRect = srcRect != nullptr;
  if (srcRect) c.rect = *srcRect;
  c.flags = flags;
  c.hasFx = fx != nullptr;
  if (fx) c.fx = *fx;
  // The result is taken before the call is recorded, so failed blits appear in the list too, each
  // with the result the game saw.
  c.result = blt.next();
  blits.push_back(c);
  // Only a successful colour fill of the whole surface changes pixels. A fill with a destination
  // rectangle, or a copy from another surface, is just recorded.
  if (c.result == DD_OK && (flags & DDBLT_COLORFILL) && fx && !dst)
    std::fill(pixels.begin(), pixels.end(), fx->dwFillColor);
  return c.result;
}

HRESULT FakeSurface::BltFast(DWORD x, DWORD y, IDirectDrawSurface* src, const RECT* srcRect,
                             DWORD trans) {
  owner_->note("BltFast " + name);
  BlitCall c;
  c.fast = true;
  c.x = x;
  c.y = y;
  c.source = src ? owner_->nameOf(src) : "";
  c.hasRect = srcRect != nullptr;
  if (srcRect) c.rect = *srcRect;
  c.flags = trans;
  // Takes from a script separate from Blt's, so forcing one kind of blit to fail leaves the other
  // alone. No pixels change here.
  c.result = bltFast.next();
  blits.push_back(c);
  return c.result;
}

HRESULT FakeSurface::GetDC(HDC* dc) {
  owner_->note("GetDC " + name);
  if (!dc) return DDERR_INVALIDPARAMS;
  *dc = nullptr;
  // The forced result comes before the check for an open DC, so a script entry is used up even
  // when a DC is already out.
  if (const HRESULT r = getDC.next(); r != DD_OK) return r;
  if (dc_) return DDERR_DCALREADYCREATED;
  // The DC gets the surface's own pixel memory, so the vector must not be resized while the DC is
  // open.
  dc_ = platform::CreateSurfaceDC(pixels.data(), width, height, width * 4);
  *dc = dc_;
  return dc_ ? DD_OK : DDERR_GENERIC;
}

HRESULT FakeSurface::ReleaseDC(HDC dc) {
  owner_->note("ReleaseDC " + name);
  // Accepts only the handle GetDC gave out. Clearing it afterwards makes a second release fail and
  // lets GetDC succeed again.
  if (!dc_ || dc != dc_) return DDERR_INVALIDPARAMS;
  platform::DestroySurfaceDC(dc_);
  dc_ = nullptr;
  return DD_OK;
}

HRESULT FakeSurface::GetSurfaceDesc(DDSURFACEDESC* desc) {
  owner_->note("GetSurfaceDesc " + name);
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
  // Clears all but the size the caller filled in, so old contents of the structure cannot pass for
  // an answer.
  std::memset(reinterpret_cast<char*>(desc) + sizeof desc->dwSize, 0,
              sizeof *desc - sizeof desc->dwSize);
  desc->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc->dwWidth = DWORD(width);
  desc->dwHeight = DWORD(height);
  // The pitch is in bytes: a surface 640 pixels wide reports 2560.
  desc->lPitch = width * 4;
  desc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc->ddpfPixelFormat.dwFlags = DDPF_RGB;
  desc->ddpfPixelFormat.dwRGBBitCount = 32;
  return DD_OK;
}

HRESULT FakeSurface::Lock(const RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE) {
  owner_->note("Lock " + name);
  // Only a lock of the whole surface without flags is accepted; a refused call does not use up a
  // script entry.
  if (rect || flags != 0 || !desc || desc->dwSize != sizeof(DDSURFACEDESC))
    return DDERR_INVALIDPARAMS;
  if (const HRESULT r = lock.next(); r != DD_OK) return r;
  // This cannot fail, as the size was checked above. It clears the description, so the pixel
  // pointer and its flag have to be set afterwards.
  GetSurfaceDesc(desc);
  owner_->log.pop_back();  // the description is part of the lock
  desc->dwFlags |= DDSD_LPSURFACE;
  desc->lpSurface = pixels.data();
  return DD_OK;
}

HRESULT FakeSurface::Unlock(LPVOID) {
  owner_->note("Unlock " + name);
  return DD_OK;
}

HRESULT FakeSurface::Restore() {
  owner_->note("Restore " + name);
  // The script advances even when failRestore decides the result. An empty failRestore matches
  // nothing, because makeSurface gives every surface a name.
  const HRESULT r = restore.next();
  return name == owner_->failRestore ? DDERR_SURFACELOST : r;
}

HRESULT FakeSurface::SetClipper(IDirectDrawClipper* c) {
  owner_->note("SetClipper " + name);
  if (owner_->setClipperResult != DD_OK) return owner_->setClipperResult;
  // The new clipper is counted before the old one is dropped, so setting the same one again goes
  // from 2 to 3 and back to 2, never through a lower count.
  if (c) c->AddRef();
  Drop(dynamic_cast<FakeClipper*>(clipper));
  clipper = c;
  return DD_OK;
}

HRESULT FakeSurface::SetColorKey(DWORD flags, DDCOLORKEY* k) {
  owner_->note("SetColorKey " + name);
  keyFlags = flags;
  hasKey = k != nullptr;
  if (k) key = *k;
  return DD_OK;
}

HRESULT FakeSurface::SetPalette(IDirectDrawPalette* p) {
  // A null palette detaches the current one and is logged as "none".
  owner_->note("SetPalette " + name + " " + (p ? owner_->nameOf(p) : "none"));
  if (p) p->AddRef();
  Drop(dynamic_cast<FakePalette*>(palette));
  palette = p;
  return DD_OK;
}

// ---------------------------------------------------------------------------------------

DWORD FakeDirectDraw::Release() {
  owner_->note("Release ddraw");
  if (refs > 0) --refs;
  return DWORD(refs);
}

HRESULT FakeDirectDraw::CreateClipper(DWORD flags, IDirectDrawClipper** out, IUnknown* outer) {
  owner_->note("CreateClipper");
  if (!out || flags != 0 || outer) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (owner_->clipperResult != DD_OK) return owner_->clipperResult;
  *out = owner_->makeClipper();
  return DD_OK;
}

HRESULT FakeDirectDraw::CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** out,
                                      IUnknown* outer) {
  owner_->note("CreatePalette");
  if (!out || !entries || outer) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (owner_->paletteResult != DD_OK) return owner_->paletteResult;
  FakePalette* p = owner_->makePalette();
  p->flags = flags;
  // Copies 256 entries whatever the flags, so the caller's array must hold that many; later
  // changes to it do not reach the palette.
  std::memcpy(p->entries.data(), entries, sizeof(PALETTEENTRY) * 256);
  *out = p;
  return DD_OK;
}

HRESULT FakeDirectDraw::CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out,
                                      IUnknown* outer) {
  if (!out || !desc || outer) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // The capabilities must match exactly: a primary surface with any further capability bit is
  // refused as a bad description.
  const bool primary = desc->ddsCaps.dwCaps == DDSCAPS_PRIMARYSURFACE;
  const bool sized = desc->dwFlags == (DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH) &&
                     desc->ddsCaps.dwCaps == DDSCAPS_OFFSCREENPLAIN;
  const bool wellFormed =
      desc->dwSize == sizeof(DDSURFACEDESC) && ((primary && desc->dwFlags == DDSD_CAPS) || sized);
  // A primary description carries no size, so 640 x 480 is supplied here; an offscreen surface
  // brings its own.
  FakeSurface* s = wellFormed ? owner_->makeSurface(primary, primary ? 640 : int(desc->dwWidth),
                                                    primary ? 480 : int(desc->dwHeight))
                              : nullptr;
  // Logged after the surface is made, because makeSurface chooses the name that the entry needs.
  owner_->note("CreateSurface " + (s ? s->name : std::string("(bad description)")));
  if (!s) return DDERR_INVALIDPARAMS;
  if (s->name == owner_->failSurface) {
    // The game never receives this surface, so its count is zeroed to keep allReleased true. It
    // stays in the list and has used its name: after a failed sheet0, the next sheet is sheet1.
    s->refs = 0;
    return owner_->failSurfaceResult;
  }
  *out = s;
  return DD_OK;
}

HRESULT FakeDirectDraw::SetCooperativeLevel(HWND hwnd, DWORD flags) {
  owner_->note("SetCooperativeLevel");
  if (flags != DDSCL_NORMAL) return DDERR_INVALIDPARAMS;
  if (owner_->cooperativeResult != DD_OK) return owner_->cooperativeResult;
  cooperativeWindow = hwnd;
  return DD_OK;
}

// ---------------------------------------------------------------------------------------

FakeDisplay::FakeDisplay() {
  // CreateFake is a plain function with no context argument, so it needs this pointer to find the
  // display.
  g_display = this;
  platform::SetDirectDrawCreateForTest(CreateFake);
}

FakeDisplay::~FakeDisplay() {
  platform::SetDirectDrawCreateForTest(nullptr);
  g_display = nullptr;
}

int FakeDisplay::count(const std::string& entry) const {
  // Whole entries are compared: "Release" does not count "Release strip".
  return int(std::count(log.begin(), log.end(), entry));
}

FakeSurface* FakeDisplay::surface(const std::string& name) const {
  // Searches from the back because names repeat when the game creates its surfaces again.
  for (auto it = surfaces_.rbegin(); it != surfaces_.rend(); ++it)
    if ((*it)->name == name) return it->get();
  return nullptr;
}

std::string FakeDisplay::nameOf(IDirectDrawSurface* s) const {
  // Compares addresses without looking into the object, so null or a surface of another kind just
  // gives "".
  for (const auto& p : surfaces_)
    if (p.get() == s) return p->name;
  return "";
}

std::string FakeDisplay::nameOf(IDirectDrawPalette* s) const {
  for (const auto& p : palettes_)
    if (p.get() == s) return p->name;
  return "";
}

bool FakeDisplay::allReleased() const {
  for (const auto& p : surfaces_)
    if (p->refs) return false;
  for (const auto& p : palettes_)
    if (p->refs) return false;
  for (const auto& p : clippers_)
    if (p->refs) return false;
  for (const auto& p : objects_)
    if (p->refs) return false;
  return true;
}

FakeDirectDraw* FakeDisplay::makeDirectDraw() {
  // The vector holds pointers, so when it grows the objects stay put and the addresses handed to
  // the game remain valid.
  objects_.push_back(std::make_unique<FakeDirectDraw>(this));
  return objects_.back().get();
}

FakeSurface* FakeDisplay::makeSurface(bool primary, int width, int height) {
  std::string name;
  // Tested first, because the primary surface is also 640 x 480 and would otherwise be named
  // "back". Sheet numbers wrap after four, so the fifth sheet is sheet0 again.
  if (primary)
    name = "primary";
  else if (width == 640 && height == 480)
    name = "back";
  else if (width == 320 && height == 128)
    name = "sheet" + std::to_string(sheets_++ % 4);
  else if (width == 320 && height == 16)
    name = "strip";
  else
    name = std::to_string(width) + "x" + std::to_string(height);
  surfaces_.push_back(std::make_unique<FakeSurface>(this, name, primary, width, height));
  return surfaces_.back().get();
}

FakePalette* FakeDisplay::makePalette() {
  palettes_.push_back(std::make_unique<FakePalette>());
  // The size is read after the push, so the first palette is "palette1".
  palettes_.back()->name = "palette" + std::to_string(palettes_.size());
  palettes_.back()->owner = this;
  return palettes_.back().get();
}

HWND MakeGameWindow(int x, int y) {
  platform::testing::UseHeadlessWindows();
  ModuleInstance = platform::RegisterResourceModule(&kQuarboResources);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = ModuleInstance;
  wc.lpszClassName = "QuarboTest";
  RegisterClassA(&wc);
  GameWindow = CreateWindowExA(0, "QuarboTest", "Quarbo", WS_POPUP, x, y, 640, 480, nullptr,
                               nullptr, ModuleInstance, nullptr);
  RECT client = {0, 0, 0, 0};
  GetClientRect(GameWindow, &client);
  // The corners are converted to screen coordinates: a window at (100, 50) gives windowRect {100,
  // 50, 740, 530}.
  POINT a = {client.left, client.top}, b = {client.right, client.bottom};
  ClientToScreen(GameWindow, &a);
  ClientToScreen(GameWindow, &b);
  windowRect = {a.x, a.y, b.x, b.y};
  return GameWindow;
}

void DrawKnownFrame() {
  struct Player {
    double x, y;
    int heading, kind;
    double shotX, shotY;
  };
  static const Player players[8] = {
      {86.4, 70.2, 4, 0, 150.7, 40.1},     {520.9, 96.5, 27, 1, 470.2, 80.8},
      {300.2, 210.8, 13, 2, 360.5, 238.9}, {140.6, 380.1, 36, 3, 96.3, 340.6},
      {450.0, 330.3, 21, 0, 452.9, 402.2}, {596.7, 420.5, 32, 1, 560.1, 436.4},
      {40.2, 200.9, 10, 2, 110.8, 212.5},  {230.5, 40.4, 18, 3, 246.6, 120.2}};
  // Column and row of each cluster's centre on the 40 x 30 block field.
  static const int kCentres[5][2] = {{10, 11}, {22, 27}, {27, 4}, {37, 16}, {4, 27}};

  ClearBack();
  for (const Player& p : players) {
    PlayerRecord r = {};
    r.x = p.x;
    r.y = p.y;
    r.heading = int8_t(p.heading);
    r.shipKind = uint8_t(p.kind);
    r.shotX = p.shotX;
    r.shotY = p.shotY;
    DrawShot(r);
    DrawShip(r);
  }
  // A block field grown around a few centres, cell by cell, from a fixed seed.
  bool taken[40][30] = {};
  // A generator written out here gives the same field everywhere, relying on unsigned arithmetic
  // wrapping at 32 bits. The first three steps give 54236, 42756 and 54885 in the upper half:
  // 54236 % 5 picks centre {22, 27}, then column 22 + 0 - 3 = 19 and row 27 + 0 - 2 = 25.
  uint32_t seed = 12345;
  int blocks = 0;
  while (blocks < 100) {
    seed = seed * 1103515245u + 12345u;
    const int* c = kCentres[(seed >> 16) % 5];
    seed = seed * 1103515245u + 12345u;
    const int col = c[0] + int((seed >> 16) % 7) - 3;
    seed = seed * 1103515245u + 12345u;
    const int row = c[1] + int((seed >> 16) % 5) - 2;
    // Cells off the field or already taken are not counted, so the loop ends with exactly 100
    // different blocks. The clusters reach 170 cells on the field, so it can finish; widening the
    // count beyond that would loop forever.
    if (col < 0 || col >= 40 || row < 0 || row >= 30 || taken[col][row]) continue;
    taken[col][row] = true;
    ++blocks;
  }
  // Draws in field order, not in the order the cells were chosen.
  for (int col = 0; col < 40; ++col)
    for (int row = 0; row < 30; ++row)
      if (taken[col][row]) DrawBlock(col, row);
  // Three explosions, 10, 30 and 70 ms after the hit.
  struct Burst {
    double x, y;
    int heading, kind, elapsed;
  };
  static const Burst bursts[3] = {
      {380, 120, 7, 1, 10}, {200, 280, 25, 3, 30}, {470, 200, 33, 2, 70}};
  int slot = 0;
  for (const Burst& b : bursts)
    for (int dy = 0; dy < 32; dy += 8)
      for (int dx = 0; dx < 32; dx += 8) {
        // Each burst cuts a 32 x 32 ship into 16 pieces of 8 x 8, so slots 0 to 47 are filled, and
        // they stay active after the call.
        Fragment& f = FragmentTable[slot++];
        // The offset 12 centres an 8-pixel piece in 32, so speeds run from -0.5 to 0.5 pixels per
        // ms. After 70 ms the leftmost pieces of the third burst are at 470 - 35 = 435.
        const double vx = (dx - 12) / 24.0, vy = (dy - 12) / 24.0;
        f.x = b.x + dx + int(b.elapsed * vx);
        f.y = b.y + dy + int(b.elapsed * vy);
        f.sheet = shipSheets[b.kind];
        // Ten headings fill a sheet row: heading 25 starts at left 160, top 64, and dx and dy pick
        // the piece within it.
        const int left = 32 * (b.heading % 10) + dx, top = 32 * (b.heading / 10) + dy;
        f.source = {left, top, left + 8, top + 8};
        f.vx = vx;
        f.vy = vy;
        f.active = 1;
      }
  DrawFragments();
}

FakeClipper* FakeDisplay::makeClipper() {
  clippers_.push_back(std::make_unique<FakeClipper>());
  clippers_.back()->owner = this;
  return clippers_.back().get();
}

}  // namespace fake

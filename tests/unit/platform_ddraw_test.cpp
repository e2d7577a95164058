// The real display: surfaces, checked blits, colour keys, locks, device contexts, lost and
// busy surfaces, and the primary surface shown in a (headless) window.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/pacing.h"
#include "platform/win/testing.h"
#include "platform/win/window.h"

namespace {

// Each test calls the DirectDraw interfaces directly, then checks the result code and, where
// drawing matters, the pixels read back through a lock. The base fixture creates the display and
// keeps every surface it makes on one list for release; the derived one adds a headless window, a
// clipper and a primary surface, whose blits are checked through the picture the window last
// received. Test hooks stand in for events that are hard to cause, such as a lost or busy surface
// or a failing create call. The pacing tests replace the clock with one that moves only when told
// to, so exact times can be compared. Hooks and clocks outlive a test unless it puts them back.
class RealDisplay : public ::testing::Test {
 protected:
  // The cooperative level has to come before any surface, since CreateSurface answers
  // DDERR_NOCOOPERATIVELEVELSET without it.
  void SetUp() override {
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  }
  // Surfaces go first and the display object that created them last.
  void TearDown() override {
    for (IDirectDrawSurface* s : made) s->Release();
    dd->Release();
  }
  // The fixture keeps the reference, so tests must not release what they get. A failed creation is
  // reported but does not stop the test: the caller then receives null and nothing is added to the
  // list.
  IDirectDrawSurface* Offscreen(int w, int h) {
    DDSURFACEDESC d = {};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    d.dwWidth = DWORD(w);
    d.dwHeight = DWORD(h);
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    if (s) made.push_back(s);
    return s;
  }
  // Copies of a surface's pixels, and writes into them, through Lock.
  static std::vector<uint32_t> Pixels(IDirectDrawSurface* s) {
    DDSURFACEDESC d = {};
    d.dwSize = sizeof d;
    // Waiting lets a surface marked busy still be read, whereas Fill locks without waiting and
    // would fail on one.
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    std::vector<uint32_t> out;
    for (DWORD y = 0; y < d.dwHeight; ++y) {
      // lPitch counts bytes, so the row offset is added to a byte pointer before the cast to
      // pixels. The result is packed without padding, which is why tests find pixel (x, y) at y *
      // width + x.
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(d.lpSurface) +
                                                          size_t(y) * size_t(d.lPitch));
      out.insert(out.end(), row, row + d.dwWidth);
    }
    s->Unlock(d.lpSurface);
    return out;
  }
  // The pattern is a plain function pointer, so a lambda passed here cannot capture anything. A
  // failed ASSERT leaves only this helper, and the calling test carries on.
  static void Fill(IDirectDrawSurface* s, uint32_t (*f)(int x, int y)) {
    DDSURFACEDESC d = {};
    d.dwSize = sizeof d;
    ASSERT_EQ(s->Lock(nullptr, &d, 0, nullptr), DD_OK);
    for (DWORD y = 0; y < d.dwHeight; ++y)
      for (DWORD x = 0; x < d.dwWidth; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.lpSurface) +
                                    size_t(y) * size_t(d.lPitch))[x] = f(int(x), int(y));
    s->Unlock(d.lpSurface);
  }
  static void Key(IDirectDrawSurface* s, DWORD value) {
    // Low and high are the same, so the key is a single colour; ranges need DDCKEY_COLORSPACE as
    // well.
    DDCOLORKEY k = {value, value};
    ASSERT_EQ(s->SetColorKey(DDCKEY_SRCBLT, &k), DD_OK);
  }

  IDirectDraw* dd = nullptr;
  // One reference is held for each entry, including the primary surface that the derived fixture
  // adds.
  std::vector<IDirectDrawSurface*> made;
};

TEST_F(RealDisplay, SurfacesAreThirtyTwoBitsAndStartBlack) {
  IDirectDrawSurface* s = Offscreen(5, 3);
  DDSURFACEDESC d = {};
  d.dwSize = sizeof d;
  ASSERT_EQ(s->GetSurfaceDesc(&d), DD_OK);
  EXPECT_EQ(d.dwWidth, 5u);
  EXPECT_EQ(d.dwHeight, 3u);
  // Five pixels of four bytes each, with no padding at the end of the row.
  EXPECT_EQ(d.lPitch, 20);
  EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 32u);
  EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, 0xFF0000u);
  EXPECT_EQ(d.ddsCaps.dwCaps & DDSCAPS_OFFSCREENPLAIN, DDSCAPS_OFFSCREENPLAIN);
  EXPECT_EQ(Pixels(s), std::vector<uint32_t>(15, 0));
}

TEST_F(RealDisplay, AColourKeyedFastBlitLeavesKeyPixelsUntouched) {
  IDirectDrawSurface* sprite = Offscreen(4, 4);
  IDirectDrawSurface* target = Offscreen(8, 8);
  // The sprite: a key-coloured frame around a 2 x 2 centre.
  Fill(sprite, [](int x, int y) -> uint32_t {
    // Each centre pixel has its own value, so a shifted or transposed copy shows up: (1, 2) gives
    // 0xAA0000 + 18, while (2, 1) gives 0xAA0000 + 33.
    return (x == 0 || y == 0 || x == 3 || y == 3) ? 0x000000u : 0xAA0000u + uint32_t(x * 16 + y);
  });
  Fill(target, [](int x, int y) -> uint32_t { return 0x0000BBu + uint32_t(x * 16 + y); });
  Key(sprite, 0x000000);
  ASSERT_EQ(target->BltFast(2, 3, sprite, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
  const std::vector<uint32_t> p = Pixels(target);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Maps a target pixel back to the sprite placed at (2, 3). Target (3, 4) becomes sprite (1,
      // 1), in the centre, so 0xAA0011 is expected; target (2, 3) becomes (0, 0), on the frame,
      // and must keep its background value.
      const int sx = x - 2, sy = y - 3;
      const bool centre = sx >= 1 && sx <= 2 && sy >= 1 && sy <= 2;
      const uint32_t want =
          centre ? 0xAA0000u + uint32_t(sx * 16 + sy) : 0x0000BBu + uint32_t(x * 16 + y);
      ASSERT_EQ(p[size_t(y) * 8 + x], want) << x << "," << y;
    }
}

TEST_F(RealDisplay, WithoutTheKeyFlagEveryPixelIsCopied) {
  IDirectDrawSurface* sprite = Offscreen(2, 2);
  IDirectDrawSurface* target = Offscreen(2, 2);
  // The new sprite is all zeros and zero is its key, so honouring the key here would copy nothing
  // and leave 0x777777 in the target.
  Key(sprite, 0);
  Fill(target, [](int, int) -> uint32_t { return 0x777777; });
  ASSERT_EQ(target->BltFast(0, 0, sprite, nullptr, DDBLTFAST_NOCOLORKEY), DD_OK);
  EXPECT_EQ(Pixels(target), std::vector<uint32_t>(4, 0));
}

TEST_F(RealDisplay, AKeyRangeLeavesOutEveryValueInIt) {
  IDirectDrawSurface* sprite = Offscreen(4, 1);
  IDirectDrawSurface* target = Offscreen(4, 1);
  Fill(sprite, [](int x, int) -> uint32_t { return uint32_t(10 + x); });  // 10 11 12 13
  DDCOLORKEY k = {11, 12};
  ASSERT_EQ(sprite->SetColorKey(DDCKEY_SRCBLT | DDCKEY_COLORSPACE, &k), DD_OK);
  ASSERT_EQ(target->BltFast(0, 0, sprite, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
  // Both ends of the range are left out, and the two skipped pixels read 0 because the target
  // started black.
  EXPECT_EQ(Pixels(target), (std::vector<uint32_t>{10, 0, 0, 13}));
  DDCOLORKEY backwards = {12, 11};
  EXPECT_EQ(sprite->SetColorKey(DDCKEY_SRCBLT | DDCKEY_COLORSPACE, &backwards),
            DDERR_INVALIDPARAMS);
}

// x and y are unsigned as in BltFast itself, so a negative position arrives as a huge number.
// Without hasRect a null rectangle is passed, which means the whole source.
struct FastCase {
  const char* name;
  DWORD x, y;
  bool hasRect;
  RECT rect;
};

TEST_F(RealDisplay, FastBlitsOutsideEitherSurfaceAreRefusedAndDrawNothing) {
  IDirectDrawSurface* strip = Offscreen(320, 16);
  IDirectDrawSurface* back = Offscreen(640, 480);
  Fill(strip, [](int, int) -> uint32_t { return 0x112233; });
  // The first six cases break the source rectangle, for example 332 is beyond the strip's width of
  // 320. The others break the destination: 638 + 3 is 641, over 640, and 400 + 320 is 720. With x
  // at DWORD(-1), adding the width of 3 in 32 bits wraps round to 2, which would look like a valid
  // right edge, so the bounds check has to withstand overflow.
  const FastCase cases[] = {
      {"shot of kind 7", 10, 10, true, {332, 0, 335, 3}},
      {"shot of kind 255", 10, 10, true, {1324, 0, 1327, 3}},
      {"negative heading", 10, 10, true, {-32, 0, 0, 32}},
      {"past the bottom", 10, 10, true, {0, 0, 32, 17}},
      {"empty", 10, 10, true, {5, 5, 5, 8}},
      {"inverted", 10, 10, true, {8, 0, 4, 3}},
      {"right edge", 638, 0, true, {304, 0, 307, 3}},
      {"bottom edge", 0, 478, true, {304, 0, 307, 3}},
      {"negative x", DWORD(-1), 0, true, {304, 0, 307, 3}},
      {"huge y", 0, 0xFFFFFFF0u, true, {304, 0, 307, 3}},
      {"whole source too big at an offset", 400, 0, false, {}},
  };
  for (const FastCase& c : cases) {
    EXPECT_EQ(back->BltFast(c.x, c.y, strip, c.hasRect ? &c.rect : nullptr, DDBLTFAST_NOCOLORKEY),
              DDERR_INVALIDRECT)
        << c.name;
  }
  // A refused blit must not draw the part that would have fitted, so the whole target is compared
  // after all the cases.
  EXPECT_EQ(Pixels(back), std::vector<uint32_t>(640 * 480, 0));
  // The last dot of the playfield fits exactly.
  const RECT dot = {304, 0, 307, 3};
  // 637 + 3 is 640 and 477 + 3 is 480, so both edges touch the limit without passing it. The pixel
  // checked next is the very last one of the surface.
  EXPECT_EQ(back->BltFast(637, 477, strip, &dot, DDBLTFAST_NOCOLORKEY), DD_OK);
  EXPECT_EQ(Pixels(back)[size_t(479) * 640 + 639], 0x112233u);
}

TEST_F(RealDisplay, BlitsCheckBothRectanglesToo) {
  IDirectDrawSurface* a = Offscreen(10, 10);
  IDirectDrawSurface* b = Offscreen(20, 20);
  // The right edge of 11 is one past the 10 pixel source, and right and bottom are exclusive, so
  // 10 would still be accepted.
  const RECT outside = {5, 5, 11, 8};
  const RECT inside = {0, 0, 10, 10};
  const RECT negative = {-1, 0, 4, 4};
  EXPECT_EQ(b->Blt(&inside, a, &outside, 0, nullptr), DDERR_INVALIDRECT);
  EXPECT_EQ(a->Blt(&negative, b, nullptr, 0, nullptr), DDERR_INVALIDRECT);
  const RECT big = {0, 0, 21, 20};
  EXPECT_EQ(b->Blt(&big, a, nullptr, 0, nullptr), DDERR_INVALIDRECT);
  DDBLTFX fx = {};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0x00FF00;
  // A fill has no source, yet its destination is checked in the same way and is not clipped to the
  // surface.
  EXPECT_EQ(a->Blt(&big, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDRECT);
  EXPECT_EQ(Pixels(a), std::vector<uint32_t>(100, 0));
}

TEST_F(RealDisplay, ColourFillCoversTheWholeSurfaceOrARectangle) {
  IDirectDrawSurface* s = Offscreen(4, 3);
  DDBLTFX fx = {};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0x00ABCDEF;
  ASSERT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  EXPECT_EQ(Pixels(s), std::vector<uint32_t>(12, 0x00ABCDEF));
  fx.dwFillColor = 0xFFFFFFFF;  // an unreadable key fills with all ones
  // On a surface 4 wide this rectangle covers (1, 1) and (2, 1), which are indices 5 and 6. Index
  // 4 is the pixel just left of it and must keep the first fill.
  const RECT r = {1, 1, 3, 2};
  ASSERT_EQ(s->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  const std::vector<uint32_t> p = Pixels(s);
  EXPECT_EQ(p[5], 0xFFFFFFFFu);
  EXPECT_EQ(p[6], 0xFFFFFFFFu);
  EXPECT_EQ(p[4], 0x00ABCDEFu);
  fx.dwSize = 100;  // any other size is refused
  EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDPARAMS);
}

TEST_F(RealDisplay, BlitStretchesToTheDestination) {
  IDirectDrawSurface* small = Offscreen(2, 2);
  IDirectDrawSurface* large = Offscreen(4, 4);
  // The source holds 1 2 over 3 4. Doubling each side turns every source pixel into a 2 x 2 block
  // of the same value, so no blending between neighbours is allowed.
  Fill(small, [](int x, int y) -> uint32_t { return uint32_t(1 + x + 2 * y); });
  ASSERT_EQ(large->Blt(nullptr, small, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(Pixels(large), (std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
}

TEST_F(RealDisplay, StructureSizesMustBeTheirOwn) {
  DDSURFACEDESC d = {};
  d.dwSize = 108;  // the size on 32-bit machines is not ours
  d.dwFlags = DDSD_CAPS;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface* s = nullptr;
  EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(s, nullptr);
  IDirectDrawSurface* off = Offscreen(2, 2);
  // The wrongly sized description is used again here, so the size is checked for structures the
  // call fills in as well as for those it reads.
  EXPECT_EQ(off->Lock(nullptr, &d, 0, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(off->GetSurfaceDesc(&d), DDERR_INVALIDPARAMS);
}

TEST_F(RealDisplay, SurfaceDescriptionsAreChecked) {
  // In order: a primary with its own size, an offscreen surface with no size, a zero width, a
  // width that is too large, capabilities given without the DDSD_CAPS flag that announces them,
  // and the flag set with no capability at all.
  struct Case {
    DWORD flags, caps, w, h;
  } const bad[] = {
      {DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_PRIMARYSURFACE, 640, 480},
      {DDSD_CAPS, DDSCAPS_OFFSCREENPLAIN, 0, 0},
      {DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 0, 10},
      {DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 100000, 10},
      {DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 10, 10},
      {DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 0, 10, 10},
  };
  for (const Case& c : bad) {
    DDSURFACEDESC d = {};
    d.dwSize = sizeof d;
    d.dwFlags = c.flags;
    d.ddsCaps.dwCaps = c.caps;
    d.dwWidth = c.w;
    d.dwHeight = c.h;
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_INVALIDPARAMS) << c.flags << " " << c.w;
  }
}

TEST_F(RealDisplay, SurfacesNeedACooperativeLevelFirst) {
  // A separate object is needed because the fixture's own already has its cooperative level.
  IDirectDraw* fresh = nullptr;
  ASSERT_EQ(DirectDrawCreate(nullptr, &fresh, nullptr), DD_OK);
  DDSURFACEDESC d = {};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface* s = nullptr;
  EXPECT_EQ(fresh->CreateSurface(&d, &s, nullptr), DDERR_NOCOOPERATIVELEVELSET);
  EXPECT_EQ(fresh->SetCooperativeLevel(nullptr, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE),
            DDERR_UNSUPPORTED);
  fresh->Release();
  GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // fresh still holds the pointer released above, so the null check after this call proves that a
  // failed create clears its output.
  EXPECT_EQ(DirectDrawCreate(&other, &fresh, nullptr), DDERR_INVALIDDIRECTDRAWGUID);
  EXPECT_EQ(fresh, nullptr);
}

TEST_F(RealDisplay, LocksAndDeviceContextsExcludeEachOtherAndBlits) {
  IDirectDrawSurface* s = Offscreen(4, 4);
  IDirectDrawSurface* t = Offscreen(4, 4);
  DDSURFACEDESC d = {};
  d.dwSize = sizeof d;
  const RECT r = {1, 2, 3, 4};
  // Locking a rectangle returns a pointer to its top left pixel, while the pitch stays that of the
  // full surface, 4 * 4 = 16 bytes. The write through that pointer is therefore found at index 2 *
  // 4 + 1 in the full copy.
  ASSERT_EQ(s->Lock(&r, &d, 0, nullptr), DD_OK);
  EXPECT_EQ(d.lPitch, 16);
  DDSURFACEDESC again = {};
  again.dwSize = sizeof again;
  EXPECT_EQ(s->Lock(nullptr, &again, 0, nullptr), DDERR_SURFACEBUSY);
  // A lock on the source is enough to refuse the blit, even though the target is free.
  EXPECT_EQ(t->BltFast(0, 0, s, nullptr, 0), DDERR_SURFACEBUSY);
  *static_cast<uint32_t*>(d.lpSurface) = 0x42;  // pixel (1, 2)
  EXPECT_EQ(s->Unlock(d.lpSurface), DD_OK);
  EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
  EXPECT_EQ(Pixels(s)[2 * 4 + 1], 0x42u);
  const RECT outside = {0, 0, 5, 1};
  EXPECT_EQ(s->Lock(&outside, &d, 0, nullptr), DDERR_INVALIDRECT);

  HDC dc = nullptr;
  ASSERT_EQ(s->GetDC(&dc), DD_OK);
  HDC second = nullptr;
  EXPECT_EQ(s->GetDC(&second), DDERR_DCALREADYCREATED);
  EXPECT_EQ(s->Lock(nullptr, &d, 0, nullptr), DDERR_SURFACEBUSY);
  // The handle from the refused GetDC is not the one the surface gave out. Turning it down must
  // leave the real context in place, so that it can still be released next.
  EXPECT_EQ(s->ReleaseDC(second), DDERR_INVALIDPARAMS);
  EXPECT_EQ(s->ReleaseDC(dc), DD_OK);
  EXPECT_EQ(t->BltFast(0, 0, s, nullptr, 0), DD_OK);
}

TEST_F(RealDisplay, ALostSurfaceFailsUntilRestoredAndComesBackEmpty) {
  IDirectDrawSurface* s = Offscreen(4, 4);
  IDirectDrawSurface* t = Offscreen(4, 4);
  // A nonzero value makes the later all-zero comparison show that the contents really went.
  Fill(s, [](int, int) -> uint32_t { return 9; });
  Key(s, 0);
  ASSERT_TRUE(platform::SetSurfaceLostForTest(s));
  EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
  DDSURFACEDESC d = {};
  d.dwSize = sizeof d;
  DDBLTFX fx = {};
  fx.dwSize = sizeof fx;
  HDC dc = nullptr;
  // The wait flags cover a busy surface only. A lost one fails at once, since waiting would not
  // bring it back.
  EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
  EXPECT_EQ(s->GetDC(&dc), DDERR_SURFACELOST);
  EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx),
            DDERR_SURFACELOST);
  EXPECT_EQ(t->BltFast(0, 0, s, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT),
            DDERR_SURFACELOST);  // as a source too
  EXPECT_EQ(s->Restore(), DD_OK);
  EXPECT_EQ(s->IsLost(), DD_OK);
  EXPECT_EQ(Pixels(s), std::vector<uint32_t>(16, 0));
  // The key survives the loss.
  Fill(s, [](int x, int) -> uint32_t { return x == 0 ? 0 : 5; });
  EXPECT_EQ(t->BltFast(0, 0, s, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);

  platform::LoseAllSurfacesForTest();
  EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(t->IsLost(), DDERR_SURFACELOST);
}

TEST_F(RealDisplay, ABusySurfaceSaysStillDrawingUnlessTheCallWaits) {
  IDirectDrawSurface* s = Offscreen(4, 4);
  IDirectDrawSurface* t = Offscreen(4, 4);
  // The number is how many attempts find the surface busy: two calls without a wait are refused
  // and the third succeeds.
  ASSERT_TRUE(platform::SetSurfaceBusyForTest(t, 2));
  EXPECT_EQ(t->BltFast(0, 0, s, nullptr, 0), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(t->BltFast(0, 0, s, nullptr, 0), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(t->BltFast(0, 0, s, nullptr, 0), DD_OK);
  ASSERT_TRUE(platform::SetSurfaceBusyForTest(t, 5));
  // This one waiting call uses up all five busy attempts itself, which is why the call after it
  // succeeds without a wait flag.
  EXPECT_EQ(t->Blt(nullptr, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(t->BltFast(0, 0, s, nullptr, 0), DD_OK);
  ASSERT_TRUE(platform::SetSurfaceBusyForTest(s, 1));
  DDSURFACEDESC d = {};
  d.dwSize = sizeof d;
  EXPECT_EQ(s->Lock(nullptr, &d, 0, nullptr), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(s->Lock(nullptr, &d, 0, nullptr), DD_OK);
  s->Unlock(nullptr);
}

TEST_F(RealDisplay, TheTestOverrideReplacesTheDisplay) {
  platform::SetDirectDrawCreateForTest([](GUID*, IDirectDraw** out, IUnknown*) -> HRESULT {
    *out = nullptr;
    return DDERR_OUTOFMEMORY;
  });
  IDirectDraw* other = nullptr;
  EXPECT_EQ(DirectDrawCreate(nullptr, &other, nullptr), DDERR_OUTOFMEMORY);
  // The override applies to DirectDrawCreate as a whole and not to this fixture, so it has to be
  // removed here or later tests could not create their display.
  platform::SetDirectDrawCreateForTest(nullptr);
  ASSERT_EQ(DirectDrawCreate(nullptr, &other, nullptr), DD_OK);
  other->Release();
}

// The primary surface shown in a window of the headless window layer.
class Primary : public RealDisplay {
 protected:
  // Headless mode must be on before the class is registered and the window created. The base SetUp
  // then supplies the display needed for the primary surface, and the clipper ties that surface to
  // the window.
  void SetUp() override {
    platform::testing::UseHeadlessWindows(1024, 768, {0, 0, 1024, 768});
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "PrimaryTest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    window = CreateWindowExA(0, "PrimaryTest", "Quarbo", WS_POPUP, 120, 80, 640, 480, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    RealDisplay::SetUp();
    DDSURFACEDESC d = {};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    ASSERT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
    made.push_back(primary);
    ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
    ASSERT_EQ(clipper->SetHWnd(0, window), DD_OK);
    ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
    back = Offscreen(640, 480);
    // y stays below 4096, so the two coordinates never share bits and each pixel is unique: (1, 2)
    // becomes 0x1002.
    Fill(back, [](int x, int y) -> uint32_t { return uint32_t(x) << 12 | uint32_t(y); });
  }
  // The clipper and the surfaces are released while their window still exists; the window layer is
  // reset last.
  void TearDown() override {
    clipper->Release();
    RealDisplay::TearDown();
    platform::testing::ResetWindows();
  }
  // Blits to the primary use screen coordinates, so the client corners are converted. A 640 x 480
  // client area at (120, 80) gives {120, 80, 760, 560}.
  RECT OnScreen() {
    RECT c;
    GetClientRect(window, &c);
    POINT a = {c.left, c.top}, b = {c.right, c.bottom};
    ClientToScreen(window, &a);
    ClientToScreen(window, &b);
    return {a.x, a.y, b.x, b.y};
  }
  HWND window = nullptr;
  IDirectDrawSurface* primary = nullptr;
  IDirectDrawClipper* clipper = nullptr;
  IDirectDrawSurface* back = nullptr;
};

TEST_F(Primary, ABlitOntoTheWindowRectangleFillsTheClientArea) {
  const RECT screen = OnScreen();
  EXPECT_EQ(screen.left, 120);
  ASSERT_EQ(primary->Blt(&screen, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  const platform::testing::Picture* p = platform::testing::LastPicture(window);
  ASSERT_NE(p, nullptr);
  // The screen offset of 120, 80 has been taken off again, leaving a destination relative to the
  // client area.
  EXPECT_EQ(p->dst.left, 0);
  EXPECT_EQ(p->dst.top, 0);
  EXPECT_EQ(p->dst.right, 640);
  EXPECT_EQ(p->dst.bottom, 480);
  EXPECT_EQ(p->src.right, 640);
  EXPECT_EQ(p->src.bottom, 480);
  EXPECT_EQ(p->pixels, Pixels(back));
}

TEST_F(Primary, AfterAResizeTheSamePictureIsStretchedToTheNewClientArea) {
  platform::testing::ResizeClient(window, 800, 600);
  const RECT screen = OnScreen();
  ASSERT_EQ(screen.right - screen.left, 800);
  ASSERT_EQ(primary->Blt(&screen, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  const platform::testing::Picture* p = platform::testing::LastPicture(window);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->dst.right - p->dst.left, 800);
  EXPECT_EQ(p->dst.bottom - p->dst.top, 600);
  // The picture keeps its source width of 640; the enlargement to 800 x 600 is carried by the
  // destination rectangle and not by resampled pixels.
  EXPECT_EQ(p->width, 640);
}

TEST_F(Primary, ThePrimaryTakesNoFastBlitsLocksOrFills) {
  DDSURFACEDESC d = {};
  d.dwSize = sizeof d;
  EXPECT_EQ(primary->BltFast(0, 0, back, nullptr, 0), DDERR_UNSUPPORTED);
  EXPECT_EQ(primary->Lock(nullptr, &d, 0, nullptr), DDERR_UNSUPPORTED);
  EXPECT_EQ(back->Blt(nullptr, primary, nullptr, 0, nullptr), DDERR_UNSUPPORTED);
  const RECT empty = {10, 10, 10, 20};
  EXPECT_EQ(primary->Blt(&empty, back, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  const RECT far = {0, 0, 1 << 30, 10};
  EXPECT_EQ(primary->Blt(&far, back, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  // None of the refused calls may have reached the window, including those with an empty or
  // oversized rectangle.
  EXPECT_EQ(platform::testing::LastPicture(window), nullptr);
}

TEST_F(Primary, AClipperNeedsAWindowTheLayerKnows) {
  EXPECT_EQ(clipper->SetHWnd(0, reinterpret_cast<HWND>(uintptr_t(0x1234))), DDERR_INVALIDPARAMS);
  // The window is valid here, so it is the nonzero flags argument that is refused.
  EXPECT_EQ(clipper->SetHWnd(1, window), DDERR_INVALIDPARAMS);
}

}  // namespace

// Presents follow a fixed schedule one refresh period apart, with the wait after the
// present: a frame that ends early sleeps until the next one's turn, one late by less than
// a period lets the next begin at once on the same schedule, one late by a period or more
// starts the schedule afresh. An unknown or absurd rate counts as 60 Hz.
namespace {

class FakeClock : public ddraw_impl::PacingClock {
 public:
  // The starting value has no meaning of its own, as tests compare only differences from a
  // recorded origin.
  long long now = 1000000;
  int sleeps = 0;
  long long NowMicros() override { return now; }
  // Sleeping jumps straight to the requested time but never moves the clock back. A request for a
  // time already past is still counted as a sleep.
  void SleepUntilMicros(long long when) override {
    ++sleeps;
    if (when > now) now = when;
  }
};

}  // namespace

TEST(PresentPacing, FramesBeginOnAFixedScheduleOfTheDisplaysRate) {
  constexpr long long k60 = 16666;
  // Start times add up from the first present. With 20000 of work the turn at 16666 is missed by
  // less than a period, so the next frame begins at 20000; its 4000 of work ends at 24000 and it
  // waits for the old schedule's 33332. With 50000 of work the delay is 33334, over a period, so
  // the schedule restarts there and the following turn is 66666. Periods are whole microseconds,
  // rounded down.
  struct Case {
    const char* name;
    int hz;
    std::vector<long long> work;   // each frame's time from its start to its present
    std::vector<long long> start;  // when each next frame begins, from the first present
  } cases[] = {
      {"on time", 60, {4000, 4000}, {k60, 2 * k60}},
      {"late by less than a period", 60, {20000, 4000}, {20000, 2 * k60}},
      {"late by less than a period twice", 60, {30000, 10000}, {30000, 40000}},
      {"late by several periods: re-sync", 60, {50000, 4000}, {50000, 50000 + k60}},
      {"late by exactly one period: re-sync", 60, {2 * k60, 0}, {2 * k60, 3 * k60}},
      {"unknown rate: 60 Hz", 0, {4000}, {k60}},
      {"negative rate: 60 Hz", -5, {4000}, {k60}},
      {"absurd rate: 60 Hz", 100000, {4000}, {k60}},
      {"absurdly low rate: 60 Hz", 1, {4000}, {k60}},
      {"144 Hz", 144, {4000, 4000}, {6944, 2 * 6944}},
      {"30 Hz", 30, {4000}, {33333}},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    // Every case starts its clock at the same time again, so the check for no sleeps also requires
    // that nothing of the previous case's schedule carries over.
    ddraw_impl::SetPacingClock(&clock);
    // The first present starts the schedule and does not wait.
    ddraw_impl::WaitForNextFrame(c.hz);
    EXPECT_EQ(clock.sleeps, 0) << c.name;
    const long long origin = clock.now;
    for (size_t i = 0; i < c.work.size(); ++i) {
      clock.now += c.work[i];
      ddraw_impl::WaitForNextFrame(c.hz);
      EXPECT_EQ(clock.now - origin, c.start[i]) << c.name << ", frame " << i;
    }
  }
  // The last clock was local to the loop, so the pointer to it must be dropped before real
  // presents run.
  ddraw_impl::SetPacingClock(nullptr);
}

// A present shows its picture before it waits for the next frame's turn, so the next frame
// reads the keyboard as soon as it is due and what it read is on the screen in that frame.
TEST_F(Primary, APresentShowsItsPictureBeforeItWaits) {
  class Watching : public FakeClock {
   public:
    HWND window = nullptr;
    std::vector<int> shownWhenWaiting;  // the window's presents at each wait
    void SleepUntilMicros(long long when) override {
      // The count is taken before the clock moves, so it tells what was on the window when the
      // wait began.
      const platform::testing::Picture* p = platform::testing::LastPicture(window);
      shownWhenWaiting.push_back(p ? p->presents : 0);
      FakeClock::SleepUntilMicros(when);
    }
  } clock;
  clock.window = window;
  ddraw_impl::SetPacingClock(&clock);
  const RECT screen = OnScreen();
  // No time passes between these presents, so each one after the first has to wait. Showing after
  // the wait would record 1 and 2 instead of 2 and 3.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(primary->Blt(&screen, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  ddraw_impl::SetPacingClock(nullptr);
  // The first present starts the schedule; the second and third wait once shown.
  EXPECT_EQ(clock.shownWhenWaiting, (std::vector<int>{2, 3}));
}

// Over ten seconds of frames, some of which overrun their period, the presents come at the
// display's rate: neither faster nor slower than 60 a second.
TEST(PresentPacing, PresentsAtTheDisplaysRateDespiteLateFrames) {
  FakeClock clock;
  ddraw_impl::SetPacingClock(&clock);
  ddraw_impl::WaitForNextFrame(60);
  const long long origin = clock.now;
  int presents = 0;
  // The longest frame overruns the period of 16666 by 8334, less than a full period, so the
  // schedule never restarts and the short frame after it catches up. A restart would lose time for
  // good and lower the measured rate.
  const long long works[] = {3000, 3000, 19000, 1000, 25000, 2000};
  while (clock.now - origin < 10000000) {
    clock.now += works[presents % 6];
    ++presents;
    ddraw_impl::WaitForNextFrame(60);
  }
  // A period cut to 16666 gives about 60.002 a second, which the bounds of 59.9 and 60.1 allow
  // for.
  const double rate = presents * 1e6 / double(clock.now - origin);
  EXPECT_GE(rate, 59.9);
  EXPECT_LE(rate, 60.1);
  ddraw_impl::SetPacingClock(nullptr);
}

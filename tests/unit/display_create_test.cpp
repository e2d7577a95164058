// Creating, restoring and releasing the display objects, against the fake display.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/shell.h"
#include "display/display.h"
#include "platform/win/resource.h"
#include "platform/win/testing.h"
#include "tests/fakes/fake_ddraw.h"

namespace {

using Log = std::vector<std::string>;

// CreateDisplay is given a plain function, which can't capture the fixture, so the current display
// is reached through this pointer. SetUp sets it and TearDown clears it.
fake::FakeDisplay* g_display = nullptr;
// Writes to the same log as the DirectDraw calls, which lets a test check where among them the
// window is fitted.
void FitWindow() { g_display->note("fitWindow"); }

// The display records each call in its log and can be told to fail at a chosen one. As a member it
// is built before SetUp and destroyed after TearDown, so the objects are still there when
// ReleaseDisplay lets go of them.
class DisplayCreate : public ::testing::Test {
 protected:
  void SetUp() override {
    g_display = &display;
    fake::MakeGameWindow();
  }
  void TearDown() override {
    // Comes first so that what a failed or unfinished test left behind is released while its
    // window still exists. After a test that has already released everything it does nothing.
    ReleaseDisplay();
    platform::testing::ResetWindows();
    GameWindow = nullptr;
    g_display = nullptr;
  }
  // The log from the first entry equal to `from`, up to (not including) `to`.
  Log between(const std::string& from, const std::string& to) const {
    Log out;
    bool on = false;
    for (const std::string& e : display.log) {
      if (e == from) on = true;
      if (on && e == to) break;
      if (on) out.push_back(e);
    }
    return out;
  }
  fake::FakeDisplay display;
};

// The log of a creation up to the first bitmap copy. The window is fitted between the cooperative
// level and the primary surface, and every surface exists before the first is restored. Of the two
// palettes only the second, the ship palette, is attached to the primary.
const Log kCreation = {"DirectDrawCreate",
                       "SetCooperativeLevel",
                       "fitWindow",
                       "CreateSurface primary",
                       "CreateSurface back",
                       "CreateClipper",
                       "SetHWnd",
                       "SetClipper primary",
                       "CreateSurface sheet0",
                       "CreateSurface sheet1",
                       "CreateSurface sheet2",
                       "CreateSurface sheet3",
                       "CreateSurface strip",
                       "Restore primary",
                       "Restore back",
                       "Restore sheet0",
                       "Restore sheet1",
                       "Restore sheet2",
                       "Restore sheet3",
                       "Restore strip",
                       "CreatePalette",
                       "CreatePalette",
                       "SetPalette primary palette2"};

// The log of one bitmap copy: the surface is restored, its size is asked for, and the drawing
// happens between GetDC and ReleaseDC.
Log CopyInto(const std::string& s) {
  return {"Restore " + s, "GetSurfaceDesc " + s, "GetDC " + s, "ReleaseDC " + s};
}
// The log of setting one colour key: the surface is locked to read a pixel and unlocked again
// before the key is set.
Log KeyOf(const std::string& s) { return {"Lock " + s, "Unlock " + s, "SetColorKey " + s}; }

// Compares the complete log: 23 creation entries, four for each of the five copies, two for
// reading transparentColor and three for each of the five keys, 60 in all. The copies must come
// before the keys, because the keys are read from the copied pixels.
TEST_F(DisplayCreate, RunsItsStepsInOrderAroundTheWindowFit) {
  ASSERT_TRUE(CreateDisplay(FitWindow));
  Log expected = kCreation;
  for (const char* s : {"sheet0", "sheet1", "sheet2", "sheet3", "strip"})
    for (const std::string& e : CopyInto(s)) expected.push_back(e);
  expected.push_back("Lock sheet0");  // transparentColor
  expected.push_back("Unlock sheet0");
  for (const char* s : {"sheet0", "sheet1", "sheet2", "sheet3", "strip"})
    for (const std::string& e : KeyOf(s)) expected.push_back(e);
  EXPECT_EQ(display.log, expected);
  EXPECT_TRUE(platform::testing::ShownBoxes().empty());
  EXPECT_EQ(display.objects().back()->cooperativeWindow, GameWindow);
  EXPECT_EQ(display.clippers().back()->window, GameWindow);
  EXPECT_EQ(display.surface("primary")->clipper, display.clippers().back().get());
}

TEST_F(DisplayCreate, AsksForTheSurfacesItsDescriptionsName) {
  // The fake only makes surfaces from descriptions with the right size, flags and caps.
  ASSERT_TRUE(CreateDisplay(FitWindow));
  for (const char* s : {"primary", "back", "sheet0", "sheet3", "strip"})
    EXPECT_NE(display.surface(s), nullptr) << s;
  EXPECT_EQ(display.count("CreateSurface (bad description)"), 0);
}

// One way for creation to fail: arrange makes the display refuse a step, text is the message
// expected, and lastCall is the log entry of the refused step. The name becomes part of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct FailCase {
  const char* name;
  std::function<void(fake::FakeDisplay&)> arrange;
  const char* text;
  const char* lastCall;
};

class DisplayCreateFails : public DisplayCreate, public ::testing::WithParamInterface<FailCase> {};

// The refused call must be the last log entry, which shows that creation stops there instead of
// going on with a missing object. One message box appears, and the objects made before the failure
// are left for ReleaseDisplay.
TEST_P(DisplayCreateFails, ShowsItsMessageAndMakesNothingAfter) {
  const FailCase& c = GetParam();
  c.arrange(display);
  EXPECT_FALSE(CreateDisplay(FitWindow));
  ASSERT_EQ(platform::testing::ShownBoxes().size(), 1u);
  EXPECT_EQ(platform::testing::ShownBoxes()[0].text, c.text);
  EXPECT_EQ(platform::testing::ShownBoxes()[0].caption, "Quarbo Message");
  ASSERT_FALSE(display.log.empty());
  EXPECT_EQ(display.log.back(), c.lastCall);
  // What was made stays until ReleaseDisplay, which then releases all of it.
  ReleaseDisplay();
  EXPECT_TRUE(display.allReleased());
}

void FailSurface(fake::FakeDisplay& d, const char* name) { d.failSurface = name; }

// One case for each step in creation order. The last two share a message because restoring
// surfaces and making palettes both belong to the restore step. Each surface has its own message,
// so a swapped string id would show up here.
INSTANTIATE_TEST_SUITE_P(
    EachStep, DisplayCreateFails,
    ::testing::Values(
        FailCase{"create", [](fake::FakeDisplay& d) { d.createResult = DDERR_GENERIC; },
                 "DirectDraw create failed", "DirectDrawCreate"},
        FailCase{"cooperate", [](fake::FakeDisplay& d) { d.cooperativeResult = DDERR_GENERIC; },
                 "SetCooperativeLevel failed", "SetCooperativeLevel"},
        FailCase{"primary", [](fake::FakeDisplay& d) { FailSurface(d, "primary"); },
                 "Front buffer creation failed", "CreateSurface primary"},
        FailCase{"back", [](fake::FakeDisplay& d) { FailSurface(d, "back"); },
                 "Back buffer create failed", "CreateSurface back"},
        FailCase{"clipper", [](fake::FakeDisplay& d) { d.clipperResult = DDERR_GENERIC; },
                 "CreateClipper failed", "CreateClipper"},
        FailCase{"sethwnd", [](fake::FakeDisplay& d) { d.setHWndResult = DDERR_INVALIDPARAMS; },
                 "Clipper SetHwnd failed", "SetHWnd"},
        FailCase{"attach", [](fake::FakeDisplay& d) { d.setClipperResult = DDERR_GENERIC; },
                 "Clipper object couldn't be attached to the front buffer", "SetClipper primary"},
        FailCase{"sheet0", [](fake::FakeDisplay& d) { FailSurface(d, "sheet0"); },
                 "Ship surface 0 creation failed", "CreateSurface sheet0"},
        FailCase{"sheet1", [](fake::FakeDisplay& d) { FailSurface(d, "sheet1"); },
                 "Ship surface 1 creation failed", "CreateSurface sheet1"},
        FailCase{"sheet2", [](fake::FakeDisplay& d) { FailSurface(d, "sheet2"); },
                 "Ship surface 2 creation failed", "CreateSurface sheet2"},
        FailCase{"sheet3", [](fake::FakeDisplay& d) { FailSurface(d, "sheet3"); },
                 "Ship surface 3 creation failed", "CreateSurface sheet3"},
        FailCase{"strip", [](fake::FakeDisplay& d) { FailSurface(d, "strip"); },
                 "Number surface creation failed", "CreateSurface strip"},
        FailCase{"restore", [](fake::FakeDisplay& d) { d.failRestore = "sheet0"; },
                 "Surfaces couldn't be restored", "Restore sheet0"},
        FailCase{"palette", [](fake::FakeDisplay& d) { d.paletteResult = DDERR_OUTOFMEMORY; },
                 "Surfaces couldn't be restored", "CreatePalette"}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

// The surfaces and the clipper go before the palettes, and the DirectDraw object that made them
// goes last. Each global is set to null on the way, so the second call finds nothing to release
// and logs nothing.
TEST_F(DisplayCreate, ReleaseEmptiesEverySlotInOrderAndOnlyOnce) {
  ASSERT_TRUE(CreateDisplay(FitWindow));
  display.log.clear();
  ReleaseDisplay();
  // The extra parentheses keep the macro from splitting the list at its commas.
  EXPECT_EQ(display.log,
            (Log{"Release sheet0", "Release sheet1", "Release sheet2", "Release sheet3",
                 "Release strip", "Release clipper", "Release primary", "Release back",
                 "Release palette2", "Release palette1", "Release ddraw"}));
  EXPECT_TRUE(display.allReleased());
  EXPECT_EQ(ddraw, nullptr);
  EXPECT_EQ(primarySurface, nullptr);
  EXPECT_EQ(backSurface, nullptr);
  EXPECT_EQ(tileStrip, nullptr);
  for (IDirectDrawSurface* s : shipSheets) EXPECT_EQ(s, nullptr);
  display.log.clear();
  ReleaseDisplay();
  EXPECT_TRUE(display.log.empty());
}

// The fake keeps released objects in its list, so a second creation makes the count 2. The global
// must then hold the new sheet and not the one from the first round.
TEST_F(DisplayCreate, CanBeCreatedAgainAfterRelease) {
  ASSERT_TRUE(CreateDisplay(FitWindow));
  ReleaseDisplay();
  ASSERT_TRUE(CreateDisplay(FitWindow));
  EXPECT_EQ(display.objects().size(), 2u);
  EXPECT_EQ(shipSheets[3], display.surface("sheet3"));
  ReleaseDisplay();
  EXPECT_TRUE(display.allReleased());
}

// SSHIPBMP decoded here, independently of the drawing layer: pixel (x, y) top-down.
uint32_t ArtPixel(int x, int y) {
  // A bitmap resource has no file header, so the data begins directly with the BITMAPINFOHEADER,
  // followed by the colour table and the pixels.
  HRSRC res = FindResourceA(ModuleInstance, "SSHIPBMP", RT_BITMAP);
  const auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(ModuleInstance, res)));
  BITMAPINFOHEADER h;
  // Copied out instead of read through a cast pointer, so the alignment of the resource data does
  // not matter.
  std::memcpy(&h, p, sizeof h);
  const uint8_t* table = p + h.biSize;
  // The table has 256 entries of four bytes, so the pixel indices start 1024 bytes after it.
  const uint8_t* bits = table + 256 * 4;
  // Bitmap rows are padded to a multiple of four bytes: a width of 318 gives 320, and 320 stays
  // 320.
  const int stride = (h.biWidth + 3) & ~3;
  // The rows are stored bottom-up, so y = 0 reads the last one; in a bitmap 528 high that is row
  // 527.
  const uint8_t index = bits[size_t(h.biHeight - 1 - y) * stride + x];
  const uint8_t* q = table + 4 * index;
  // Table entries are stored as blue, green, red and a spare byte. The bytes 10, 20, 30 in hex
  // become 0x302010, the form the fake surfaces keep their pixels in.
  return uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
}

// The artwork is one tall bitmap, 320 wide, cut into four sheets of 128 rows and a strip of 16.
// Row y of a surface must equal row top + y of the bitmap, so the first row of sheet2 is row 256.
TEST_F(DisplayCreate, EachSliceOfTheArtworkReachesItsSurface) {
  ASSERT_TRUE(CreateDisplay(FitWindow));
  struct Slice {
    const char* surface;
    int top, height;
  };
  for (const Slice& s :
       {Slice{"sheet0", 0, 128}, Slice{"sheet1", 128, 128}, Slice{"sheet2", 256, 128},
        Slice{"sheet3", 384, 128}, Slice{"strip", 512, 16}}) {
    const fake::FakeSurface* f = display.surface(s.surface);
    int mismatches = 0, lit = 0;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint32_t v = f->pixels[size_t(y) * 320 + x];
        mismatches += v != ArtPixel(x, s.top + y);
        // Counts pixels that are not black, because a blank surface compared with a blank decode
        // would also have no mismatches.
        lit += v != 0;
      }
    EXPECT_EQ(mismatches, 0) << s.surface;
    EXPECT_GT(lit, 0) << s.surface;
  }
}

// Low and high value are both the surface's own first pixel, so the key covers exactly one colour.
// The back and primary surfaces are not drawn with a source key and must have none.
TEST_F(DisplayCreate, KeysAreEachSlicesOwnCornerAndTheBackHasNone) {
  ASSERT_TRUE(CreateDisplay(FitWindow));
  EXPECT_EQ(transparentColor, 0u);  // the artwork's corners are black
  for (const char* s : {"sheet0", "sheet1", "sheet2", "sheet3", "strip"}) {
    const fake::FakeSurface* f = display.surface(s);
    ASSERT_TRUE(f->hasKey) << s;
    EXPECT_EQ(f->keyFlags, DDCKEY_SRCBLT) << s;
    EXPECT_EQ(f->key.dwColorSpaceLowValue, f->pixels[0]) << s;
    EXPECT_EQ(f->key.dwColorSpaceHighValue, f->pixels[0]) << s;
  }
  EXPECT_FALSE(display.surface("back")->hasKey);
  EXPECT_FALSE(display.surface("primary")->hasKey);
}

TEST_F(DisplayCreate, AKeyThatCannotBeReadBecomesAllOnes) {
  ASSERT_TRUE(CreateDisplay(FitWindow));
  fake::FakeSurface* sheet0 = display.surface("sheet0");
  // Still drawing twice, then the lock fails for good: the key reads as 0xFFFFFFFF.
  sheet0->lock.results = {DDERR_WASSTILLDRAWING, DDERR_WASSTILLDRAWING, DDERR_GENERIC};
  display.log.clear();
  // The two busy results are retried and the third ends the attempt, which makes three locks. No
  // unlock follows, since no lock succeeded. The result 0xFFFFFFFF can't equal a pixel of the form
  // 0x00RRGGBB, so such a key hides nothing.
  EXPECT_EQ(ReadKeyColor(sheet0), 0xFFFFFFFFu);
  EXPECT_EQ(display.count("Lock sheet0"), 3);
  EXPECT_EQ(display.count("Unlock sheet0"), 0);
  sheet0->lock.results = {DDERR_GENERIC};
  // The failed read is not passed on as an error: the key is still set, with the all-ones value.
  SetSourceKey(sheet0);
  EXPECT_EQ(sheet0->key.dwColorSpaceLowValue, 0xFFFFFFFFu);
}

TEST_F(DisplayCreate, RestoreAfterALossRebuildsPalettesAndReattachesTheShipPalette) {
  ASSERT_TRUE(CreateDisplay(FitWindow));
  IDirectDrawPalette* oldTitle = titlePalette;
  IDirectDrawPalette* oldShip = shipPalette;
  // A copy of the pixels, not a reference, so that overwriting the surface below leaves the
  // expected picture intact.
  const std::vector<uint32_t> before = display.surface("sheet2")->pixels;
  // Plays the part of contents lost with the surface. Afterwards only a fresh copy of the artwork
  // can bring the old pixels back.
  std::fill(display.surface("sheet2")->pixels.begin(), display.surface("sheet2")->pixels.end(), 7);
  ASSERT_TRUE(RestoreDisplay());
  // Comparing addresses works because the fake keeps released palettes, as the reference counts
  // read below show, so a new palette can't land on an old one's address.
  EXPECT_NE(titlePalette, oldTitle);
  EXPECT_NE(shipPalette, oldShip);
  EXPECT_EQ(display.palettes()[0]->refs, 0);  // the old ones were released
  EXPECT_EQ(display.palettes()[1]->refs, 0);
  EXPECT_EQ(display.surface("primary")->palette, shipPalette);
  EXPECT_EQ(display.surface("sheet2")->pixels, before);
}

TEST_F(DisplayCreate, CopyBitmapNeedsBothAndReturnsTheDeviceContextResult) {
  ASSERT_TRUE(CreateDisplay(FitWindow));
  fake::FakeSurface* back = display.surface("back");
  // A missing bitmap, and further down a missing surface, gives E_FAIL.
  EXPECT_EQ(DDCopyBitmap(back, nullptr, 0, 0, 0, 0), E_FAIL);
  HBITMAP bm = static_cast<HBITMAP>(
      LoadImageA(ModuleInstance, "SSHIPBMP", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(DDCopyBitmap(nullptr, bm, 0, 0, 0, 0), E_FAIL);
  back->getDC.results = {DDERR_SURFACEBUSY};
  // The fill of 5 shows that a copy whose GetDC fails returns that error and leaves the pixels
  // alone.
  std::fill(back->pixels.begin(), back->pixels.end(), 5);
  EXPECT_EQ(DDCopyBitmap(back, bm, 0, 0, 0, 0), DDERR_SURFACEBUSY);
  EXPECT_EQ(back->pixels[0], 5u);
  // Width and height 0 stand for the whole bitmap, stretched over the whole surface.
  EXPECT_EQ(DDCopyBitmap(back, bm, 0, 0, 0, 0), DD_OK);
  // The 320x528 bitmap is stretched over 640x480, so the surface's centre (320, 240) takes the
  // bitmap's centre: 320 * 320 / 640 = 160 and 240 * 528 / 480 = 264.
  EXPECT_EQ(back->pixels[size_t(240) * 640 + 320], ArtPixel(160, 264));
  // The bitmap still belongs to the caller after the copies, so the test deletes it. Success also
  // shows that it was not left selected into a device context.
  EXPECT_TRUE(DeleteObject(bm));
}

}  // namespace

// Frame drawing against the fake display: the blits each operation makes, with their
// rectangles, and the retry rule around them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/shell.h"
#include "display/display.h"
#include "display/draw.h"
#include "game/fragments.h"
#include "platform/win/testing.h"
#include "tests/fakes/fake_ddraw.h"

namespace {

// Drives the drawing calls against a fake DirectDraw display and checks the blits its surfaces
// recorded. The Draw fixture creates the display through the real CreateDisplay, keeps pointers to
// the back and primary surfaces and empties the log, so a test makes one or more drawing calls and
// then reads the blits back. The Retry suite builds on the same fixture and runs four failure
// scenarios over six drawing operations by scripting the result of the next Blt or BltFast.
// Surfaces, palettes and the fragment table are globals shared with the drawing code, so each test
// starts from a fresh setup.
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::MakeGameWindow(100, 50);
    ASSERT_TRUE(CreateDisplay(nullptr));
    back = display.surface("back");
    primary = display.surface("primary");
    // Emptied after creation, so tests that compare the whole log see their own calls and none of
    // the setup.
    display.log.clear();
    // The table is global; a fragment left active by an earlier test would add blits to
    // DrawFragments here.
    for (Fragment& f : FragmentTable) f = Fragment{};
  }
  void TearDown() override {
    // One test has already released the display by this point, so ReleaseDisplay has to tolerate a
    // second call.
    ReleaseDisplay();
    platform::testing::ResetWindows();
    GameWindow = nullptr;
  }
  // The restores of a whole RestoreDisplay: one per surface, beginning with the primary.
  int restores() const { return display.count("Restore primary"); }

  // Fields not named here are zero. The casts narrow to the record's own types: heading is signed,
  // so -1 stays -1.
  static PlayerRecord Ship(double x, double y, int heading, int kind) {
    PlayerRecord r = {};
    r.x = x;
    r.y = y;
    r.heading = int8_t(heading);
    r.shipKind = uint8_t(kind);
    return r;
  }

  // A member, so it is built before SetUp and destroyed after TearDown; ReleaseDisplay still has
  // the fake to talk to. The two pointers below are looked up from it and are not released here.
  fake::FakeDisplay display;
  fake::FakeSurface* back = nullptr;
  fake::FakeSurface* primary = nullptr;
};

struct HeadingCase {
  int heading;
  RECT cell;
};

// A sheet holds ten 32-pixel cells per row: column is heading % 10 and row is heading / 10.
// Heading 39 is column 9, row 3, so its cell starts at 288, 96.
TEST_F(Draw, ShipCellsFollowTheHeading) {
  const HeadingCase cases[] = {{0, {0, 0, 32, 32}},
                               {9, {288, 0, 320, 32}},
                               {10, {0, 32, 32, 64}},
                               {39, {288, 96, 320, 128}},
                               {13, {96, 32, 128, 64}}};
  for (const HeadingCase& c : cases) {
    // Blits accumulate across calls, and the checks below look at index 0, so each case needs an
    // empty list.
    back->blits.clear();
    DrawShip(Ship(10, 20, c.heading, 1));
    ASSERT_EQ(back->blits.size(), 1u) << c.heading;
    const fake::BlitCall& b = back->blits[0];
    EXPECT_TRUE(b.fast);
    EXPECT_EQ(b.source, "sheet1");
    ASSERT_TRUE(b.hasRect);
    EXPECT_TRUE(SameRect(b.rect, c.cell)) << c.heading;
    EXPECT_EQ(b.flags, DDBLTFAST_SRCCOLORKEY);
  }
}

// Positions lose their fraction instead of being rounded: 100.9 lands on 100 and 57.5 on 57.
TEST_F(Draw, ShipPositionIsTruncatedAndKindPicksTheSheet) {
  for (int kind = 0; kind < 4; ++kind) {
    back->blits.clear();
    DrawShip(Ship(100.9, 57.5, 0, kind));
    ASSERT_EQ(back->blits.size(), 1u);
    EXPECT_EQ(back->blits[0].source, "sheet" + std::to_string(kind));
    EXPECT_EQ(back->blits[0].x, 100u);
    EXPECT_EQ(back->blits[0].y, 57u);
  }
}

// Kinds 0 to 3 have a sheet, so 4 is the first value past them. It must end in a message, not in a
// blit from a sheet that does not exist.
TEST_F(Draw, UnknownShipKindIsNotDrawnAndSaysSo) {
  ::testing::internal::CaptureStderr();
  DrawShip(Ship(10, 10, 0, 4));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Ship type not specified\n");
  EXPECT_TRUE(back->blits.empty());
}

TEST_F(Draw, ANegativeHeadingIsPassedOnForTheDisplayToRefuse) {
  // The heading is a signed byte; -1 gives a cell left of the sheet.
  DrawShip(Ship(10, 10, -1, 0));
  ASSERT_EQ(back->blits.size(), 1u);
  // With division truncating toward zero, -1 / 10 is row 0 and -1 % 10 is column -1, so the left
  // edge is -1 * 32 = -32 and the right edge is 0.
  EXPECT_TRUE(SameRect(back->blits[0].rect, {-32, 0, 0, 32}));
}

// Each dot is 3 pixels square and they sit 4 apart from 304 on: kind 3 starts at 304 + 3 * 4 =
// 316.
TEST_F(Draw, ShotDotsComeFromTheStripByKind) {
  struct Case {
    int kind;
    RECT dot;
  } const cases[] = {{0, {304, 0, 307, 3}},
                     {2, {312, 0, 315, 3}},
                     {3, {316, 0, 319, 3}},
                     {7, {332, 0, 335, 3}}};  // no range test: the display refuses this one
  for (const Case& c : cases) {
    back->blits.clear();
    PlayerRecord r = Ship(0, 0, 0, c.kind);
    r.shotX = 636.99;
    r.shotY = 0.5;
    DrawShot(r);
    ASSERT_EQ(back->blits.size(), 1u);
    EXPECT_EQ(back->blits[0].source, "strip");
    EXPECT_TRUE(SameRect(back->blits[0].rect, c.dot)) << c.kind;
    EXPECT_EQ(back->blits[0].x, 636u);
    EXPECT_EQ(back->blits[0].y, 0u);
    EXPECT_EQ(back->blits[0].flags, DDBLTFAST_SRCCOLORKEY);
  }
}

// Cells are 16 pixels square, so 39, 29 lands at 39 * 16 = 624 and 29 * 16 = 464, the last cell of
// a 640 by 480 surface.
TEST_F(Draw, BlocksLandOnTheirGridCells) {
  DrawBlock(0, 0);
  DrawBlock(39, 29);
  ASSERT_EQ(back->blits.size(), 2u);
  EXPECT_EQ(back->blits[0].x, 0u);
  EXPECT_EQ(back->blits[1].x, 624u);
  EXPECT_EQ(back->blits[1].y, 464u);
  for (const fake::BlitCall& b : back->blits) {
    EXPECT_EQ(b.source, "strip");
    EXPECT_TRUE(SameRect(b.rect, {224, 0, 240, 16}));
    EXPECT_EQ(b.flags, DDBLTFAST_SRCCOLORKEY);
  }
}

TEST_F(Draw, OnlyActiveFragmentsAreDrawnInSlotOrder) {
  // Slots are filled as 3, 1, 2 so that the expected order, 1 then 3, can come from the slot index
  // and not from the order of assignment. The last field is the active flag.
  FragmentTable[3] = {20.7, 30.2, shipSheets[2], {104, 48, 112, 56}, 0, 0, 1};
  FragmentTable[1] = {5, 6, shipSheets[0], {0, 0, 8, 8}, 0, 0, 1};
  FragmentTable[2] = {7, 8, shipSheets[1], {8, 8, 16, 16}, 0, 0, 0};  // retired
  DrawFragments();
  ASSERT_EQ(back->blits.size(), 2u);
  EXPECT_EQ(back->blits[0].source, "sheet0");
  EXPECT_EQ(back->blits[0].x, 5u);
  EXPECT_EQ(back->blits[1].source, "sheet2");
  EXPECT_TRUE(SameRect(back->blits[1].rect, {104, 48, 112, 56}));
  EXPECT_EQ(back->blits[1].x, 20u);
  EXPECT_EQ(back->blits[1].y, 30u);
}

TEST_F(Draw, ClearFillsTheWholeBackWithTheTransparentColour) {
  // A value set after the display was created, so the fill must read the global at the time of the
  // call.
  transparentColor = 0x123456;
  ClearBack();
  ASSERT_EQ(back->blits.size(), 1u);
  const fake::BlitCall& b = back->blits[0];
  EXPECT_FALSE(b.fast);
  EXPECT_FALSE(b.hasDst);
  EXPECT_EQ(b.source, "");
  EXPECT_FALSE(b.hasRect);
  EXPECT_EQ(b.flags, DDBLT_COLORFILL);
  ASSERT_TRUE(b.hasFx);
  // DirectDraw structures carry their own size, and the remaining effect fields have to be zero.
  EXPECT_EQ(b.fx.dwSize, sizeof(DDBLTFX));
  EXPECT_EQ(b.fx.dwFillColor, 0x123456u);
  EXPECT_EQ(b.fx.dwDDFX, 0u);
}

TEST_F(Draw, PresentCopiesTheWholeBackOntoTheWindowRectangle) {
  windowRect = {100, 50, 900, 650};
  // The script covers one Blt; later calls succeed, which is why the second PresentFrame at the
  // end returns DD_OK.
  primary->blt.results = {DDERR_SURFACELOST};
  // Unlike the drawing calls, PresentFrame hands the error to its caller, who decides what to do
  // about the lost surface.
  EXPECT_EQ(PresentFrame(), DDERR_SURFACELOST);  // no retry, no restore
  ASSERT_EQ(primary->blits.size(), 1u);
  EXPECT_EQ(restores(), 0);
  const fake::BlitCall& b = primary->blits[0];
  ASSERT_TRUE(b.hasDst);
  EXPECT_TRUE(SameRect(b.dst, {100, 50, 900, 650}));
  EXPECT_EQ(b.source, "back");
  EXPECT_FALSE(b.hasRect);
  EXPECT_EQ(b.flags, DDBLT_WAIT);
  EXPECT_FALSE(b.hasFx);
  EXPECT_EQ(PresentFrame(), DD_OK);
}

// The retry rule, for each call that follows it.
struct RetryCase {
  const char* name;
  std::function<void()> draw;
  const char* target;  // the surface whose blit is scripted
  bool fast;           // BltFast rather than Blt
};

class Retry : public Draw, public ::testing::WithParamInterface<RetryCase> {
 protected:
  fake::FakeSurface* target() { return display.surface(GetParam().target); }
  // The flag has to match the call the operation really makes, because Blt and BltFast have
  // separate scripts and the failure would otherwise never be met.
  fake::Script& script() { return GetParam().fast ? target()->bltFast : target()->blt; }
};

TEST_P(Retry, ALostSurfaceRestoresOnceAndDropsTheBlit) {
  target()->blits.clear();
  script().results = {DDERR_SURFACELOST};
  GetParam().draw();
  // The fake records failed blits too, so a count of one means the lost blit was not tried again
  // after the restore.
  EXPECT_EQ(target()->blits.size(), 1u);
  EXPECT_EQ(restores(), 1);
  // The next call goes through normally.
  GetParam().draw();
  EXPECT_EQ(target()->blits.back().result, DD_OK);
  EXPECT_EQ(restores(), 1);
}

TEST_P(Retry, AFailedRestoreStillDropsTheBlit) {
  // The restore is attempted and counted even though it fails; the failure must lead neither to
  // another restore nor to another blit.
  display.failRestore = "primary";
  script().results = {DDERR_SURFACELOST};
  target()->blits.clear();
  GetParam().draw();
  EXPECT_EQ(target()->blits.size(), 1u);
  EXPECT_EQ(restores(), 1);
}

TEST_P(Retry, StillDrawingRepeatsTheSameCall) {
  script().results = {DDERR_WASSTILLDRAWING, DDERR_WASSTILLDRAWING, DDERR_WASSTILLDRAWING};
  target()->blits.clear();
  GetParam().draw();
  // Three busy results and the success that follows make four recorded calls.
  ASSERT_EQ(target()->blits.size(), 4u);
  EXPECT_EQ(target()->blits.back().result, DD_OK);
  for (const fake::BlitCall& b : target()->blits) {
    EXPECT_EQ(b.x, target()->blits[0].x);
    EXPECT_EQ(b.flags, target()->blits[0].flags);
  }
  // ShowTitle restores the back surface itself; counting restores of the primary keeps that one
  // out, so zero holds for the title as well.
  EXPECT_EQ(restores(), 0);
}

TEST_P(Retry, AnyOtherFailureIsLeftAlone) {
  script().results = {DDERR_INVALIDRECT};
  target()->blits.clear();
  GetParam().draw();
  EXPECT_EQ(target()->blits.size(), 1u);
  EXPECT_EQ(restores(), 0);
}

// The name of each case becomes part of the test name, so it must be unique and made of letters,
// digits or underscores. A draw function may run twice in one test and therefore sets up whatever
// it needs itself.
INSTANTIATE_TEST_SUITE_P(
    EachDrawing, Retry,
    ::testing::Values(RetryCase{"block", [] { DrawBlock(3, 4); }, "back", true},
                      RetryCase{"ship",
                                [] {
                                  PlayerRecord r = {};
                                  r.shipKind = 2;
                                  DrawShip(r);
                                },
                                "back", true},
                      RetryCase{"shot", [] { DrawShot(PlayerRecord{}); }, "back", true},
                      RetryCase{"fragment",
                                [] {
                                  FragmentTable[0] = {1, 2, shipSheets[0], {0, 0, 8, 8}, 0, 0, 1};
                                  DrawFragments();
                                },
                                "back", true},
                      RetryCase{"clear", [] { ClearBack(); }, "back", false},
                      RetryCase{"title", [] { ShowTitle(); }, "primary", false}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

TEST_F(Draw, TitleLoadsThePictureIntoTheBackAndShowsItInTheWindow) {
  ShowTitle();
  // The whole log is compared, so the order counts: palette first, then the back surface is
  // restored and filled through its device context, and last comes the copy to the primary.
  const std::vector<std::string> expected = {"SetPalette primary " + display.nameOf(titlePalette),
                                             "Restore back",
                                             "GetSurfaceDesc back",
                                             "GetDC back",
                                             "ReleaseDC back",
                                             "Blt primary"};
  EXPECT_EQ(display.log, expected);
  const fake::BlitCall& b = primary->blits.back();
  EXPECT_TRUE(SameRect(b.dst, windowRect));
  EXPECT_EQ(b.source, "back");
  EXPECT_FALSE(b.hasRect);
  EXPECT_EQ(b.flags, DDBLT_WAIT);
}

TEST_F(Draw, TitleWithoutItsObjectsShowsNothing) {
  IDirectDrawPalette* keep = titlePalette;
  titlePalette = nullptr;
  ShowTitle();
  // Put back before TearDown, so ReleaseDisplay finds the palette again.
  titlePalette = keep;
  EXPECT_TRUE(display.log.empty());
}

TEST_F(Draw, ShipPaletteGoesBackOnThePrimary) {
  // Leaves the title palette on the primary, so the ship palette checked below must come from the
  // second call.
  ShowTitle();
  SelectShipPalette();
  EXPECT_EQ(display.log.back(), "SetPalette primary " + display.nameOf(shipPalette));
  EXPECT_EQ(primary->palette, shipPalette);
}

TEST_F(Draw, NothingIsDrawnOnceTheDisplayIsGone) {
  ReleaseDisplay();
  // Emptied after the release, so the final check speaks for the drawing calls alone. Each of them
  // has to return quietly with its surfaces gone; PresentFrame alone reports it, with E_FAIL.
  display.log.clear();
  ClearBack();
  DrawBlock(1, 1);
  PlayerRecord r = {};
  DrawShip(r);
  DrawShot(r);
  ShowTitle();
  SelectShipPalette();
  EXPECT_EQ(PresentFrame(), E_FAIL);
  EXPECT_TRUE(display.log.empty());
}

}  // namespace

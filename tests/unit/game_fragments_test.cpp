// Explosion fragments: sixteen pieces of the ship picture in place, their speeds, a full
// table, a bad ship kind, whole-pixel motion and retirement at the playfield's edges.
#include "display/display.h"
#include "tests/unit/game_fixture.h"

namespace {

using gametest::GameTest;

class FragmentTest : public GameTest {
 protected:
  // The base fixture is set up first. Each ship kind then gets the address of its own array
  // element as its sheet, so comparing Fragment::sheet tells which kind a piece came from.
  void SetUp() override {
    GameTest::SetUp();
    // Only compared, never drawn from.
    for (int k = 0; k < kShipKinds; ++k) shipSheets[k] = reinterpret_cast<IDirectDrawSurface*>(&sheetTags[k]);
  }
  // shipSheets outlives the test, so the made-up pointers are taken out before the base teardown
  // and before sheetTags goes away.
  void TearDown() override {
    for (IDirectDrawSurface*& sheet : shipSheets) sheet = nullptr;
    GameTest::TearDown();
  }
  int activeCount() const {
    int n = 0;
    for (const Fragment& f : FragmentTable) n += f.active ? 1 : 0;
    return n;
  }
  int sheetTags[kShipKinds] = {};
};

TEST_F(FragmentTest, SixteenPiecesShowTheShipInPlace) {
  // The third argument, 13, selects the picture at column 3, row 1 of the sheet (13 = 10 * 1 + 3),
  // so the source rectangles below start from (96, 32).
  PlayerRecord r = ship(100, 50, 13);
  r.shipKind = 2;
  ExplodeShip(&r);
  EXPECT_EQ(activeCount(), 16);
  for (int i = 0; i < 16; ++i) {
    const Fragment& f = FragmentTable[i];
    const int dx = 8 * (i % 4), dy = 8 * (i / 4);
    SCOPED_TRACE(testing::Message() << "piece " << i);
    EXPECT_EQ(f.x, 100 + dx);
    EXPECT_EQ(f.y, 50 + dy);
    EXPECT_EQ(f.sheet, shipSheets[2]);
    EXPECT_EQ(f.source.left, 32 * 3 + dx);
    EXPECT_EQ(f.source.top, 32 * 1 + dy);
    EXPECT_EQ(f.source.right, f.source.left + 8);
    EXPECT_EQ(f.source.bottom, f.source.top + 8);
    // Pieces fly away from the middle of the picture: offsets 0, 8, 16 and 24 give -0.5, -1/6, 1/6
    // and 0.5 pixels per millisecond on either axis.
    EXPECT_DOUBLE_EQ(f.vx, (dx - 12) / 24.0);
    EXPECT_DOUBLE_EQ(f.vy, (dy - 12) / 24.0);
  }
  // The example piece: dx 8, dy 16.
  const Fragment& f = FragmentTable[9];
  EXPECT_EQ(f.x, 108);
  EXPECT_EQ(f.y, 66);
  EXPECT_EQ(f.source.left, 104);
  EXPECT_EQ(f.source.top, 48);
  EXPECT_EQ(f.source.right, 112);
  EXPECT_EQ(f.source.bottom, 56);
  EXPECT_DOUBLE_EQ(f.vx, -1.0 / 6);
  EXPECT_DOUBLE_EQ(f.vy, 1.0 / 6);
  EXPECT_EQ(r.explodeSound, 1u) << "requested (no sound device here to consume it)";
}

TEST_F(FragmentTest, AFullTableDropsTheLowerRows) {
  PlayerRecord r = ship(100, 100, 0);
  ExplodeShip(&r);
  ExplodeShip(&r);
  // Two explosions take 32 slots and these single pieces 4 more, which leaves 12 of 48: room for
  // three rows of four pieces.
  for (int i = 0; i < 4; ++i) SpawnFragment(&r, 0, 0);
  ASSERT_EQ(activeCount(), 36);
  PlayerRecord last = ship(300, 200, 0);
  last.shipKind = 1;
  ExplodeShip(&last);
  EXPECT_EQ(activeCount(), 48);
  for (int i = 36; i < 48; ++i) {
    EXPECT_EQ(FragmentTable[i].sheet, shipSheets[1]) << i;
    // Pieces go row by row into the free slots 36 to 47, so y is 200, 208 and 216, and the row at
    // 224 finds no slot.
    EXPECT_EQ(FragmentTable[i].y, 200 + 8 * ((i - 36) / 4)) << "rows 0..2 only";
  }
  ExplodeShip(&last);  // a fourth explosion adds nothing
  EXPECT_EQ(activeCount(), 48);
  EXPECT_EQ(FragmentTable[47].y, 216);
}

TEST_F(FragmentTest, AnUnknownShipKindGivesNoPiecesAndSixteenDebuggerLines) {
  PlayerRecord r = ship(100, 100, 0);
  r.shipKind = 4;
  testing::internal::CaptureStderr();
  ExplodeShip(&r);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(activeCount(), 0);
  std::string want;
  // One line comes out for each of the sixteen pieces, and the explosion sound is requested
  // although no piece appears.
  for (int i = 0; i < 16; ++i) want += "Unknown ship type\n";
  EXPECT_EQ(err, want);
  EXPECT_EQ(r.explodeSound, 1u);
}

TEST_F(FragmentTest, PiecesMoveInWholePixelsWithOneElapsedTimePerFrame) {
  setTime(1000);
  // Slot 0 has to be advanced first in a frame, because it measures FragmentElapsed and the other
  // slots reuse it. This pass brings the clock to 1000, so that the next one measures just 5 ms.
  for (int i = 0; i < kFragmentSlots; ++i) AdvanceFragment(i);  // slot 0 takes the clock
  PlayerRecord r = ship(300, 200, 0);
  ExplodeShip(&r);
  advance(5);
  for (int i = 0; i < kFragmentSlots; ++i) AdvanceFragment(i);
  EXPECT_EQ(FragmentElapsed, 5u);
  // Outer pieces 2.5 px truncated to 2, inner 0.83 px: no move.
  EXPECT_EQ(FragmentTable[0].x, 300 - 2);
  EXPECT_EQ(FragmentTable[0].y, 200 - 2);
  EXPECT_EQ(FragmentTable[5].x, 308);
  EXPECT_EQ(FragmentTable[5].y, 208);
  EXPECT_EQ(FragmentTable[15].x, 324 + 2);
  EXPECT_EQ(FragmentTable[10].x, 316);
}

TEST_F(FragmentTest, APieceIsRetiredAtTheEdgesOfTheArea) {
  // A piece is 8 pixels square, so 632 = 640 - 8 and 472 = 480 - 8 are the first positions retired
  // on the far sides; 0 still counts as inside.
  struct Case {
    double x, y;
    uint32_t active;
  } cases[] = {{632, 100, 0}, {631, 100, 1}, {0, 100, 1}, {-1, 100, 0},
               {100, 472, 0}, {100, 471, 1}, {100, 0, 1}, {100, -1, 0}};
  setTime(500);
  AdvanceFragment(0);
  for (const Case& c : cases) {
    Fragment& f = FragmentTable[1];
    // Zero speed keeps the piece where it is put, so only the edge test can change the slot.
    f = Fragment{c.x, c.y, shipSheets[0], {0, 0, 8, 8}, 0, 0, 1};
    AdvanceFragment(1);
    EXPECT_EQ(f.active, c.active) << c.x << "," << c.y;
    EXPECT_EQ(f.x, c.x) << "a retired slot keeps its fields";
  }
}

TEST_F(FragmentTest, ClearingFreesEverySlot) {
  PlayerRecord r = ship(100, 100, 0);
  ExplodeShip(&r);
  ClearFragments();
  EXPECT_EQ(activeCount(), 0);
}

}  // namespace

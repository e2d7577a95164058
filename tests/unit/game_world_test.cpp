// The world tables: block grid layout and operations, headings, random numbers and the
// rule for reading and storing a player's record.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "core/blockgrid.h"
#include "core/heading.h"
#include "core/random.h"
#include "game/record.h"
#include "net/session.h"
#include "platform/win/resource.h"
#include "platform/win/testing.h"
#include "tests/fakes/fake_dplay.h"

namespace {

// Adds up the set bits of the whole grid, one per solid cell. Tests compare this total to show
// that a call changed nothing anywhere, not just at the cell they look at.
int countBits() {
  int n = 0;
  for (uint8_t b : BlockGrid)
    for (int i = 0; i < 8; ++i) n += (b >> i) & 1;
  return n;
}

class BlockGridTest : public ::testing::Test {
 protected:
  // BlockGrid is global, so blocks from one test would show up in the next without this.
  void SetUp() override { std::memset(BlockGrid, 0, sizeof BlockGrid); }
};

TEST_F(BlockGridTest, OutsideTheFieldIsSolid) {
  // Columns run 0..39 and rows 0..29, and the cases sit on both sides of those limits. The grid is
  // empty here, so every 1 comes from the bounds rule and not from a stored bit.
  struct Case {
    int col, row, solid;
  } cases[] = {{-1, 5, 1}, {40, 5, 1}, {3, -1, 1}, {3, 30, 1}, {39, 29, 0}, {0, 0, 0}, {-1000, 1000, 1}};
  for (const Case& c : cases) EXPECT_EQ(isSolid(c.col, c.row), c.solid) << c.col << "," << c.row;
}

TEST_F(BlockGridTest, CellsMapToTheWireBitLayout) {
  // A row takes five bytes: byte = row * 5 + col / 8, and the bit is col % 8 counted from the
  // lowest. Cell (17, 3) gives 3 * 5 + 2 = 17 and bit 1, mask 0x02.
  struct Case {
    int col, row, byte;
    uint8_t mask;
  } cases[] = {{39, 0, 4, 0x80}, {8, 0, 1, 0x01}, {0, 0, 0, 0x01}, {7, 2, 10, 0x80}, {39, 29, 149, 0x80},
               {17, 3, 17, 0x02}};
  for (const Case& c : cases) {
    // Cleared for each case, because the loop below also demands that the other 149 bytes are
    // zero.
    std::memset(BlockGrid, 0, sizeof BlockGrid);
    ASSERT_EQ(addBlock(c.col, c.row), 1);
    for (int i = 0; i < kGridBytes; ++i)
      EXPECT_EQ(BlockGrid[i], i == c.byte ? c.mask : 0) << "cell " << c.col << "," << c.row << " byte " << i;
    EXPECT_EQ(isSolid(c.col, c.row), 1);
  }
}

TEST_F(BlockGridTest, AddingTwiceChangesNothingTheSecondTime) {
  // The return value tells a new block from one that was already there: 1 when the bit was set by
  // this call, 0 when nothing changed.
  EXPECT_EQ(addBlock(12, 7), 1);
  uint8_t before[kGridBytes];
  std::memcpy(before, BlockGrid, sizeof before);
  EXPECT_EQ(addBlock(12, 7), 0);
  EXPECT_EQ(std::memcmp(before, BlockGrid, sizeof before), 0);
}

TEST_F(BlockGridTest, ClearingTakesOnlyTheMaskedBits) {
  addBlock(8, 4);
  addBlock(9, 4);
  // The arguments are row, byte within the row and mask, not a column. Row 4, byte 1, bit 0 is
  // column 8; column 9 is bit 1 of the same byte and has to survive.
  clearBlockBits(4, 1, 0x01);
  EXPECT_EQ(isSolid(8, 4), 0);
  EXPECT_EQ(isSolid(9, 4), 1);
  clearBlockBits(4, 1, 0x01);  // already empty: nothing changes
  EXPECT_EQ(isSolid(9, 4), 1);
}

// Coordinates from another machine's message never reach outside the 150 bytes.
TEST_F(BlockGridTest, ForeignCoordinatesStayInsideTheGrid) {
  // Checking only the final byte index would not be enough: (40, 0) works out to byte 5, which
  // exists but belongs to column 0 of row 1. Column and row each need their own range check.
  const int bad[][2] = {{-1, 0}, {0, -1}, {40, 0}, {0, 30}, {255, 255}, {-128, 3}, {1 << 20, 1}};
  for (const auto& b : bad) {
    std::memset(BlockGrid, 0, sizeof BlockGrid);
    EXPECT_EQ(addBlock(b[0], b[1]), 0);
    EXPECT_EQ(countBits(), 0);
  }
  std::memset(BlockGrid, 0xFF, sizeof BlockGrid);
  // Here the order is row, byte, mask. {0, 5} would land on byte 5, the start of row 1, so the
  // byte index has to stay within 0..4 even when the sum is inside the grid.
  const int badClear[][3] = {{30, 0, 0xFF}, {-1, 0, 0xFF}, {0, 5, 0xFF}, {0, -1, 0xFF}, {29, 5, 0xFF}, {255, 255, 255}};
  for (const auto& c : badClear) clearBlockBits(c[0], c[1], c[2]);
  // The grid started with all 1200 bits set and the masks are nearly all full, so a single stray
  // clear would lower the total.
  EXPECT_EQ(countBits(), kGridBytes * 8);
}

// How many (column, row) draws newField needs from `seed` to find three distinct cells.
int drawsForThreeCells(uint32_t seed) {
  // Repeats newField's drawing by hand: column first, then row, with the set swallowing repeated
  // cells. It reseeds the shared generator, so anything a caller still wants from the old sequence
  // must be drawn before the call.
  seedRandom(seed);
  std::set<std::pair<int, int>> cells;
  int draws = 0;
  while (cells.size() < 3) {
    const int col = randomRange(0, 40);
    const int row = randomRange(0, 30);
    cells.insert({col, row});
    ++draws;
  }
  return draws;
}

TEST_F(BlockGridTest, NewFieldHoldsExactlyThreeBlocks) {
  // Seed 1158 draws one cell twice before its third distinct one.
  ASSERT_GT(drawsForThreeCells(1158), 3);
  for (uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu, 777u, 1158u}) {
    // 0xAA leaves 600 bits set, so a total of 3 afterwards also proves that newField wipes the old
    // field before placing its blocks.
    std::memset(BlockGrid, 0xAA, sizeof BlockGrid);
    seedRandom(seed);
    newField();
    EXPECT_EQ(countBits(), 3) << "seed " << seed;
    // newField drew exactly the pairs it needed, and no more.
    const int after = randomRange(0, 32768);
    // This call restarts the generator, which is why the draw in `after` is taken first and the
    // seed is set again on the next line.
    const int pairs = drawsForThreeCells(seed);
    seedRandom(seed);
    // Skips what newField consumed, two draws per pair: a seed needing 4 pairs skips 8. The range
    // passed here does not matter as long as each call advances the generator by one step.
    for (int i = 0; i < 2 * pairs; ++i) randomRange(0, 2);
    EXPECT_EQ(randomRange(0, 32768), after) << "seed " << seed;
  }
}

TEST(RandomTest, SequenceFollowsTheGenerator) {
  // state = state * 214013 + 2531011, value = bits 16..30.
  seedRandom(1);
  uint32_t state = 1;
  for (int i = 0; i < 20; ++i) {
    // Unsigned arithmetic keeps the state modulo 2^32. From state 1 the first step gives 2745024,
    // whose upper half is 41, the first value checked further down.
    state = state * 214013u + 2531011u;
    EXPECT_EQ(randomRange(0, 32768), int((state >> 16) & 0x7FFF));
  }
  seedRandom(1);
  // Fixed numbers, so that the same mistake in the generator and in the loop above cannot go
  // unnoticed.
  EXPECT_EQ(randomRange(0, 32768), 41);
  EXPECT_EQ(randomRange(0, 32768), 18467);
  EXPECT_EQ(randomRange(0, 32768), 6334);
}

TEST(RandomTest, RangeNeverReachesItsTop) {
  seedRandom(99);
  int hits99 = 0;
  for (int i = 0; i < 100000; ++i) {
    const int v = randomRange(0, 40);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 40);
    const int w = randomRange(0, 100);
    ASSERT_LT(w, 100);
    hits99 += w == 99;
  }
  // One value in a hundred should be 99, about 1000 of the 100000 draws. The band shows that
  // excluding the top did not also make the last allowed value rare.
  EXPECT_GT(hits99, 800);
  EXPECT_LT(hits99, 1200);
  const int r = randomRange(5, 6);
  EXPECT_EQ(r, 5);
}

// The top is exclusive, so 7..7 holds no value at all; the call still has to return something
// defined, and that is the low end.
TEST(RandomTest, EmptyRangeGivesItsLowEnd) { EXPECT_EQ(randomRange(7, 7), 7); }

// The width of the range does not fit an int; in 32 bits it would wrap to -1.
TEST(RandomTest, TheWidestRangeStillAddsTheDraw) {
  seedRandom(1);
  // Seed 1 draws 41 first and 18467 second, as in the sequence test. Both ranges are wider than
  // the largest draw, 32767, so the draw is added to the low end unreduced.
  EXPECT_EQ(randomRange(INT_MIN, INT_MAX), INT_MIN + 41);
  EXPECT_EQ(randomRange(-2000000000, 2000000000), -2000000000 + 18467);
}

TEST(HeadingTest, QuarterTurns) {
  // The circle has 40 headings of 9 degrees. Heading 0 points up, where y is negative because rows
  // grow downwards, and the numbers go clockwise: 10 is right, 20 down, 30 left.
  struct Case {
    int h;
    double x, y;
  } cases[] = {{0, 0, -1}, {10, 1, 0}, {20, 0, 1}, {30, -1, 0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(dirX(c.h), c.x) << c.h;
    EXPECT_DOUBLE_EQ(dirY(c.h), c.y) << c.h;
  }
}

TEST(HeadingTest, SixDecimalsWithTheNineKnownExceptions) {
  // These entries differ from the correctly rounded value in the last decimal. The sine for
  // heading 3 (27 degrees) is 0.4539905 and rounds to 0.453990, but the table holds 0.453991, and
  // the test pins the table.
  struct Exception {
    bool isX;
    int h;
    double value;
  } exceptions[] = {{true, 3, 0.453991},   {true, 21, -0.156435}, {true, 23, -0.453991},
                    {true, 32, -0.951056}, {true, 33, -0.891006}, {false, 13, 0.453991},
                    {false, 23, 0.891006}, {false, 31, -0.156435}, {false, 33, -0.453991}};
  const double pi = std::acos(-1.0);
  for (int h = 0; h < 40; ++h) {
    for (bool isX : {true, false}) {
      double expected = isX ? std::sin(9 * h * pi / 180) : -std::cos(9 * h * pi / 180);
      expected = std::round(expected * 1e6) / 1e6;
      for (const Exception& e : exceptions)
        if (e.isX == isX && e.h == h) expected = e.value;
      const double actual = isX ? dirX(h) : dirY(h);
      // The tolerance is far below one step of the sixth decimal, so a table entry off by 0.000001
      // fails while noise from the rounding above passes.
      EXPECT_NEAR(actual, expected, 1e-12) << (isX ? "dirX " : "dirY ") << h;
    }
  }
  // One array of 80: dirY[h] is element h + 40.
  for (int h = 0; h < 40; ++h) {
    EXPECT_EQ(dirX(h), HeadingTable[h]);
    EXPECT_EQ(dirY(h), HeadingTable[h + 40]);
  }
  EXPECT_EQ(sizeof HeadingTable, 80 * sizeof(double));
}

// Records are stored and read back as one raw block of bytes, so moving or resizing a field
// changes what the stored bytes mean.
TEST(PlayerRecordTest, FieldOrderAndWidths) {
  EXPECT_EQ(offsetof(PlayerRecord, x), 0u);
  EXPECT_EQ(offsetof(PlayerRecord, y), 8u);
  EXPECT_EQ(offsetof(PlayerRecord, shotX), 16u);
  EXPECT_EQ(offsetof(PlayerRecord, shotY), 24u);
  EXPECT_EQ(offsetof(PlayerRecord, shotAge), 32u);
  EXPECT_EQ(offsetof(PlayerRecord, heading), 36u);
  EXPECT_EQ(offsetof(PlayerRecord, shipKind), 37u);
  // heading and shipKind are single bytes at 36 and 37; alive begins at the next multiple of four,
  // which leaves bytes 38 and 39 between them.
  EXPECT_EQ(offsetof(PlayerRecord, alive), 40u);
  EXPECT_EQ(offsetof(PlayerRecord, shotActive), 44u);
  EXPECT_EQ(offsetof(PlayerRecord, vx), 48u);
  EXPECT_EQ(offsetof(PlayerRecord, shotVy), 72u);
  EXPECT_EQ(offsetof(PlayerRecord, lastTick), 80u);
  EXPECT_EQ(offsetof(PlayerRecord, respawnTimer), 88u);
  EXPECT_EQ(offsetof(PlayerRecord, keyFlags), 92u);
  EXPECT_EQ(offsetof(PlayerRecord, fireLatched), 108u);
  EXPECT_EQ(offsetof(PlayerRecord, soundBuffers), 112u);
  EXPECT_EQ(sizeof(PlayerRecord::heading), 1u);
  EXPECT_TRUE(std::is_signed_v<decltype(PlayerRecord::heading)>);
  EXPECT_FALSE(std::is_signed_v<decltype(PlayerRecord::shipKind)>);
  EXPECT_TRUE(std::is_signed_v<decltype(PlayerRecord::respawnTimer)>);
}

// The bits travel in MSG_CONTROL, so each name must have exactly its value.
TEST(ControlFlagsTest, EachNameHasItsWireBit) {
  struct Case {
    const char* name;
    uint32_t flag, bit;
  } cases[] = {{"CF_FIRE", CF_FIRE, 0x01},     {"CF_DOWN", CF_DOWN, 0x02},
               {"CF_LEFT", CF_LEFT, 0x04},     {"CF_RIGHT", CF_RIGHT, 0x08},
               {"CF_UP", CF_UP, 0x10},         {"CF_FASTER", CF_FASTER, 0x20},
               {"CF_SLOWER", CF_SLOWER, 0x40}};
  for (const Case& c : cases) EXPECT_EQ(c.flag, c.bit) << c.name;
}

class RecordAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps message boxes in memory, where ShownBoxes can return them, and the resource module
    // below supplies the program's resources to the code under test.
    platform::testing::UseHeadlessWindows();
    platform::RegisterResourceModule(&kQuarboResources);
    session.refs = 1;
    PlayObject = &session;
  }
  // Runs before the session member is destroyed, so the global never points at a dead object.
  void TearDown() override { PlayObject = nullptr; }
  fake::FakeSession session;
};

TEST_F(RecordAccessTest, AbsentRecordReadsAsSizeZero) {
  PlayerRecord r;
  // Starts at a wrong value so that the zero must have been written by the call. A missing record
  // is a success with size 0, not a failure; callers have to look at the size before using the
  // record.
  DWORD size = 123;
  ASSERT_TRUE(readRecord(7, &r, &size));
  EXPECT_EQ(size, 0u);
}

TEST_F(RecordAccessTest, StoredRecordReadsBackWhole) {
  PlayerRecord r{};
  r.x = 100.5;
  r.heading = -3;
  r.keyFlags = CF_FIRE;
  ASSERT_TRUE(storeRecord(9, &r));
  PlayerRecord back;
  DWORD size = 0;
  ASSERT_TRUE(readRecord(9, &back, &size));
  EXPECT_EQ(size, sizeof(PlayerRecord));
  // Compares the raw memory, padding included, so the record has to travel as one block and not
  // field by field.
  EXPECT_EQ(std::memcmp(&r, &back, sizeof r), 0);
}

TEST_F(RecordAccessTest, FailedReadWritesTheDebugLine) {
  session.failGetFor.insert(42);
  PlayerRecord r;
  DWORD size = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(readRecord(42, &r, &size));
  // A failed read is reported only as a line with the player's id; a failed store, tested next,
  // shows a message box.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Get Player local data failed for id 42\n");
}

TEST_F(RecordAccessTest, FailedStoreShowsBox46) {
  session.failSetFor.insert(5);
  PlayerRecord r{};
  EXPECT_FALSE(storeRecord(5, &r));
  const auto& boxes = platform::testing::ShownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Set player local data failed");
  EXPECT_EQ(boxes[0].caption, "Quarbo Message");
}

TEST_F(RecordAccessTest, WithoutPlayObjectReadFails) {
  PlayObject = nullptr;
  PlayerRecord r;
  DWORD size = 0;
  ::testing::internal::CaptureStderr();
  // With no play object the read takes the same path as a refused one: false and the debug line,
  // not success with size 0.
  EXPECT_FALSE(readRecord(3, &r, &size));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Get Player local data failed for id 3\n");
}

}  // namespace

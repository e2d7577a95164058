// One whole frame drawn through the fake display from a known world: the clear, each
// player's shot and ship in the walk's order (none for a ship hit in this frame or out of
// play), every block, every fragment, then the present.
#include <cmath>
#include <string>
#include <vector>

#include "display/display.h"
#include "tests/fakes/fake_ddraw.h"
#include "tests/unit/game_fixture.h"

namespace {

using gametest::GameTest;
using gametest::kLocal;
using gametest::kOther;
using gametest::kThird;
using gametest::pending;
using gametest::withShot;

constexpr DPID kWaiting = 4, kFar = 5;

class RenderTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    fake::MakeGameWindow(0, 0);
    ASSERT_TRUE(CreateDisplay(nullptr));
    back = display.surface("back");
    primary = display.surface("primary");
    session.players = {kLocal, kOther, kThird, kWaiting, kFar};
  }
  void TearDown() override {
    ReleaseDisplay();
    GameWindow = nullptr;
    GameTest::TearDown();
  }

  fake::FakeDisplay display;
  fake::FakeSurface* back = nullptr;
  fake::FakeSurface* primary = nullptr;
};

// A sprite as the back surface should receive it: position, source surface, rectangle.
struct Sprite {
  int x, y;
  std::string source;
  RECT rect;
};

std::string describe(const Sprite& s) {
  return s.source + " (" + std::to_string(s.rect.left) + "," + std::to_string(s.rect.top) + "," +
         std::to_string(s.rect.right) + "," + std::to_string(s.rect.bottom) + ") at " +
         std::to_string(s.x) + "," + std::to_string(s.y);
}

TEST_F(RenderTest, OneFrameOfAKnownWorld) {
  // The local shot is inside kOther's square: a hit in this frame.
  put(kLocal, withShot(ship(10.7, 400.2, 3), 216.5, 166.9));
  PlayerRecord other = withShot(ship(200, 150, 12), 50, 60);
  other.shipKind = 2;
  put(kOther, other);
  put(kThird, pending(ship(400, 300, 5), 3000));
  PlayerRecord waiting = withShot(ship(300, 300, 7), 20, 20);
  waiting.alive = 0;
  put(kWaiting, waiting);
  PlayerRecord far = withShot(ship(500.9, 300.1, 39), 600.2, 10.8);
  far.shipKind = 3;
  put(kFar, far);
  addBlock(5, 7);
  addBlock(39, 29);
  addBlock(0, 0);
  Fragment& piece = FragmentTable[40];
  piece = Fragment{};
  piece.active = 1;
  piece.x = 100.6;
  piece.y = 90.2;
  piece.sheet = shipSheets[1];
  piece.source = {8, 16, 16, 24};

  display.log.clear();
  EXPECT_EQ(RenderFrame(), 1);

  std::vector<Sprite> want = {
      {216, 166, "strip", {304, 0, 307, 3}},    // the local shot flies on after its hit
      {10, 400, "sheet0", {96, 0, 128, 32}},    // the local ship, heading 3
      {600, 10, "strip", {316, 0, 319, 3}},     // the far ship's shot, kind 3
      {500, 300, "sheet3", {288, 96, 320, 128}},  // the far ship, heading 39
      {0, 0, "strip", {224, 0, 240, 16}},       // blocks, row by row
      {80, 112, "strip", {224, 0, 240, 16}},
      {624, 464, "strip", {224, 0, 240, 16}},
  };
  // The hit ship's sixteen pieces, then the piece that was already flying.
  int exploded = 0;
  for (const Fragment& f : FragmentTable) {
    if (!f.active) continue;
    if (&f != &piece) ++exploded;
    want.push_back({int(std::trunc(f.x)), int(std::trunc(f.y)), display.nameOf(f.sheet), f.source});
  }
  EXPECT_EQ(exploded, 16);
  EXPECT_EQ(want.back().source, "sheet1");
  EXPECT_EQ(want.back().x, 100);

  ASSERT_FALSE(back->blits.empty());
  const fake::BlitCall& clear = back->blits[0];
  EXPECT_FALSE(clear.fast);
  EXPECT_EQ(clear.flags, DWORD(DDBLT_COLORFILL));
  std::vector<std::string> drawn, wanted;
  for (size_t i = 1; i < back->blits.size(); ++i) {
    const fake::BlitCall& b = back->blits[i];
    EXPECT_TRUE(b.fast && b.hasRect) << i;
    EXPECT_EQ(b.flags, DWORD(DDBLTFAST_SRCCOLORKEY)) << i;
    drawn.push_back(describe({int(b.x), int(b.y), b.source, b.rect}));
  }
  for (const Sprite& s : want) wanted.push_back(describe(s));
  EXPECT_EQ(drawn, wanted);

  // The present comes last: the back surface onto the window.
  ASSERT_EQ(primary->blits.size(), 1u);
  EXPECT_EQ(primary->blits[0].source, "back");
  ASSERT_FALSE(display.log.empty());
  EXPECT_EQ(display.log.back(), "Blt primary");
}

}  // namespace

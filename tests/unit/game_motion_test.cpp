// Motion: the local ship's block bounces by cell, every ship's edge bounces, the shot's
// sub-steps and lifetime, one block hit per call, and the respawn countdown.
#include <cmath>

#include "core/heading.h"
#include "core/random.h"
#include "tests/unit/game_fixture.h"

namespace {

using gametest::GameTest;
using gametest::kLocal;
using gametest::kOther;

class MotionTest : public GameTest {};

TEST_F(MotionTest, TheLocalShipBouncesOffTheBlockInTheColumnItEnters) {
  addBlock(8, 7);
  PlayerRecord r = ship(110, 100);  // centre (126, 116): column 7, row 7
  // In 20 ms the ship would reach x = 114 with its centre at 130, in solid column 8. It is put
  // back with the centre on 127, the last pixel of column 7, so x = 127 - 16 = 111, and it keeps
  // nine tenths of its speed.
  r.vx = 0.2;
  advance(20);
  MovePlayer(kLocal, &r);
  EXPECT_EQ(r.x, 111);
  EXPECT_DOUBLE_EQ(r.vx, -0.18);
  EXPECT_EQ(r.bounceSound, 1u);
  EXPECT_EQ(r.lastTick, now());
  const auto syncs = sentOfType(MSG_SYNC);
  ASSERT_EQ(syncs.size(), 1u);
  // A sync carries the point the ship will reach in 1000 ms, worked out after the bounce. That is
  // 111 - 180 = -69, so the predicted point may lie outside the field.
  EXPECT_DOUBLE_EQ(getF64(syncs[0].bytes.data(), wire::SyncPredictedX), 111 + 1000 * -0.18);
}

TEST_F(MotionTest, AShipMovingUpOrLeftIsPutOnTheFirstPixelOfItsOldCell) {
  addBlock(6, 7);
  addBlock(7, 6);
  PlayerRecord r = ship(97, 100);  // centre column 7 (113), row 7 (116)
  r.vx = -0.5;
  // Two pixels to the left take the centre from 113 to 111, into solid column 6. The ship returns
  // to 112, the first pixel of column 7, which is x = 96 and not the 97 it started from.
  advance(4);
  MovePlayer(kLocal, &r);
  EXPECT_EQ(r.x, 16 * 7 - 16);
  EXPECT_DOUBLE_EQ(r.vx, 0.45);
  PlayerRecord s = ship(100, 97);  // row 7 (113)
  s.vy = -0.5;
  advance(4);
  MovePlayer(kLocal, &s);
  EXPECT_EQ(s.y, 16 * 7 - 16);
  EXPECT_DOUBLE_EQ(s.vy, 0.45);
}

TEST_F(MotionTest, DiagonalMovesTestTheDiagonalCellFirstThenTheOldColumn) {
  // The column test looks at the new column in the new row. The row test then looks at the new row
  // in the column that the first test left: the old one after a bounce, the new one otherwise.
  struct Case {
    int blockCol, blockRow;
    bool bounceX, bounceY;
  } cases[] = {
      {8, 8, true, false},   // the diagonal cell: a horizontal bounce, then (7, 8) is free
      {7, 8, false, false},  // without a horizontal bounce the row test looks at (8, 8)
      {8, 7, false, false},  // the cell to the right is never looked at
  };
  for (const Case& c : cases) {
    std::memset(BlockGrid, 0, sizeof BlockGrid);
    addBlock(c.blockCol, c.blockRow);
    PlayerRecord r = ship(110, 110);  // centre (126, 126): cell (7, 7)
    r.vx = 0.2;
    r.vy = 0.2;
    advance(20);  // centre (130, 130): cell (8, 8)
    MovePlayer(kLocal, &r);
    SCOPED_TRACE(testing::Message() << "block " << c.blockCol << "," << c.blockRow);
    EXPECT_EQ(r.x, c.bounceX ? 111 : 114);
    EXPECT_EQ(r.y, c.bounceY ? 111 : 114);
    EXPECT_DOUBLE_EQ(r.vx, c.bounceX ? -0.18 : 0.2);
    EXPECT_DOUBLE_EQ(r.vy, c.bounceY ? -0.18 : 0.2);
  }
  // The diagonal and the cell below: the row test looks at the old column and bounces too.
  std::memset(BlockGrid, 0, sizeof BlockGrid);
  // The bounce off (8, 8) puts the centre back in column 7, so the row test meets the second block
  // at (7, 8) and the ship bounces on both axes.
  addBlock(8, 8);
  addBlock(7, 8);
  PlayerRecord r = ship(110, 110);
  r.vx = r.vy = 0.2;
  advance(20);
  MovePlayer(kLocal, &r);
  EXPECT_EQ(r.x, 111);
  EXPECT_EQ(r.y, 111);
}

// A block the host adds under the ship's centre bounces nothing while the centre stays in
// that cell: only entering a solid cell does.
TEST_F(MotionTest, ABlockUnderTheCentreBouncesNothingUntilTheCellChanges) {
  struct Case {
    double vx, vy;
  } cases[] = {{0.2, 0}, {0, 0.2}, {-0.2, 0}, {0, -0.2}, {0.1, 0.1}};
  for (const Case& c : cases) {
    session.sent.clear();
    std::memset(BlockGrid, 0, sizeof BlockGrid);
    addBlock(7, 7);
    PlayerRecord r = ship(104, 104);  // centre (120, 120): cell (7, 7), 8 pixels from each side
    r.vx = c.vx;
    r.vy = c.vy;
    advance(20);  // 4 pixels at most along each axis: still cell (7, 7)
    MovePlayer(kLocal, &r);
    SCOPED_TRACE(testing::Message() << "velocity " << c.vx << "," << c.vy);
    // The full 4 pixels, or 2 in the diagonal case, show that the move was neither cut short nor
    // snapped to a cell's edge.
    EXPECT_DOUBLE_EQ(r.x, 104 + 20 * c.vx);
    EXPECT_DOUBLE_EQ(r.y, 104 + 20 * c.vy);
    EXPECT_EQ(r.vx, c.vx);
    EXPECT_EQ(r.vy, c.vy);
    EXPECT_EQ(r.bounceSound, 0u);
    EXPECT_TRUE(sentOfType(MSG_SYNC).empty());
  }
}

TEST_F(MotionTest, ARemoteCopyPassesThroughBlocksButBouncesOffTheEdges) {
  // With every cell solid, any block test on another player's copy would show as a bounce.
  std::memset(BlockGrid, 0xFF, sizeof BlockGrid);
  PlayerRecord r = ship(110, 100);
  r.vx = 0.2;
  advance(20);
  MovePlayer(kOther, &r);
  EXPECT_EQ(r.x, 114);
  EXPECT_EQ(r.bounceSound, 0u);
  PlayerRecord edge = ship(600, 440);
  edge.vx = 1;
  edge.vy = 1;
  // Ten milliseconds would take the ship to (610, 450). The limits 607 = 640 - 32 - 1 and 447 =
  // 480 - 32 - 1 hold it back, and both speeds turn round at nine tenths.
  advance(10);
  MovePlayer(kOther, &edge);
  EXPECT_EQ(edge.x, 607);
  EXPECT_EQ(edge.y, 447);
  EXPECT_DOUBLE_EQ(edge.vx, -0.9);
  EXPECT_DOUBLE_EQ(edge.vy, -0.9);
  EXPECT_EQ(edge.bounceSound, 1u);
  EXPECT_TRUE(sentOfType(MSG_SYNC).empty()) << "only the local ship sends its bounces";
}

TEST_F(MotionTest, AShipExactlyAtAnEdgeDoesNotBounce) {
  for (double x : {0.0, 607.0}) {
    PlayerRecord r = ship(x, 447);
    advance(10);
    MovePlayer(kOther, &r);
    EXPECT_EQ(r.bounceSound, 0u) << x;
  }
  PlayerRecord r = ship(0, 0);
  // The smallest step past zero is enough: -0.01 is below the edge, so the ship goes back to 0 and
  // turns round.
  r.vx = -0.01;
  advance(1);
  MovePlayer(kOther, &r);
  EXPECT_EQ(r.x, 0);
  EXPECT_DOUBLE_EQ(r.vx, 0.009);
}

TEST_F(MotionTest, AShipThatIsNotAliveDoesNotMove) {
  PlayerRecord r = ship(100, 100);
  r.alive = 0;
  r.vx = 1;
  r.lastTick = now() - 50;
  MovePlayer(kLocal, &r);
  EXPECT_EQ(r.x, 100);
  // lastTick must stay as it is, because CountDownRespawn measures its elapsed time from it;
  // refreshing it here would stop the countdown.
  EXPECT_EQ(r.lastTick, now() - 50);
}

TEST_F(MotionTest, TheShotMovesInWholeSubStepsTheLastOneNotShortened) {
  // At speed 0.5 a sub-step of 8 pixels lasts 16 ms. 17 ms therefore takes two full sub-steps, 16
  // pixels, while the age grows by just 17; 40 ms takes three. Below one sub-step the real time
  // counts: 5 ms gives 2.5 pixels.
  struct Case {
    DWORD elapsed;
    double shotX;
    uint32_t age;
  } cases[] = {{0, 100, 10}, {16, 108, 26}, {17, 116, 27}, {40, 124, 50}, {5, 102.5, 15}};
  for (const Case& c : cases) {
    PlayerRecord r = ship(300, 300);
    r.shotActive = 1;
    r.shotX = 100;
    r.shotY = 50;
    r.shotVx = 0.5;
    r.shotAge = 10;
    advance(c.elapsed);
    MovePlayer(kOther, &r);
    EXPECT_EQ(r.shotX, c.shotX) << "E = " << c.elapsed;
    EXPECT_EQ(r.shotY, 50);
    EXPECT_EQ(r.shotAge, c.age);
  }
}

// The sub-step is 8 pixels along the faster axis, so that a steep shot cannot jump a
// block: in 64 ms it flies 32 pixels, in four sub-steps, and stops in the second one.
TEST_F(MotionTest, SubStepsComeFromTheFasterAxis) {
  // For the steep shot a sub-step lasts 8 / 0.5 = 16 ms, so y goes 50, 58, 66 and enters row 4.
  // Timed by the slow axis, all 64 ms would be one step to y = 82, row 5, past the block.
  struct Case {
    double vx, vy;
    int column, row;      // the block in its path
    double stopX, stopY;  // where the shot ends, two sub-steps on
  } cases[] = {{0.05, 0.5, 6, 4, 101.6, 66}, {0.5, 0.05, 4, 6, 66, 101.6}};
  for (const Case& c : cases) {
    std::memset(BlockGrid, 0, sizeof BlockGrid);
    addBlock(c.column, c.row);
    PlayerRecord r = ship(300, 300);
    r.shotActive = 1;
    r.shotX = c.vx < c.vy ? 100 : 50;
    r.shotY = c.vx < c.vy ? 50 : 100;
    r.shotVx = c.vx;
    r.shotVy = c.vy;
    advance(64);
    MovePlayer(kOther, &r);
    SCOPED_TRACE(testing::Message() << "velocity " << c.vx << "," << c.vy);
    EXPECT_EQ(isSolid(c.column, c.row), 0);
    EXPECT_EQ(r.shotActive, 0u);
    EXPECT_DOUBLE_EQ(r.shotX, c.stopX);
    EXPECT_DOUBLE_EQ(r.shotY, c.stopY);
  }
}

TEST_F(MotionTest, AShotEndsWhenItsAgeReaches400) {
  // The age grows by the elapsed time before the shot moves, and 400 itself ends it: 390 + 9 = 399
  // flies on, 399 + 1 does not.
  struct Case {
    uint32_t age;
    DWORD elapsed;
    uint32_t active;
  } cases[] = {{399, 1, 0}, {390, 9, 1}, {0, 400, 0}, {100, 299, 1}};
  for (const Case& c : cases) {
    PlayerRecord r = ship(300, 300);
    r.shotActive = 1;
    r.fireLatched = 1;
    r.shotAge = c.age;
    r.shotX = 100;
    r.shotVx = 0.5;
    advance(c.elapsed);
    MovePlayer(kOther, &r);
    EXPECT_EQ(r.shotActive, c.active) << c.age << " + " << c.elapsed;
    // The latch is cleared together with the shot; if it stayed set, the record would claim a shot
    // that no longer exists.
    EXPECT_EQ(r.fireLatched, c.active);
    if (!c.active) {
      EXPECT_EQ(r.shotX, 100) << "an ended shot does not move";
    }
  }
}

TEST_F(MotionTest, TheShotBouncesOffTheEdgesSilently) {
  PlayerRecord r = ship(300, 300);
  r.shotActive = 1;
  r.shotX = 634;
  r.shotY = 2;
  r.shotVx = 0.5;
  r.shotVy = -0.5;
  advance(16);
  MovePlayer(kOther, &r);
  // 634 + 8 = 642 is held at 636 and 2 - 8 = -6 at 0. The shot loses a tenth of its speed as a
  // ship does, but requests no bounce sound.
  EXPECT_EQ(r.shotX, 636);
  EXPECT_EQ(r.shotY, 0);
  EXPECT_DOUBLE_EQ(r.shotVx, -0.45);
  EXPECT_DOUBLE_EQ(r.shotVy, 0.45);
  EXPECT_EQ(r.bounceSound, 0u);
}

TEST_F(MotionTest, AShotDestroysOneBlockPerCallAndSaysSo) {
  addBlock(10, 3);
  addBlock(11, 3);
  PlayerRecord r = ship(300, 300);
  r.shotActive = 1;
  r.fireLatched = 1;
  r.shotX = 150;  // cell (151 >> 4) = 9
  r.shotY = 50;   // row 3
  r.shotVx = 0.5;
  advance(64);  // four sub-steps: 158, 166 (column 10: hit) ...
  MovePlayer(kOther, &r);
  EXPECT_EQ(isSolid(10, 3), 0);
  // Without the stop at the first hit, the fourth sub-step would reach 182, which is column 11,
  // and destroy this block as well.
  EXPECT_EQ(isSolid(11, 3), 1);
  EXPECT_EQ(r.shotX, 166);
  EXPECT_EQ(r.shotActive, 0u);
  EXPECT_EQ(r.fireLatched, 0u);
  EXPECT_EQ(r.blockSound, 1u);
  const auto hits = sentOfType(MSG_BLOCKHIT);
  ASSERT_EQ(hits.size(), 1u);
  // The message names the bit in the grid: row 3, byte 10 / 8 = 1, mask 1 << (10 % 8) = 0x04.
  EXPECT_EQ(hits[0].bytes, (std::vector<uint8_t>{0x22, 3, 1, 0x04}));
  EXPECT_EQ(hits[0].to, DPID_ALLPLAYERS);
}

TEST_F(MotionTest, TheShotsCellRoundsAndLeansOnePixelOn) {
  // Column (T + 1) >> 4 with T the whole part of shotX + 0.5: 14.4 is in column 0 and
  // 14.5 already in column 1.
  struct Case {
    // The starting points are half a pixel short because the 1 ms move adds 0.5 before the test.
    // At 14.4 T is 14 and 15 >> 4 = 0; at 14.5 T is 15 and 16 >> 4 = 1.
    double shotX;
    bool hits;
  } cases[] = {{14.4 - 0.5, false}, {14.5 - 0.5, true}};
  for (const Case& c : cases) {
    std::memset(BlockGrid, 0, sizeof BlockGrid);
    addBlock(1, 0);
    PlayerRecord r = ship(300, 300);
    r.shotActive = 1;
    r.shotX = c.shotX;
    r.shotY = 0;
    r.shotVx = 0.5;
    advance(1);
    MovePlayer(kOther, &r);
    EXPECT_EQ(isSolid(1, 0), c.hits ? 0 : 1) << c.shotX;
  }
}

TEST_F(MotionTest, RespawnWaitsWhileTheTimerIsNotBelowZero) {
  PlayerRecord r = ship(0, 0);
  r.alive = 0;
  r.respawnTimer = 30;
  r.vx = 0.3;
  advance(30);
  CountDownRespawn(&r);
  EXPECT_EQ(r.respawnTimer, 0);
  EXPECT_EQ(r.alive, 0u) << "exactly 0 waits another frame";
  // The respawn's draws are predicted from the same seed, in the order x, y, heading. The upper
  // bounds are exclusive, so x is at most 606.
  seedRandom(5);
  const int x = randomRange(0, 607), y = randomRange(0, 447), h = randomRange(0, 40);
  seedRandom(5);
  advance(1);
  CountDownRespawn(&r);
  EXPECT_EQ(r.respawnTimer, -1);
  EXPECT_EQ(r.alive, 1u);
  EXPECT_EQ(r.x, x);
  EXPECT_EQ(r.y, y);
  EXPECT_EQ(r.heading, h);
  EXPECT_EQ(r.vx, 0.3) << "the ship comes back with its old velocity";
  EXPECT_EQ(r.lastTick, now());
}

TEST_F(MotionTest, ElapsedTimesAreTakenAcrossTheTimerWrap) {
  setTime(5);
  PlayerRecord r = ship(100, 100);
  // Unsigned subtraction gives 5 - 0xFFFFFFF6 = 15, for the move here and for the countdown below:
  // 100 + 15 and 20 - 15.
  r.lastTick = 0xFFFFFFF6u;  // 15 ms before the timer wrapped to 5
  r.vx = 1;
  MovePlayer(kOther, &r);
  EXPECT_EQ(r.x, 115);
  PlayerRecord dead = ship(100, 100);
  dead.alive = 0;
  dead.respawnTimer = 20;
  dead.lastTick = 0xFFFFFFF6u;
  CountDownRespawn(&dead);
  EXPECT_EQ(dead.respawnTimer, 5);
}

TEST_F(MotionTest, TheNewLocalShipDriftsBackwardAndFreesEveryFragment) {
  DPSESSIONDESC2 desc{};
  desc.dwCurrentPlayers = 6;
  // The session description is read through this global. It points at a local variable, so it is
  // set back to null before the test ends.
  SessionDescBuffer = &desc;
  FragmentTable[5].active = 1;
  seedRandom(77);
  const int x = randomRange(0, 607), y = randomRange(0, 447), h = randomRange(0, 40);
  seedRandom(77);
  // A speed left over from an earlier ship must not carry over, so an odd value is planted;
  // CreateLocalShip sets it back to 0.01.
  ShipSpeed = 3;
  EXPECT_EQ(CreateLocalShip(), 0);
  SessionDescBuffer = nullptr;
  const PlayerRecord r = get(kLocal);
  EXPECT_EQ(r.shipKind, 1) << "(6 - 1) AND 3";
  EXPECT_EQ(r.x, x);
  EXPECT_EQ(r.y, y);
  EXPECT_EQ(r.heading, h);
  EXPECT_EQ(ShipSpeed, 0.01);
  EXPECT_EQ(r.vx, -0.01 * dirX(h));
  EXPECT_EQ(r.vy, -0.01 * dirY(h));
  EXPECT_EQ(r.alive, 1u);
  EXPECT_EQ(r.lastTick, now());
  EXPECT_EQ(FragmentTable[5].active, 0u);
}

TEST_F(MotionTest, AFailedStoreOfTheNewShipReportsItsStatus) {
  session.failSetFor.insert(kLocal);
  FragmentTable[0].active = 1;
  // Success returns 0 and a failed store the session's own error code, so a caller can tell the
  // two apart.
  EXPECT_EQ(CreateLocalShip(), int(DPERR_INVALIDPLAYER));
  EXPECT_EQ(FragmentTable[0].active, 1u) << "the fragments are freed only on success";
  ASSERT_FALSE(platform::testing::ShownBoxes().empty());
  EXPECT_EQ(platform::testing::ShownBoxes().back().text, "Set player local data failed");
}

}  // namespace

// The control step: the whole steering table, speed changes and their bound, firing with
// its 16-bit launch point, and the local step's release message.
#include <cmath>

#include "core/heading.h"
#include "tests/unit/game_fixture.h"

namespace {

using gametest::GameTest;

// Runs the control step on single records and checks the record and the globals it touches, with
// time and session held by the shared fixture. Most tests build a ship, call ApplyControls with
// chosen flags and compare heading, velocity or shot; the last goes through ApplyLocalControls and
// looks at the messages the fake session collected. ShipSpeed and ControlsChanged are globals that
// carry over between calls, so loops set them again wherever a case depends on them.
class ControlTest : public GameTest {};

// What one steering flag does from every heading: the new heading, or -1 for "nothing
// changes at all". Written out from the rule's table, column by column.
int expectedTurn(uint32_t flag, int h) {
  auto plus = [](int v) { return (v + 1) % 40; };
  // Adding 39 instead of subtracting 1 keeps the operand of % from going negative: 0 becomes 39.
  auto minus = [](int v) { return (v + 39) % 40; };
  switch (flag) {
    // Left turns toward heading 30 by the shorter way: 0 to 9 count down through zero, 11 to 29
    // count up. Heading 10 is exactly opposite and does not turn. At 30 the result is 30 and not
    // -1, because the heading stays but the velocity is still set again.
    case CF_LEFT:
      if (h == 0) return 39;
      if (h <= 9) return minus(h);
      if (h == 10) return -1;
      if (h <= 29) return plus(h);
      if (h == 30) return 30;
      return minus(h);
    case CF_RIGHT:
      if (h <= 9) return plus(h);
      if (h == 10) return 10;
      if (h <= 29) return minus(h);
      if (h == 30) return -1;
      return plus(h);
    case CF_UP:
      if (h == 0) return 0;
      if (h <= 19) return minus(h);
      if (h == 20) return -1;
      return plus(h);
    case CF_DOWN:
      if (h == 0) return -1;
      if (h <= 19) return plus(h);
      if (h == 20) return 20;
      return minus(h);
  }
  return -2;
}

TEST_F(ControlTest, TheWholeSteeringTable) {
  for (uint32_t flag : {CF_LEFT, CF_RIGHT, CF_UP, CF_DOWN}) {
    for (int h = 0; h < 40; ++h) {
      SCOPED_TRACE(testing::Message() << "flag " << flag << " heading " << h);
      PlayerRecord r = ship(100, 100, h);
      // Values no heading would produce, so an untouched velocity can be told from one that was
      // recomputed.
      r.vx = 0.123;
      r.vy = -0.456;
      ShipSpeed = 0.25;
      ApplyControls(&r, flag);
      EXPECT_EQ(r.keyFlags, flag);
      const int want = expectedTurn(flag, h);
      if (want < 0) {
        EXPECT_EQ(r.heading, h);
        EXPECT_EQ(r.vx, 0.123);
        EXPECT_EQ(r.vy, -0.456);
      } else {
        EXPECT_EQ(r.heading, want);
        EXPECT_EQ(r.vx, 0.25 * dirX(want));
        EXPECT_EQ(r.vy, 0.25 * dirY(want));
      }
      EXPECT_EQ(ControlsChanged, 0) << "steering alone is no change to send";
    }
  }
}

TEST_F(ControlTest, LeftHeldFromTwoGoesThroughZeroOneNotchAPerCall) {
  PlayerRecord r = ship(100, 100, 2);
  // The second 30 shows that the turn stops at its target instead of swinging past it.
  const int want[] = {1, 0, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 30};
  for (int h : want) {
    ApplyControls(&r, CF_LEFT);
    EXPECT_EQ(r.heading, h);
  }
}

TEST_F(ControlTest, LeftAndRightTogetherEachTakeTheHeadingTheOtherLeft) {
  PlayerRecord r = ship(100, 100, 20);
  ShipSpeed = 0.5;
  // Left turns 20 into 21, then right turns 21 back into 20; the opposite order would go through
  // 19 and end at 20 too.
  ApplyControls(&r, CF_LEFT | CF_RIGHT);
  EXPECT_EQ(r.heading, 20);
  EXPECT_EQ(r.vx, 0.5 * dirX(20));
  EXPECT_EQ(r.vy, 0.5 * dirY(20));
}

TEST_F(ControlTest, SpeedChangesScaleShipSpeedAndVelocity) {
  struct Case {
    uint32_t flags;
    // With both keys held the factors multiply: 1.1 * 0.9 = 0.99, a net loss of one percent.
    double factor;
  } cases[] = {{CF_FASTER, 1.1}, {CF_SLOWER, 0.9}, {CF_FASTER | CF_SLOWER, 1.1 * 0.9}};
  for (const Case& c : cases) {
    PlayerRecord r = ship(100, 100, 7);
    r.vx = 0.2;
    r.vy = -0.1;
    ShipSpeed = 0.01;
    ControlsChanged = 0;
    ApplyControls(&r, c.flags);
    EXPECT_DOUBLE_EQ(ShipSpeed, 0.01 * c.factor) << c.flags;
    EXPECT_DOUBLE_EQ(r.vx, 0.2 * c.factor);
    EXPECT_DOUBLE_EQ(r.vy, -0.1 * c.factor);
    EXPECT_EQ(ControlsChanged, 1);
  }
}

TEST_F(ControlTest, HeldPageUpNeverMakesTheSpeedInfinite) {
  PlayerRecord r = ship(300, 200, 10);
  // Without a bound, growing by 1.1 a step from 0.01 would overflow a double after about 7500
  // steps, so 20000 go well past that point. Right at heading 10 keeps the heading but sets the
  // velocity from ShipSpeed each time.
  for (int frame = 0; frame < 20000; ++frame) {
    ApplyControls(&r, CF_FASTER | CF_RIGHT);
    advance(4000);
    MovePlayer(gametest::kLocal, &r);
  }
  EXPECT_TRUE(std::isfinite(ShipSpeed));
  EXPECT_LE(ShipSpeed, kMaxShipSpeed);
  // A step that would cross the bound is not taken, so the speed ends within one factor of 1.1
  // below it.
  EXPECT_GT(ShipSpeed, kMaxShipSpeed / 1.1) << "the speed stops just below its bound";
  EXPECT_TRUE(std::isfinite(r.vx));
  EXPECT_TRUE(std::isfinite(r.x + 1000 * r.vx)) << "the sync's prediction stays finite";
  EXPECT_GE(r.x, 0);
  EXPECT_LE(r.x, 607);
}

TEST_F(ControlTest, FiringAtHeadingTenFromAFractionalPlace) {
  PlayerRecord r = ship(100.7, 200.2, 10);
  ApplyControls(&r, CF_FIRE);
  // 6 * 1 + 100.7 + 16 = 122.7, cut to 122: the fraction of the place goes in before the
  // truncation.
  EXPECT_EQ(r.shotX, 122);
  EXPECT_EQ(r.shotY, 216);
  // The shot has its own speed of 0.5; the fixture's ShipSpeed of 0.01 plays no part.
  EXPECT_EQ(r.shotVx, 0.5);
  EXPECT_EQ(r.shotVy, 0);
  EXPECT_EQ(r.shotActive, 1u);
  EXPECT_EQ(r.shotAge, 0u);
  EXPECT_EQ(ControlsChanged, 1);
  EXPECT_EQ(r.fireLatched, 0u);
}

// Steering comes first: the shot leaves along the heading this very step turned to.
TEST_F(ControlTest, FiringWhileSteeringUsesTheNewHeading) {
  struct Case {
    int heading;
    uint32_t steer;
    int turned;
  } cases[] = {{0, CF_LEFT, 39}, {10, CF_UP, 9}, {5, CF_RIGHT, 6}, {25, CF_DOWN, 24}};
  for (const Case& c : cases) {
    PlayerRecord r = ship(300, 200, c.heading);
    ApplyControls(&r, CF_FIRE | c.steer);
    SCOPED_TRACE(testing::Message() << "heading " << c.heading << " flags " << c.steer);
    EXPECT_EQ(r.heading, c.turned);
    EXPECT_EQ(r.shotVx, 0.5 * dirX(c.turned));
    EXPECT_EQ(r.shotVy, 0.5 * dirY(c.turned));
    // 316 and 216 are the ship's 300 and 200 plus 16.
    EXPECT_EQ(r.shotX, double(int(6 * dirX(c.turned) + 316)));
    EXPECT_EQ(r.shotY, double(int(6 * dirY(c.turned) + 216)));
  }
}

TEST_F(ControlTest, TheLaunchPointIsAnUnsigned16BitValue) {
  struct Case {
    double x, y;
    int heading;
    double shotX, shotY;
  } cases[] = {
      // 6 * dirX(30) + 0 + 16 = 10; 6 * dirY(0) - 30 + 16 = -20 wraps to 65516.
      {0, -30, 0, 16, 65516},
      {-22.5, 0, 30, 65524, 16},  // -12.5 truncates toward zero to -12, which wraps
      {70000, 300, 20, 70016 - 65536, 322},
  };
  // In the last case x is 70000 + 16 = 70016, which wraps to 4480, while y is 6 + 300 + 16 = 322
  // and fits.
  for (const Case& c : cases) {
    PlayerRecord r = ship(c.x, c.y, c.heading);
    ApplyControls(&r, CF_FIRE);
    EXPECT_EQ(r.shotX, c.shotX) << c.x;
    EXPECT_EQ(r.shotY, c.shotY) << c.y;
  }
}

TEST_F(ControlTest, FiringNeedsALiveShipWithoutAShotInFlight) {
  PlayerRecord flying = ship(100, 100, 10);
  flying.shotActive = 1;
  flying.shotX = 5;
  PlayerRecord dead = ship(100, 100, 10);
  dead.alive = 0;
  // Each record fails exactly one condition: the first is alive with a shot in flight, the second
  // is dead with none.
  for (PlayerRecord* r : {&flying, &dead}) {
    const double before = r->shotX;
    ControlsChanged = 0;
    ApplyControls(r, CF_FIRE);
    EXPECT_EQ(r->shotX, before);
    EXPECT_EQ(ControlsChanged, 0);
  }
}

TEST_F(ControlTest, AHeadingOutsideTheTableIsClampedIntoIt) {
  struct Case {
    int heading, clamped;
  } cases[] = {{-1, 0}, {-128, 0}, {40, 39}, {127, 39}};
  for (const Case& c : cases) {
    PlayerRecord r = ship(100, 100, c.heading);
    ApplyControls(&r, CF_FIRE);
    EXPECT_EQ(r.heading, c.clamped) << c.heading;
    EXPECT_EQ(r.shotVx, 0.5 * dirX(c.clamped));
    EXPECT_EQ(r.shotVy, 0.5 * dirY(c.clamped));
  }
}

TEST_F(ControlTest, ReleasingUpOrDownSendsTheControlsAtOnce) {
  struct Case {
    uint32_t previous, current;
    // A message goes out when up or down was held and neither is held now. Changing from up
    // straight to down is therefore not a release, and letting go of left or right sends nothing.
    bool sent;
  } cases[] = {{CF_UP, 0, true},           {CF_DOWN, CF_LEFT, true}, {CF_UP | CF_DOWN, CF_FIRE, true},
               {CF_UP, CF_UP, false},      {CF_LEFT, 0, false},      {CF_RIGHT, CF_FIRE, false},
               {0, CF_DOWN, false},        {CF_UP, CF_DOWN, false}};
  for (const Case& c : cases) {
    session.sent.clear();
    PlayerRecord r = ship(100, 100, 5);
    // A shot in flight keeps CF_FIRE from launching one, which would set ControlsChanged again and
    // spoil the check that it was cleared.
    r.shotActive = 1;
    PreviousControls = c.previous;
    CurrentControls = c.current;
    // Set beforehand, so the zero expected below proves that the call cleared it.
    ControlsChanged = 1;
    ApplyLocalControls(&r);
    const auto sent = sentOfType(MSG_CONTROL);
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u) << c.previous << " -> " << c.current;
    if (c.sent) {
      EXPECT_EQ(sent[0].bytes[1], c.current);
      EXPECT_EQ(sent[0].to, DPID_ALLPLAYERS);
    }
    EXPECT_EQ(PreviousControls, c.current);
    EXPECT_EQ(ControlsChanged, 0) << "cleared before the controls are applied";
    EXPECT_EQ(r.keyFlags, c.current);
  }
}

}  // namespace

// The frame: the per-player walk with its strict hit test and Pending countdown, a failed
// store stopping one frame's walk, the periodic messages' timing, and game start.
#include "core/random.h"
#include "tests/unit/game_fixture.h"

namespace {

using gametest::GameTest;
using gametest::kLocal;
using gametest::kOther;
using gametest::kThird;
using gametest::pending;
using gametest::withShot;

class FrameTest : public GameTest {
 protected:
  // The local ship at rest far from the others, its shot's top-left corner at (sx, sy).
  void localShotAt(double sx, double sy) { put(kLocal, withShot(ship(10, 400), sx, sy)); }
};

TEST_F(FrameTest, TheShotHitsOnlyStrictlyInsideTheShipsSquare) {
  // The ship's square runs from (200, 150) to (232, 182), and the shot counts as the single point
  // of its top-left corner. A point on any side misses, while 231.9, 181.9 still hits although
  // most of the shot lies outside.
  struct Case {
    double sx, sy;
    bool hit;
  } cases[] = {{200, 150, false}, {232, 150, false}, {210, 150, false},    {210, 182, false},
               {200, 166, false}, {232, 166, false}, {200.5, 150.5, true}, {231.9, 181.9, true},
               {216, 166, true},  {199, 166, false}};
  for (const Case& c : cases) {
    // The fake session keeps every message sent, so the list is emptied to count the hits of this
    // case alone.
    session.sent.clear();
    localShotAt(c.sx, c.sy);
    put(kOther, ship(200, 150));
    EXPECT_EQ(UpdatePlayer(kOther), 1);
    const PlayerRecord r = get(kOther);
    SCOPED_TRACE(testing::Message() << "shot at " << c.sx << "," << c.sy);
    EXPECT_EQ(r.alive, c.hit ? 0u : 1u);
    EXPECT_EQ(r.respawnPending, c.hit ? 1u : 0u);
    const auto hits = sentOfType(MSG_SHIPHIT);
    ASSERT_EQ(hits.size(), c.hit ? 1u : 0u);
    if (c.hit) {
      EXPECT_EQ(hits[0].to, kOther) << "to the victim alone";
      EXPECT_EQ(readShipHitMessage(hits[0].bytes.data()), kOther);
      // Timer and tick are set together: the countdown later subtracts the time since lastTick, so
      // a stale tick would shorten the 5000 ms.
      EXPECT_EQ(r.respawnTimer, 5000);
      EXPECT_EQ(r.lastTick, now());
      EXPECT_EQ(r.shotActive, 0u) << "the victim's shot vanishes";
      EXPECT_EQ(get(kLocal).shotActive, 1u) << "the local shot flies on";
      EXPECT_EQ(FragmentTable[0].active, 1u);
    }
    // Slot 0 would otherwise still be active from an earlier hit, and the check above could pass
    // without a new explosion.
    ClearFragments();
  }
}

TEST_F(FrameTest, OneShotHitsTwoShipsInOneWalk) {
  localShotAt(216, 166);
  put(kOther, ship(200, 150));
  // The squares of the two ships overlap, and (216, 166) lies strictly inside both: 210 < 216 <
  // 242 and 160 < 166 < 192. Because a hit leaves the local shot active, the same walk goes on to
  // test the third player.
  put(kThird, ship(210, 160));
  EXPECT_EQ(RenderFrame(), 1);
  EXPECT_EQ(get(kOther).alive, 0u);
  EXPECT_EQ(get(kThird).alive, 0u);
  const auto hits = sentOfType(MSG_SHIPHIT);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].to, kOther);
  EXPECT_EQ(hits[1].to, kThird);
}

TEST_F(FrameTest, TheLocalShotNeverHitsTheLocalShipNorAShipOutOfPlay) {
  localShotAt(20, 410);  // inside the local ship's own square
  EXPECT_EQ(UpdatePlayer(kLocal), 1);
  EXPECT_EQ(get(kLocal).alive, 1u);
  localShotAt(216, 166);
  // Not alive and with respawnPending at 0, this record is past its countdown, yet the shot inside
  // its square must still not hit it.
  PlayerRecord waiting = ship(200, 150);
  waiting.alive = 0;
  put(kOther, waiting);
  EXPECT_EQ(UpdatePlayer(kOther), 1);
  EXPECT_TRUE(sentOfType(MSG_SHIPHIT).empty());
}

TEST_F(FrameTest, APendingRecordOnlyCountsDown) {
  PlayerRecord p = pending(ship(200, 150), 20);
  p.vx = 1;
  put(kOther, p);
  // The shot lies inside the Pending ship's square, so the empty list of ship hits at the end
  // shows that such a ship is not hit-tested.
  localShotAt(216, 166);
  advance(20);
  EXPECT_EQ(UpdatePlayer(kOther), 1);
  PlayerRecord r = get(kOther);
  EXPECT_EQ(r.respawnTimer, 0);
  EXPECT_EQ(r.respawnPending, 1u) << "exactly 0 is not below 0";
  EXPECT_EQ(r.x, 200) << "a Pending ship is not moved";
  EXPECT_EQ(r.lastTick, now());
  advance(1);
  EXPECT_EQ(UpdatePlayer(kOther), 1);
  r = get(kOther);
  // The timer goes 20, 0, -1, and only the value below zero clears respawnPending. The copy stays
  // not alive here, since another player's ship comes back with that player's next sync.
  EXPECT_EQ(r.respawnTimer, -1);
  EXPECT_EQ(r.respawnPending, 0u) << "now Waiting";
  EXPECT_EQ(r.alive, 0u);
  EXPECT_TRUE(sentOfType(MSG_SHIPHIT).empty());
}

TEST_F(FrameTest, AnAbsentRecordIsSkippedAndNothingIsStored) {
  // The return value 1 lets the walk go on to the next player; 0 is kept for a record that could
  // not be stored.
  EXPECT_EQ(UpdatePlayer(kOther), 1);
  EXPECT_EQ(session.localData.count(kOther), 0u);
}

TEST_F(FrameTest, AFailedStoreStopsTheWalkForThatFrameOnly) {
  put(kLocal, ship(10, 400));
  PlayerRecord other = ship(100, 100);
  other.vx = 1;
  put(kOther, other);
  PlayerRecord third = ship(300, 100);
  third.vx = 1;
  put(kThird, third);
  // The walk visits the local player, then kOther, then kThird, so a failed store for the second
  // leaves the third untouched.
  session.failSetFor.insert(kOther);
  advance(10);
  EXPECT_EQ(RenderFrame(), 1) << "the frame goes on";
  EXPECT_EQ(get(kThird).x, 300) << "the players after the failed one are not moved";
  ASSERT_FALSE(platform::testing::ShownBoxes().empty());
  EXPECT_EQ(platform::testing::ShownBoxes().back().text, "Set player local data failed");
  session.failSetFor.clear();
  advance(10);
  EXPECT_EQ(RenderFrame(), 1);
  // The third record was not stored in the failed frame, so its lastTick is still the old one and
  // the next move covers 10 + 10 ms: 300 + 20 = 320.
  EXPECT_EQ(get(kThird).x, 320) << "the next frame moves it for the whole time";
}

TEST_F(FrameTest, AFailedEnumerationFailsTheFrame) {
  put(kLocal, ship(10, 400));
  // Unlike a failed store for one player, which ends only the walk, a failed enumeration makes
  // RenderFrame return 0.
  session.enumPlayersResult = DPERR_GENERIC;
  EXPECT_EQ(RenderFrame(), 0);
  EXPECT_EQ(platform::testing::ShownBoxes().back().text, "Enumerate players failed");
}

TEST_F(FrameTest, AFailedReadOfTheLocalRecordFailsTheFrame) {
  put(kLocal, ship(10, 400));
  session.failGetFor.insert(kLocal);
  testing::internal::CaptureStderr();
  EXPECT_EQ(FrameTick(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Get Player local data failed for id 1\n");
}

TEST_F(FrameTest, PeriodicSyncAtMostOnceASecond) {
  put(kLocal, ship(300, 200));
  setTime(5000);
  int sent = 0;
  // Every 250 ms for 4 s: more than 1000 ms since the last one, strictly.
  for (int frame = 0; frame <= 16; ++frame) {
    session.sent.clear();
    ASSERT_EQ(FrameTick(), 1);
    sent += int(sentOfType(MSG_SYNC).size());
    advance(250);
  }
  // Sent at 5000, 6250, 7500, 8750: 1000 ms after the last is not enough.
  EXPECT_EQ(sent, 4);
  EXPECT_EQ(LastSyncTime, 8750u);
}

TEST_F(FrameTest, NoPeriodicSyncWhileTheWindowIsInactiveOrTheShipIsDown) {
  put(kLocal, ship(300, 200));
  setTime(5000);
  WindowActive = 0;
  ASSERT_EQ(FrameTick(), 1);
  PlayerRecord dead = ship(300, 200);
  dead.alive = 0;
  // A long countdown keeps the ship down through the next tick. The window is active again by
  // then, so the dead ship alone holds the sync back.
  dead.respawnTimer = 5000;
  put(kLocal, dead);
  WindowActive = 1;
  ASSERT_EQ(FrameTick(), 1);
  EXPECT_TRUE(sentOfType(MSG_SYNC).empty());
}

TEST_F(FrameTest, ControlMessagesNoMoreOftenThanEvery40ms) {
  put(kLocal, ship(300, 200));
  setTime(5000);
  LastSyncTime = 5000;  // keep the syncs out of the way
  // At 5040 exactly 40 ms have passed, which is not enough; 5041 is. At 5100 the wait of 59 ms is
  // long enough, so it is the control that matters: turning alone sends no message, while speeding
  // up or slowing down does.
  struct Step {
    DWORD at;
    uint32_t controls;
    bool sent;
  } steps[] = {{5000, CF_FASTER, true},  {5040, CF_FASTER, false}, {5041, CF_FASTER, true},
               {5050, 0, false},         {5100, CF_LEFT, false},   {5200, CF_SLOWER, true}};
  for (const Step& s : steps) {
    session.sent.clear();
    setTime(s.at);
    LastSyncTime = s.at;
    // No keyboard device here: the frame keeps the controls as they are set.
    CurrentControls = s.controls;
    ASSERT_EQ(FrameTick(), 1);
    EXPECT_EQ(sentOfType(MSG_CONTROL).size(), s.sent ? 1u : 0u) << "at " << s.at;
  }
}

TEST_F(FrameTest, MessageTimesAreTakenAcrossTheTimerWrap) {
  put(kLocal, ship(300, 200));
  // The differences are unsigned 32-bit, so they survive the wrap: 0x2E8 - 0xFFFFFF00 = 0x3E8, or
  // 1000 ms, and one millisecond more passes the strict limit.
  LastSyncTime = 0xFFFFFF00u;
  LastControlTime = 0xFFFFFFF0u;
  setTime(0x2E8);  // 1000 ms after the last sync: not yet
  CurrentControls = CF_FIRE;
  ASSERT_EQ(FrameTick(), 1);
  EXPECT_TRUE(sentOfType(MSG_SYNC).empty());
  EXPECT_EQ(sentOfType(MSG_CONTROL).size(), 1u) << "0x2F8 ms since the last control";
  setTime(0x2E9);
  ASSERT_EQ(FrameTick(), 1);
  EXPECT_EQ(sentOfType(MSG_SYNC).size(), 1u);
}

// The frame itself runs the dead local ship's countdown and flies every fragment.
TEST_F(FrameTest, TheFrameBringsTheLocalShipBackAndMovesTheFragments) {
  PlayerRecord dead = ship(300, 200);
  dead.alive = 0;
  dead.respawnTimer = 30;
  put(kLocal, dead);
  // Without this the first tick would measure the fragments' time from an older clock reading and
  // not the 20 ms below.
  FragmentClock = now();
  FragmentTable[0] = Fragment{100, 100, nullptr, {0, 0, 8, 8}, 0.5, -0.5, 1};
  // Slots 0 and 47 are the two ends of the table, so both moving shows that the frame covers its
  // whole range.
  FragmentTable[47] = Fragment{200, 300, nullptr, {0, 0, 8, 8}, -0.5, 0.5, 1};
  advance(20);
  ASSERT_EQ(FrameTick(), 1);
  EXPECT_EQ(get(kLocal).respawnTimer, 10);
  EXPECT_EQ(get(kLocal).alive, 0u);
  EXPECT_EQ(FragmentTable[0].x, 110);
  EXPECT_EQ(FragmentTable[0].y, 90);
  EXPECT_EQ(FragmentTable[47].x, 190);
  EXPECT_EQ(FragmentTable[47].y, 310);
  advance(11);
  ASSERT_EQ(FrameTick(), 1);
  EXPECT_EQ(get(kLocal).alive, 1u) << "the countdown ran below zero";
  // 11 ms at 0.5 is 5.5 pixels, truncated to 5: 110 + 5 = 115.
  EXPECT_EQ(FragmentTable[0].x, 115);
}

TEST_F(FrameTest, StartingBecomesPlayingOnceTheFieldIsKnown) {
  AppState = Starting;
  MapReady = 0;
  EXPECT_EQ(FrameTick(), 1);
  EXPECT_EQ(AppState, Starting);
  EXPECT_TRUE(session.calls.empty()) << "nothing is read or sent while Starting";
  MapReady = 1;
  EXPECT_EQ(FrameTick(), 1);
  EXPECT_EQ(AppState, Playing);
  EXPECT_TRUE(session.calls.empty()) << "the switch itself draws no frame";
}

TEST_F(FrameTest, TheHostAddsABlockWhenTheDrawIs99) {
  IsHost = 1;
  // Find a seed whose first draw of 0..99 is 99, and one where it is not.
  uint32_t yes = 0, no = 0;
  // Seeds start at 1 so that 0 can mean "not found yet". The loop runs until both kinds are found,
  // and either variable may be overwritten with a later seed on the way.
  for (uint32_t s = 1; !yes || !no; ++s) {
    seedRandom(s);
    (randomRange(0, 100) == 99 ? yes : no) = s;
  }
  // The draws are repeated here in the order SpawnBlock makes them: the chance, then the column,
  // then the row. A change of that order in SpawnBlock breaks this prediction.
  seedRandom(yes);
  randomRange(0, 100);
  const int col = randomRange(0, 40), row = randomRange(0, 30);
  seedRandom(yes);
  SpawnBlock();
  EXPECT_EQ(isSolid(col, row), 1);
  auto added = sentOfType(MSG_ADDBLOCK);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].bytes, (std::vector<uint8_t>{0x44, uint8_t(col), uint8_t(row)}));
  // The same cell again: nothing sent, no other cell tried.
  session.sent.clear();
  seedRandom(yes);
  SpawnBlock();
  EXPECT_TRUE(sentOfType(MSG_ADDBLOCK).empty());
  seedRandom(no);
  // The grid still holds the block from above, so it is emptied before checking that a draw other
  // than 99 adds nothing.
  std::memset(BlockGrid, 0, sizeof BlockGrid);
  SpawnBlock();
  for (uint8_t b : BlockGrid) EXPECT_EQ(b, 0);
  // Not the host, or the window inactive: no draw at all.
  for (int host : {0, 1}) {
    IsHost = host;
    WindowActive = host ? 0 : 1;
    seedRandom(yes);
    SpawnBlock();
    // If SpawnBlock had drawn a number, this would be a later one in the sequence and would differ
    // from the first draw after reseeding.
    const int next = randomRange(0, 32768);
    seedRandom(yes);
    EXPECT_EQ(next, randomRange(0, 32768)) << "host " << host;
  }
}

TEST_F(FrameTest, ReleasingAllSoundsStoresEveryRecordBackWithItsSize) {
  put(kLocal, ship(10, 10));
  put(kOther, ship(20, 20));
  ReleaseAllPlayerSounds();
  int stores = 0;
  // The comparison adds 1 for each matching call, so the sum counts the stores; put() is not among
  // them.
  for (const std::string& c : session.calls) stores += c == "SetPlayerData";
  EXPECT_EQ(stores, 2) << "the absent third record is not stored";
  AppState = Starting;
  session.calls.clear();
  ReleaseAllPlayerSounds();
  EXPECT_TRUE(session.calls.empty()) << "only while Playing";
}

}  // namespace

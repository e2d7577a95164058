// Every player's positional sound copies against a fake sound device and a fake session.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/session.h"
#include "platform/win/testing.h"
#include "sound/ship_sounds.h"
#include "sound/sound.h"
#include "tests/fakes/fake_dplay.h"
#include "tests/fakes/fake_dsound.h"

namespace {

using fake::FakeSoundBuffer;
using fake::FakeSoundDevice;

class ShipSoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine has to be running before copies are made, since each copy is duplicated from a
    // loaded sound. With rec as the first record, its copies are named #1.1 to #4.1.
    ASSERT_TRUE(InitSound());
    std::memset(&rec, 0, sizeof rec);
    rec.x = 100;
    rec.y = 200;
    rec.alive = 1;
    CreatePlayerSounds(&rec);
    ASSERT_NE(rec.soundBuffers[Engine], nullptr);
    // Drops the start-up and duplication lines, so a test sees just what its own calls did.
    // Counters such as the listener's commits are not reset by this.
    device.calls.clear();
  }
  void TearDown() override { ReleasePlayerSounds(&rec); }

  // The copy of sound `id` made for `rec`: the first copy of that sound's buffer.
  FakeSoundBuffer* copy(int id) { return device.find("#" + std::to_string(id + 1) + ".1"); }
  // What the call did to the copies, without the log lines of anything else.
  std::vector<std::string> callsOf(int id) {
    // The trailing space ends the name, so a longer name that begins the same way does not match.
    // The prefix is then cut off: "#1.1 Stop" becomes "Stop".
    const std::string prefix = copy(id)->name + " ";
    std::vector<std::string> out;
    for (const std::string& c : device.calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c.substr(prefix.size()));
    return out;
  }

  // Declared before device, which refers into it.
  fake::SoundTestWorld world;
  FakeSoundDevice& device = world.device;
  PlayerRecord rec;
};

TEST_F(ShipSoundsTest, CopiesAreMadeForEverySoundAndRequestsReset) {
  PlayerRecord r;
  std::memset(&r, 0, sizeof r);
  // The requests start out set, so finding them at zero afterwards shows that making the copies
  // clears them.
  r.fireLatched = r.bounceSound = r.blockSound = r.explodeSound = 1;
  CreatePlayerSounds(&r);
  for (int id = 0; id < 4; ++id) {
    // The fixture's record already owns the first copy of each sound, so this record gets #1.2 to
    // #4.2.
    FakeSoundBuffer* made = device.find("#" + std::to_string(id + 1) + ".2");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(r.soundBuffers[id], static_cast<IDirectSoundBuffer*>(made));
    EXPECT_EQ(r.sound3D[id], static_cast<IDirectSound3DBuffer*>(made));
    EXPECT_EQ(made->original, device.find("#" + std::to_string(id + 1)));
  }
  EXPECT_EQ(r.fireLatched + r.bounceSound + r.blockSound + r.explodeSound, 0u);
  EXPECT_TRUE(platform::testing::ShownBoxes().empty());
  // TearDown releases the copies of rec alone, so this local record has to give back its own.
  ReleasePlayerSounds(&r);
}

TEST_F(ShipSoundsTest, EachCallRestartsTheEngineLooping) {
  for (int frame = 0; frame < 3; ++frame) PlayShipSounds(&rec);
  // Placed at the ship each time, then rewound and started looping.
  const std::string place = "SetPosition " + fake::FormatPosition(-6.875f, 1.25f, 0) + " deferred";
  EXPECT_EQ(callsOf(Engine), (std::vector<std::string>{place, "SetCurrentPosition 0", "Play 1",
                                                       place, "SetCurrentPosition 0", "Play 1",
                                                       place, "SetCurrentPosition 0", "Play 1"}));
  EXPECT_TRUE(copy(Engine)->looping);
  EXPECT_TRUE(callsOf(Shot).empty());
  EXPECT_TRUE(callsOf(Crash).empty());
  EXPECT_TRUE(callsOf(Bounce).empty());
}

TEST_F(ShipSoundsTest, HeldFireStartsTheShotOnceUntilTheLatchIsCleared) {
  for (int frame = 0; frame < 5; ++frame) {
    // The keys are set again in each round because PlayShipSounds clears them. Five rounds with
    // fire held give one start: the first sets fireLatched, and the latch blocks the other four.
    rec.keyFlags = CF_FIRE | CF_LEFT;
    PlayShipSounds(&rec);
    EXPECT_EQ(rec.keyFlags, 0u);
  }
  EXPECT_EQ(copy(Shot)->plays, 1);
  EXPECT_FALSE(copy(Shot)->looping);
  EXPECT_EQ(rec.fireLatched, 1u);
  rec.fireLatched = 0;  // the shot ended
  rec.keyFlags = CF_FIRE;
  PlayShipSounds(&rec);
  EXPECT_EQ(copy(Shot)->plays, 2);
}

// A ship position in pixels and the sound position expected for it. The sound position is x / 32 -
// 10 and 7.5 - y / 32, so the centre (320, 240) maps to (0, 0) and y points up.
struct PositionCase {
  double x, y;
  float px, py;
};

// Takes its setup and helpers from ShipSoundsTest and adds just the parameter, which is why it
// uses WithParamInterface instead of TestWithParam.
class ShipPosition : public ShipSoundsTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(ShipPosition, ShotIsPlacedAtTheShipsCorner) {
  const PositionCase c = GetParam();
  rec.x = c.x;
  rec.y = c.y;
  // Fire, block hit and bounce are requested together so that all four copies are placed in one
  // call; the engine needs no request. An explosion is left out because it would stop three of
  // them and leave the crash copy unplaced.
  rec.keyFlags = CF_FIRE;
  rec.blockSound = 1;
  rec.bounceSound = 1;
  PlayShipSounds(&rec);
  for (int id : {Engine, Shot, Crash, Bounce}) {
    SCOPED_TRACE(id);
    // Deferred, then applied by the one commit.
    EXPECT_EQ(callsOf(id)[0], "SetPosition " + fake::FormatPosition(c.px, c.py, 0) + " deferred");
    EXPECT_EQ(copy(id)->pos[0], c.px);
    EXPECT_EQ(copy(id)->pos[1], c.py);
    EXPECT_EQ(copy(id)->pos[2], 0.0f);
  }
  EXPECT_EQ(device.listener.commits, 2);  // one at start-up, one in this call
}

// The values divide by 32 without rounding, so the floats can be compared exactly: 607 / 32 - 10 =
// 8.96875 and 7.5 - 447 / 32 = -6.46875.
INSTANTIATE_TEST_SUITE_P(Corners, ShipPosition,
                         ::testing::Values(PositionCase{0, 0, -10.0f, 7.5f},
                                           PositionCase{607, 447, 8.96875f, -6.46875f},
                                           PositionCase{320, 240, 0.0f, 0.0f},
                                           PositionCase{640, 0, 10.0f, 7.5f},
                                           PositionCase{100.5, 300.25, -6.859375f, -1.8828125f}));

TEST_F(ShipSoundsTest, StopsComeBeforeTheCommitAndTheCommitBeforeThePlays) {
  // The explosion wins over the fire key: the shot copy is stopped and not started.
  rec.keyFlags = CF_FIRE;
  rec.explodeSound = 1;
  PlayShipSounds(&rec);
  std::vector<std::string> order;
  // Keeps stops, commits and starts in the order they were logged. Placing and rewinding lines
  // match none of the three and drop out.
  for (const std::string& c : device.calls)
    if (c.find("Stop") != std::string::npos || c == "Commit" || c.find("Play") != std::string::npos)
      order.push_back(c);
  EXPECT_EQ(order, (std::vector<std::string>{"#1.1 Stop", "#2.1 Stop", "#4.1 Stop", "Commit",
                                             "#3.1 Play 0"}));
}

TEST_F(ShipSoundsTest, ExplosionAndBounceInOneCall) {
  // Remembered because an explosion starts the crash copy without placing it: the ship moves to
  // (0, 0) below, yet this position must stay. A block hit, tested next, does place it.
  const float crashWas[3] = {copy(Crash)->pos[0], copy(Crash)->pos[1], copy(Crash)->pos[2]};
  rec.x = 0;
  rec.y = 0;
  rec.explodeSound = 1;
  rec.bounceSound = 1;
  PlayShipSounds(&rec);
  // The bounce copy is placed, then stopped, not started.
  EXPECT_EQ(callsOf(Bounce), (std::vector<std::string>{"SetPosition -10 7.5 0 deferred", "Stop"}));
  // The crash copy starts where it was, once, not looping.
  EXPECT_EQ(callsOf(Crash), (std::vector<std::string>{"SetCurrentPosition 0", "Play 0"}));
  EXPECT_EQ(copy(Crash)->pos[0], crashWas[0]);
  EXPECT_EQ(copy(Crash)->pos[1], crashWas[1]);
  EXPECT_EQ(copy(Crash)->pos[2], crashWas[2]);
  // Engine and shot are stopped, not restarted.
  EXPECT_EQ(callsOf(Engine), (std::vector<std::string>{"Stop"}));
  EXPECT_EQ(callsOf(Shot), (std::vector<std::string>{"Stop"}));
  EXPECT_EQ(rec.explodeSound + rec.bounceSound, 0u);
}

TEST_F(ShipSoundsTest, BlockHitPlacesAndStartsTheCrash) {
  rec.x = 607;
  rec.y = 447;
  rec.blockSound = 1;
  PlayShipSounds(&rec);
  EXPECT_EQ(callsOf(Crash), (std::vector<std::string>{"SetPosition 8.96875 -6.46875 0 deferred",
                                                      "SetCurrentPosition 0", "Play 0"}));
  EXPECT_EQ(rec.blockSound, 0u);
}

TEST_F(ShipSoundsTest, SoundSwitchedOffStillConsumesTheRequests) {
  // This is a global, so it is set back right after the call, before later code depends on it.
  // Unlike a missing device, the switch still lets the call stop the copies and clear the
  // requests.
  soundEnabled = 0;
  rec.keyFlags = CF_FIRE;
  rec.blockSound = rec.bounceSound = rec.explodeSound = 1;
  PlayShipSounds(&rec);
  soundEnabled = 1;
  for (int id = 0; id < 4; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(copy(id)->stops, 1);
    EXPECT_EQ(copy(id)->plays, 0);
  }
  EXPECT_EQ(rec.blockSound + rec.bounceSound + rec.explodeSound, 0u);
  // The shot counts as begun although it was not heard, so switching sound on while fire is held
  // does not start it late.
  EXPECT_EQ(rec.fireLatched, 1u);
  EXPECT_EQ(rec.keyFlags, 0u);
}

TEST_F(ShipSoundsTest, LostCopyRestoresTheSharedSoundOnce) {
  // The next start of this copy reports its memory as lost. The copies share the samples of buffer
  // #2, so that buffer is the one to restore and refill, and the copy itself must not be.
  copy(Shot)->lostPlays = 1;
  auto* fire = device.find("#2");
  std::fill(fire->samples->begin(), fire->samples->end(), 0);
  rec.keyFlags = CF_FIRE;
  PlayShipSounds(&rec);
  EXPECT_EQ(fire->restores, 1);
  EXPECT_EQ(copy(Shot)->restores, 0);
  EXPECT_EQ(copy(Shot)->plays, 1);  // not played again in this call
  EXPECT_FALSE(copy(Shot)->playing);
  EXPECT_EQ(*fire->samples, fake::ProgramWaveSamples("FIRE"));
  // Heard again at its next start.
  rec.fireLatched = 0;
  rec.keyFlags = CF_FIRE;
  PlayShipSounds(&rec);
  EXPECT_TRUE(copy(Shot)->playing);
  EXPECT_EQ(fire->restores, 1);
}

TEST_F(ShipSoundsTest, NothingHappensWithoutTheSoundDevice) {
  // Without the device the call returns before it touches the record, so the requests and the key
  // flags stay set. The flag is set back afterwards, ahead of the releases in TearDown.
  soundAvailable = false;
  rec.keyFlags = CF_FIRE;
  rec.bounceSound = 1;
  PlayShipSounds(&rec);
  soundAvailable = true;
  EXPECT_TRUE(device.calls.empty());
  EXPECT_EQ(rec.bounceSound, 1u);
  EXPECT_EQ(rec.keyFlags, uint32_t(CF_FIRE));
  EXPECT_EQ(rec.fireLatched, 0u);
}

TEST_F(ShipSoundsTest, NothingHappensWhenACopyIsMissing) {
  // Kept so that the handle can be put back, since otherwise TearDown could not release this copy.
  // One missing copy silences the whole call, even the crash copy, which is present.
  IDirectSoundBuffer* bounce = rec.soundBuffers[Bounce];
  rec.soundBuffers[Bounce] = nullptr;
  rec.explodeSound = 1;
  PlayShipSounds(&rec);
  rec.soundBuffers[Bounce] = bounce;
  EXPECT_TRUE(device.calls.empty());
  EXPECT_EQ(rec.explodeSound, 1u);
}

TEST_F(ShipSoundsTest, ReleaseStopsAndReleasesAllCopies) {
  // TearDown releases the same record again; the handles are null by then, so that second call
  // finds nothing.
  ReleasePlayerSounds(&rec);
  for (int id = 0; id < 4; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(rec.soundBuffers[id], nullptr);
    EXPECT_EQ(rec.sound3D[id], nullptr);
    EXPECT_EQ(copy(id)->stops, 1);
    EXPECT_EQ(copy(id)->refs, 0);
  }
}

class CopyFailure : public ::testing::TestWithParam<bool> {
 protected:
  fake::SoundTestWorld world;
  FakeSoundDevice& device = world.device;
};

TEST_P(CopyFailure, ThirdCopyFailingReleasesTheFirstTwo) {
  ASSERT_TRUE(InitSound());
  // No record has copies in this fixture, so number 3 is the crash copy, after engine and shot.
  // True refuses the duplication itself; false lets it succeed but withholds the 3-D control.
  if (GetParam())
    device.failDuplicate = 3;  // the crash copy cannot be made
  else
    device.failCopy3D = 3;  // it is made but has no 3-D control
  PlayerRecord r;
  std::memset(&r, 0, sizeof r);
  r.bounceSound = 1;
  device.calls.clear();
  CreatePlayerSounds(&r);
  const auto& boxes = platform::testing::ShownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Could not duplicate a sound buffer for new ship");
  EXPECT_EQ(boxes[0].caption, "Quarbo Message");
  for (int id = 0; id < 4; ++id) {
    EXPECT_EQ(r.soundBuffers[id], nullptr);
    EXPECT_EQ(r.sound3D[id], nullptr);
  }
  EXPECT_EQ(device.find("#1.1")->refs, 0);
  EXPECT_EQ(device.find("#2.1")->refs, 0);
  // When the duplication was refused there is no #3.1, and find would give a null pointer here.
  if (!GetParam()) {
    EXPECT_EQ(device.find("#3.1")->refs, 0);
  }
  EXPECT_EQ(device.find("#4.1"), nullptr);  // never tried
  EXPECT_EQ(r.bounceSound, 1u);             // requests stay: they are never consumed
  // Only the four loaded sounds are left.
  ShutdownSound();
  EXPECT_EQ(device.liveReferences(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, CopyFailure, ::testing::Bool());

TEST(ShipSoundsWithoutDevice, CreateEmptiesTheHandles) {
  fake::SoundTestWorld world;
  PlayerRecord r;
  // Fills the handles with junk. They must be emptied even without a device, or the release below
  // would follow wild pointers.
  std::memset(&r, 0xAB, sizeof r);
  CreatePlayerSounds(&r);
  for (int id = 0; id < 4; ++id) {
    EXPECT_EQ(r.soundBuffers[id], nullptr);
    EXPECT_EQ(r.sound3D[id], nullptr);
  }
  ReleasePlayerSounds(&r);  // nothing to do, nothing touched
  EXPECT_TRUE(world.device.calls.empty());
}

// After Alt+Enter: new copies for every player that has a record here.
class RecreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlayObject = &session;
    session.players = {100, 101, 102};
    // Player 101 is in the session but gets no record. Storing the id in x lets a test see that
    // the rest of the record survives, and the set latch shows whether the copies were made anew.
    for (DPID id : {100u, 102u}) {
      PlayerRecord r;
      std::memset(&r, 0, sizeof r);
      r.x = id;
      r.fireLatched = 1;
      session.storeRecord(id, &r, sizeof r);
    }
    ASSERT_TRUE(InitSound());
  }
  void TearDown() override {
    for (auto& [id, bytes] : session.localData) {
      // The handles live just in the stored bytes, so each record is read back to release its
      // copies. Data of another size is no player record and is skipped.
      if (bytes.size() != sizeof(PlayerRecord)) continue;
      PlayerRecord r;
      std::memcpy(&r, bytes.data(), sizeof r);
      ReleasePlayerSounds(&r);
    }
    PlayObject = nullptr;
  }
  PlayerRecord stored(DPID id) {
    PlayerRecord r;
    std::memset(&r, 0, sizeof r);
    const auto& bytes = session.localData.at(id);
    // The copy is limited to the shorter of the two sizes, and the rest of the record stays zero.
    // For a player without stored data, at throws.
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
  }
  int copiesMade() const {
    int n = 0;
    for (const std::string& c : world.device.calls) n += c.rfind("DuplicateSoundBuffer", 0) == 0;
    return n;
  }

  fake::SoundTestWorld world;
  fake::FakeSession session;
};

TEST_F(RecreateTest, EveryPlayerWithARecordGetsFourNewCopies) {
  RecreateAllPlayerSounds();
  for (DPID id : {100u, 102u}) {
    SCOPED_TRACE(id);
    const PlayerRecord r = stored(id);
    EXPECT_EQ(r.x, double(id));  // the rest of the record is kept
    EXPECT_EQ(r.fireLatched, 0u);
    for (int s = 0; s < 4; ++s) {
      EXPECT_NE(r.soundBuffers[s], nullptr);
      EXPECT_NE(r.sound3D[s], nullptr);
    }
  }
  EXPECT_EQ(session.localData.count(101), 0u);  // no record: skipped, nothing stored
  // Two players with a record times four sounds.
  EXPECT_EQ(copiesMade(), 8);
  EXPECT_TRUE(platform::testing::ShownBoxes().empty());
}

TEST_F(RecreateTest, UnreadablePlayerIsSkipped) {
  // Reading player 100 fails, so that record keeps its null handles, and the walk still goes on to
  // 102.
  session.failGetFor = {100};
  RecreateAllPlayerSounds();
  EXPECT_EQ(stored(100).soundBuffers[0], nullptr);
  EXPECT_NE(stored(102).soundBuffers[0], nullptr);
}

TEST_F(RecreateTest, FailedStoreEndsTheWalkWithoutABox) {
  // Unlike a failed read, a failed store stops the walk. The four copies for player 100 were
  // already made, and 102 gets none.
  session.failSetFor = {100};
  RecreateAllPlayerSounds();
  EXPECT_EQ(stored(102).soundBuffers[0], nullptr);  // never reached
  EXPECT_EQ(copiesMade(), 4);
  EXPECT_TRUE(platform::testing::ShownBoxes().empty());
  // The copies made for the record that could not be stored are lost with it; release
  // them here so the device can close.
  for (auto& b : world.device.buffers)
    while (b->original && b->refs > 0) b->Release();
}

}  // namespace

// What the game's simulation tests share: a fake session holding the records, a held
// multimedia timer, and the world values at their start of a game.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/blockgrid.h"
#include "core/shell.h"
#include "core/world.h"
#include "game/fragments.h"
#include "game/frame.h"
#include "game/ship.h"
#include "net/messages.h"
#include "net/session.h"
#include "platform/win/resource.h"
#include "platform/win/testing.h"
#include "tests/fakes/fake_dplay.h"
#include "tests/unit/record_states.h"

namespace gametest {

// Puts the game's global state into a known condition before each simulation test and gives tests
// the means to build, store and fetch player records. The globals point at a fake session with
// three players, of which the first is local, and the clock stands still until a test moves it.
// Records go in with put and come out with get, and outgoing messages are picked from the session
// by type.
constexpr DPID kLocal = 1;
constexpr DPID kOther = 2;
constexpr DPID kThird = 3;

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::UseHeadlessWindows();
    ModuleInstance = platform::RegisterResourceModule(&kQuarboResources);
    GameWindow = nullptr;
    PlayObject = &session;
    session.players = {kLocal, kOther, kThird};
    LocalPlayerId = kLocal;
    AppState = Playing;
    IsHost = 0;
    WindowActive = 1;
    MapReady = 1;
    ShipSpeed = 0.01;
    CurrentControls = 0;
    ControlsChanged = 0;
    PreviousControls = 0;
    LastSyncTime = 0;
    LastControlTime = 0;
    SessionLost = 0;
    // Like the values above, the grid is global and would carry over from the previous test.
    std::memset(BlockGrid, 0, sizeof BlockGrid);
    ClearFragments();
    FragmentClock = 0;
    FragmentElapsed = 0;
    initMessageTypes();
    setTime(100000);
  }
  void TearDown() override {
    platform::testing::ReleaseTime();
    // The session is a member and dies with the test, so the global must not go on pointing at it.
    PlayObject = nullptr;
    LocalPlayerId = 0;
    AppState = Title;
    platform::testing::ResetWindows();
  }

  void setTime(DWORD now) {
    // Kept beside the held clock so that advance can add to it and ship can stamp records with the
    // same time.
    now_ = now;
    platform::testing::HoldTime(now);
  }
  void advance(DWORD ms) { setTime(now_ + ms); }
  DWORD now() const { return now_; }

  // A ship in play at (x, y), its last step now.
  PlayerRecord ship(double x, double y, int heading = 0) const {
    PlayerRecord r;
    // Clears padding as well as fields, since the record is stored as raw bytes.
    std::memset(&r, 0, sizeof r);
    r.x = x;
    r.y = y;
    r.heading = int8_t(heading);
    r.alive = 1;
    // Starting at the current time means no time has passed for the ship until the test calls
    // advance.
    r.lastTick = now_;
    return r;
  }
  void put(DPID id, const PlayerRecord& r) { session.storeRecord(id, &r, sizeof r); }
  PlayerRecord get(DPID id) {
    PlayerRecord r;
    std::memset(&r, 0, sizeof r);
    // Indexing adds an empty entry for an unknown id; the size check then fails the test and a
    // zeroed record is returned.
    const std::vector<uint8_t>& bytes = session.localData[id];
    EXPECT_EQ(bytes.size(), sizeof r) << "record of " << id;
    if (bytes.size() == sizeof r) std::memcpy(&r, bytes.data(), sizeof r);
    return r;
  }
  // The messages sent of one type, in order.
  std::vector<fake::SentMessage> sentOfType(uint8_t type) const {
    std::vector<fake::SentMessage> out;
    for (const fake::SentMessage& m : session.sent)
      if (!m.bytes.empty() && m.bytes[0] == type) out.push_back(m);
    return out;
  }

  fake::FakeSession session;

 private:
  DWORD now_ = 0;
};

}  // namespace gametest

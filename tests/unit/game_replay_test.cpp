// Every machine stays in step only because the rules give the same result from the same
// input. The same seed and the same recorded (time, controls) list, played twice, must
// leave the same records, block field, fragments and sent messages, byte for byte.
#include <string>

#include "core/random.h"
#include "tests/unit/game_fixture.h"

namespace {

using gametest::GameTest;
using gametest::kLocal;
using gametest::kOther;
using gametest::kThird;

// A recorded session of play: from each time on, the controls held until the next entry.
struct Held {
  DWORD at;
  uint32_t controls;
};
constexpr Held kRecording[] = {
    {0, 0},           {200, CF_FIRE},         {260, 0},
    {900, CF_FASTER}, {1000, CF_UP},          {1500, CF_UP | CF_FIRE},
    {1900, CF_LEFT},  {2600, CF_FIRE},        {2700, CF_DOWN | CF_FASTER},
    {3300, CF_RIGHT}, {4000, CF_SLOWER},      {4100, CF_FIRE | CF_LEFT},
    {5200, CF_DOWN},  {6800, CF_UP | CF_FIRE}, {8000, 0},
};
constexpr DWORD kEnd = 12000;
// Frame lengths vary as on a real machine: 16, 17, 15, 33 ms ...
constexpr DWORD kFrameLengths[] = {16, 17, 15, 33, 16, 1, 16, 40};

struct Outcome {
  std::string records, grid, fragments, sent;
  int blockHits = 0, blocksAdded = 0, shipHits = 0, controls = 0;
};

class ReplayTest : public GameTest {
 protected:
  Outcome play(uint32_t seed) {
    SetUp();
    IsHost = 1;
    DPSESSIONDESC2 desc{};
    desc.dwCurrentPlayers = 3;
    SessionDescBuffer = &desc;
    setTime(1000000);
    const DWORD start = now();
    seedRandom(seed);
    EXPECT_EQ(CreateLocalShip(), 0);
    newField();
    // Walls for the shots to break.
    for (int row = 0; row < kGridRows; ++row) addBlock(30, row);
    for (int column = 0; column < kGridColumns; ++column) addBlock(column, 24);
    // The local ship faces right with another ship just ahead of it, and a third one
    // drifts with a shot of its own, as remote copies would.
    PlayerRecord l = get(kLocal);
    l.x = 300;
    l.y = 200;
    l.heading = 10;
    put(kLocal, l);
    put(kOther, ship(330, 195, 0));
    PlayerRecord third = ship(50, 50, 13);
    third.vx = 0.05;
    third.vy = 0.03;
    put(kThird, third);

    size_t next = 0;
    int frame = 0;
    for (DWORD t = 0; t < kEnd; t += kFrameLengths[frame++ % 8]) {
      while (next < std::size(kRecording) && kRecording[next].at <= t) CurrentControls = kRecording[next++].controls;
      setTime(start + t);
      // Now and then the third player's controls arrive, as the receive pass applies them.
      if (frame % 50 == 0) {
        PlayerRecord r = get(kThird);
        ApplyControls(&r, (frame / 50) % 2 ? (CF_FIRE | CF_RIGHT) : CF_DOWN);
        put(kThird, r);
      }
      EXPECT_EQ(FrameTick(), 1) << "frame " << frame;
    }
    SessionDescBuffer = nullptr;

    Outcome o;
    for (DPID id : {kLocal, kOther, kThird}) {
      const std::vector<uint8_t>& bytes = session.localData[id];
      o.records.append(bytes.begin(), bytes.end());
    }
    o.grid.assign(reinterpret_cast<const char*>(BlockGrid), sizeof BlockGrid);
    o.fragments.assign(reinterpret_cast<const char*>(FragmentTable), sizeof FragmentTable);
    for (const fake::SentMessage& m : session.sent) {
      o.sent += std::to_string(m.to) + ":";
      o.sent.append(m.bytes.begin(), m.bytes.end());
      o.blockHits += m.bytes[0] == MSG_BLOCKHIT;
      o.blocksAdded += m.bytes[0] == MSG_ADDBLOCK;
      o.shipHits += m.bytes[0] == MSG_SHIPHIT;
      o.controls += m.bytes[0] == MSG_CONTROL;
    }
    session.sent.clear();
    session.localData.clear();
    return o;
  }
};

TEST_F(ReplayTest, TheSameInputGivesTheSameWorldByteForByte) {
  const Outcome first = play(4242);
  const Outcome second = play(4242);
  // The recording exercises the rules that matter: blocks made and destroyed, a ship
  // hit, controls sent.
  EXPECT_GT(first.blocksAdded, 0);
  EXPECT_GT(first.blockHits, 0);
  EXPECT_GT(first.shipHits, 0);
  EXPECT_GT(first.controls, 2);
  EXPECT_EQ(first.records.size(), 3 * sizeof(PlayerRecord));
  EXPECT_TRUE(first.records == second.records);
  EXPECT_TRUE(first.grid == second.grid);
  EXPECT_TRUE(first.fragments == second.fragments);
  EXPECT_TRUE(first.sent == second.sent);
  // And the seed matters: another one gives another field.
  const Outcome other = play(4243);
  EXPECT_FALSE(other.grid == first.grid);
}

}  // namespace

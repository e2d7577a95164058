// Two machines of one session in one process: each has its own records, block field,
// fragments and world values, runs its own frames at its own pace, and hears the other
// only through the messages it sent. After a game of steering, shooting, hits and new
// blocks they must agree on the field and on each ship, whoever owns it.
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/random.h"
#include "game/receive.h"
#include "tests/unit/game_fixture.h"

namespace {

using gametest::GameTest;
using gametest::kLocal;
using gametest::kOther;

struct Held {
  DWORD at;
  uint32_t controls;
};

// One machine's world, kept here while the other one runs.
struct Machine {
  fake::FakeSession session;
  DPSESSIONDESC2 desc{};
  DPID local = 0, peer = 0;
  int isHost = 0, mapReady = 0;
  AppStateValue appState = Playing;
  uint8_t grid[kGridBytes]{};
  Fragment fragments[kFragmentSlots]{};
  uint32_t fragmentClock = 0, fragmentElapsed = 0, lastSync = 0, lastControl = 0;
  uint32_t previousControls = 0, currentControls = 0;
  int controlsChanged = 0;
  double shipSpeed = 0;
  void* receiveBuffer = nullptr;
  DWORD receiveCapacity = 0;
  // Its player's keys and its frame lengths.
  std::vector<Held> recording;
  std::vector<DWORD> frames;
  size_t nextHeld = 0, frame = 0;
  DWORD nextFrameAt = 0;
  std::map<uint8_t, int> sentOfType;
  std::map<DPID, bool> sawDown;  // a ship out of play after some frame of this machine
};

void enter(Machine& m) {
  PlayObject = &m.session;
  SessionDescBuffer = &m.desc;
  LocalPlayerId = m.local;
  IsHost = m.isHost;
  MapReady = m.mapReady;
  AppState = m.appState;
  WindowActive = 1;
  std::memcpy(BlockGrid, m.grid, sizeof BlockGrid);
  std::memcpy(FragmentTable, m.fragments, sizeof FragmentTable);
  FragmentClock = m.fragmentClock;
  FragmentElapsed = m.fragmentElapsed;
  LastSyncTime = m.lastSync;
  LastControlTime = m.lastControl;
  PreviousControls = m.previousControls;
  CurrentControls = m.currentControls;
  ControlsChanged = m.controlsChanged;
  ShipSpeed = m.shipSpeed;
  ReceiveBuffer = m.receiveBuffer;
  ReceiveBufferCapacity = m.receiveCapacity;
}

void leave(Machine& m, Machine& other) {
  m.isHost = IsHost;
  m.mapReady = MapReady;
  m.appState = AppState;
  std::memcpy(m.grid, BlockGrid, sizeof BlockGrid);
  std::memcpy(m.fragments, FragmentTable, sizeof FragmentTable);
  m.fragmentClock = FragmentClock;
  m.fragmentElapsed = FragmentElapsed;
  m.lastSync = LastSyncTime;
  m.lastControl = LastControlTime;
  m.previousControls = PreviousControls;
  m.currentControls = CurrentControls;
  m.controlsChanged = ControlsChanged;
  m.shipSpeed = ShipSpeed;
  m.receiveBuffer = ReceiveBuffer;
  m.receiveCapacity = ReceiveBufferCapacity;
  ReceiveBuffer = nullptr;
  ReceiveBufferCapacity = 0;
  // What it sent reaches the other machine, in order.
  for (const fake::SentMessage& s : m.session.sent) {
    if (!s.bytes.empty()) ++m.sentOfType[s.bytes[0]];
    if (s.to == DPID_ALLPLAYERS || s.to == other.local) other.session.queue(m.local, s.to, s.bytes);
  }
  m.session.sent.clear();
}

class TwoMachinesTest : public GameTest {
 protected:
  void TearDown() override {
    for (Machine* m : {&host, &guest}) std::free(m->receiveBuffer);
    SessionDescBuffer = nullptr;
    PlayObject = &session;
    GameTest::TearDown();
  }

  PlayerRecord record(Machine& m, DPID id) {
    PlayerRecord r;
    std::memset(&r, 0, sizeof r);
    const std::vector<uint8_t>& bytes = m.session.localData[id];
    EXPECT_EQ(bytes.size(), sizeof r) << "machine of " << m.local << ", record of " << id;
    if (bytes.size() == sizeof r) std::memcpy(&r, bytes.data(), sizeof r);
    return r;
  }

  // One machine's turn at time `t`: its keys, the receive pass, one frame.
  void turn(Machine& m, Machine& other, DWORD t) {
    enter(m);
    setTime(start + t);
    while (m.nextHeld < m.recording.size() && m.recording[m.nextHeld].at <= t)
      CurrentControls = m.recording[m.nextHeld++].controls;
    EXPECT_EQ(netPoll(), DPERR_NOMESSAGES);
    EXPECT_EQ(FrameTick(), 1) << "machine of " << m.local << " at " << t;
    for (DPID id : {kLocal, kOther})
      if (m.session.localData[id].size() == sizeof(PlayerRecord) && record(m, id).alive == 0)
        m.sawDown[id] = true;
    leave(m, other);
  }

  Machine host, guest;
  DWORD start = 1000000;
};

TEST_F(TwoMachinesTest, TwoMachinesAgreeOnTheFieldAndTheShips) {
  constexpr DWORD kEnd = 14000;
  host.local = guest.peer = kLocal;
  guest.local = host.peer = kOther;
  // Both sessions name the host's player as the host's, as the session layer does.
  host.session.hostPlayers = guest.session.hostPlayers = {kLocal};
  host.recording = {{0, 0},          {200, CF_FIRE},        {260, 0},
                    {900, CF_FASTER}, {1000, CF_UP},         {1500, CF_UP | CF_FIRE},
                    {1900, CF_LEFT},  {2600, CF_FIRE},       {2700, CF_DOWN | CF_FASTER},
                    {3300, CF_RIGHT}, {4000, CF_SLOWER},     {4100, CF_FIRE | CF_LEFT},
                    {5200, CF_DOWN},  {6800, CF_UP | CF_FIRE}, {8000, 0}};
  guest.recording = {{0, 0}, {2300, CF_FIRE}, {2400, 0}, {5000, CF_LEFT}, {5600, CF_FIRE}, {5700, 0},
                     {9000, CF_FIRE | CF_FASTER}, {9100, 0},     {10500, CF_DOWN}, {11000, 0}};
  host.frames = {16, 17, 15, 33, 16, 1, 16, 40};
  guest.frames = {21, 9, 30, 16, 55, 12, 24};
  for (Machine* m : {&host, &guest}) {
    m->session.players = {kLocal, kOther};
    m->desc.dwSize = sizeof m->desc;
    m->desc.dwCurrentPlayers = 2;
  }

  // The host starts the game and its field; the guest joins and waits for the field.
  setTime(start);
  seedRandom(4242);
  enter(host);
  IsHost = 1;
  ASSERT_EQ(CreateLocalShip(), 0);
  newField();
  for (int row = 0; row < kGridRows; ++row) addBlock(30, row);
  for (int column = 0; column < kGridColumns; ++column) addBlock(column, 24);
  MapReady = 1;
  PlayerRecord l = record(host, kLocal);
  l.x = 300;
  l.y = 200;
  l.heading = 10;
  host.session.storeRecord(kLocal, &l, sizeof l);
  DPMSG_CREATEPLAYERORGROUP joined{};
  joined.dwType = DPSYS_CREATEPLAYERORGROUP;
  joined.dwPlayerType = DPPLAYERTYPE_PLAYER;
  joined.dpId = kOther;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&joined);
  host.session.queueSystem(std::vector<uint8_t>(bytes, bytes + sizeof joined));
  leave(host, guest);

  enter(guest);
  IsHost = 0;
  ASSERT_EQ(CreateLocalShip(), 0);
  PlayerRecord g = record(guest, kOther);
  g.x = 360;  // just ahead of the host's ship
  g.y = 195;
  guest.session.storeRecord(kOther, &g, sizeof g);
  MapReady = 0;
  AppState = Starting;
  leave(guest, host);

  // Both run their frames on one clock, each at its own pace.
  while (host.nextFrameAt < kEnd || guest.nextFrameAt < kEnd) {
    Machine& m = host.nextFrameAt <= guest.nextFrameAt ? host : guest;
    Machine& other = &m == &host ? guest : host;
    turn(m, other, m.nextFrameAt);
    m.nextFrameAt += m.frames[m.frame++ % m.frames.size()];
  }
  // A last frame each at the same moment, then the messages still on their way.
  for (int i = 0; i < 2; ++i) {
    turn(host, guest, kEnd);
    turn(guest, host, kEnd);
  }
  for (Machine* m : {&host, &guest}) {
    enter(*m);
    EXPECT_EQ(netPoll(), DPERR_NOMESSAGES);
    leave(*m, m == &host ? guest : host);
  }

  // The game did what makes agreement hard: blocks added and broken by both, a ship hit,
  // controls and positions sent both ways.
  EXPECT_EQ(host.sentOfType[MSG_MAP], 1);
  EXPECT_GT(host.sentOfType[MSG_ADDBLOCK], 0);
  EXPECT_GT(host.sentOfType[MSG_BLOCKHIT], 0);
  EXPECT_GT(guest.sentOfType[MSG_BLOCKHIT], 0);
  EXPECT_GT(host.sentOfType[MSG_SHIPHIT], 0);
  EXPECT_TRUE(guest.sawDown[kOther]) << "the host's shot hits the guest's ship";
  for (Machine* m : {&host, &guest}) {
    EXPECT_GT(m->sentOfType[MSG_CONTROL], 1) << m->local;
    EXPECT_GT(m->sentOfType[MSG_SYNC], 5) << m->local;
  }
  EXPECT_EQ(guest.appState, Playing);
  EXPECT_TRUE(std::memcmp(host.grid, guest.grid, sizeof host.grid) == 0) << "the fields differ";
  int blocks = 0;
  for (int row = 0; row < kGridRows; ++row)
    for (int column = 0; column < kGridColumns; ++column) {
      const int bit = (host.grid[5 * row + column / 8] >> (column % 8)) & 1;
      const int other = (guest.grid[5 * row + column / 8] >> (column % 8)) & 1;
      blocks += bit;
      EXPECT_EQ(bit, other) << "cell " << column << "," << row;
    }
  EXPECT_GT(blocks, 0);

  for (DPID id : {kLocal, kOther}) {
    Machine& owner = id == kLocal ? host : guest;
    Machine& watcher = id == kLocal ? guest : host;
    const PlayerRecord mine = record(owner, id), copy = record(watcher, id);
    SCOPED_TRACE(testing::Message() << "ship " << id);
    EXPECT_EQ(copy.alive, mine.alive);
    EXPECT_EQ(watcher.sawDown[id], owner.sawDown[id]) << "one machine had the ship out of play";
    EXPECT_EQ(copy.shipKind, mine.shipKind);
    EXPECT_EQ(copy.heading, mine.heading);
    // The copy is steered onto the owner's predicted point within a second of each sync,
    // so it lags by a few pixels at most.
    EXPECT_NEAR(copy.x, mine.x, 4.0);
    EXPECT_NEAR(copy.y, mine.y, 4.0);
  }
}

}  // namespace

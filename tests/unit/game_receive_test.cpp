// The receive pass over a fake session: the buffer and its retry rule, the four notices,
// the six messages with their edge cases, bad input, and a pass entered under a box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/game_window.h"
#include "core/blockgrid.h"
#include "core/shell.h"
#include "core/world.h"
#include "display/display.h"
#include "game/fragments.h"
#include "game/receive.h"
#include "input/keyboard.h"
#include "net/messages.h"
#include "net/session.h"
#include "platform/dinput/key_source.h"
#include "platform/win/message.h"
#include "platform/win/resource.h"
#include "platform/win/system.h"
#include "platform/win/testing.h"
#include "sound/ship_sounds.h"
#include "sound/sound.h"
#include "tests/fakes/fake_dplay.h"
#include "tests/fakes/fake_dsound.h"
#include "tests/unit/record_states.h"

namespace {

namespace pt = platform::testing;
using Bytes = std::vector<uint8_t>;
using gametest::pending;

constexpr DPID kLocal = 100, kOther = 101, kThird = 102;

// One type byte and 150 bytes of field: 40 x 30 cells, one bit each, five bytes to a row. The fill
// applies to the field only, so 0xFF makes every cell solid.
Bytes mapMessage(uint8_t fill) {
  Bytes m(151, fill);
  m[0] = MSG_MAP;
  return m;
}
Bytes blockHit(uint8_t row, uint8_t byteIndex, uint8_t mask) { return {MSG_BLOCKHIT, row, byteIndex, mask}; }
Bytes addBlockMessage(uint8_t column, uint8_t row) { return {MSG_ADDBLOCK, column, row}; }
Bytes control(uint8_t flags) { return {MSG_CONTROL, flags}; }
// The message is 8 bytes long, with the victim's id written at its wire offset and the bytes
// between left at zero.
Bytes shipHit(DPID victim) {
  Bytes m(8, 0);
  m[0] = MSG_SHIPHIT;
  putU32(m.data(), wire::ShipHitVictim, victim);
  return m;
}
// Bytes without a field of their own stay zero. The signed heading is stored as its raw byte, so
// -1 travels as 0xFF and the receiver has to reject it.
Bytes sync(uint8_t kind, int8_t heading, double x, double y) {
  Bytes m(24, 0);
  m[0] = MSG_SYNC;
  putU8(m.data(), wire::SyncShipKind, kind);
  putU8(m.data(), wire::SyncHeading, uint8_t(heading));
  putF64(m.data(), wire::SyncPredictedX, x);
  putF64(m.data(), wire::SyncPredictedY, y);
  return m;
}
// Only the type field is sent. That is enough for notices whose handler needs nothing more, and it
// serves as a short message for the others.
Bytes notice(DWORD type) {
  Bytes m(sizeof(DWORD));
  std::memcpy(m.data(), &type, sizeof type);
  return m;
}
Bytes createNotice(DPID id) {
  DPMSG_CREATEPLAYERORGROUP n{};
  n.dwType = DPSYS_CREATEPLAYERORGROUP;
  n.dwPlayerType = DPPLAYERTYPE_PLAYER;
  n.dpId = id;
  Bytes m(sizeof n);
  std::memcpy(m.data(), &n, sizeof n);
  return m;
}

int activeFragments() {
  int n = 0;
  for (const Fragment& f : FragmentTable) n += f.active ? 1 : 0;
  return n;
}

class ReceiveTest : public ::testing::Test {
 protected:
  // The window is made while PlayObject is null and the state is Title, and the session is
  // attached afterwards. The flags are set last, so the values left by making the window do not
  // matter.
  void SetUp() override {
    pt::UseHeadlessWindows();
    ModuleInstance = platform::RegisterResourceModule(&kQuarboResources);
    AppState = Title;
    IsHost = 0;
    LocalPlayerId = 0;
    Rebuilding = 0;
    PlayObject = nullptr;
    ASSERT_TRUE(RegisterGameWindowClass());
    ASSERT_TRUE(CreateGameWindow());
    PlayObject = &session;
    session.hostPlayers = {kOther};  // kOther's machine hosts; kThird's is a member
    AppState = Playing;
    LocalPlayerId = kLocal;
    SessionLost = 0;
    MapReady = 0;
    WindowActive = 0;
    std::memset(BlockGrid, 0, sizeof BlockGrid);
    std::memset(FragmentTable, 0, sizeof FragmentTable);
    initMessageTypes();
    // Starting without a buffer makes the capacities in the tests follow from their own messages
    // alone.
    freeReceiveBuffer();
  }
  // The session pointer is cleared early, because the steps below must not reach the fake session,
  // which is destroyed with the fixture.
  void TearDown() override {
    freeReceiveBuffer();
    PlayObject = nullptr;
    ShutdownSound();
    ReleaseDisplay();
    CloseKeyboard();
    pt::ResetWindows();
    pt::SetModalHook(nullptr);
    LocalPlayerId = 0;
    IsHost = 0;
    SessionLost = 0;
  }

  PlayerRecord record(double x = 100, double y = 200) {
    PlayerRecord r;
    // Clearing the whole record also clears its padding, which matters because several tests
    // compare stored records byte for byte.
    std::memset(&r, 0, sizeof r);
    r.x = x;
    r.y = y;
    r.heading = 10;
    r.alive = 1;
    r.vx = 0.01;
    return r;
  }
  // The record goes straight into the fake's storage without a SetPlayerData call, so callCount
  // sees only the stores made by the code under test.
  void put(DPID id, const PlayerRecord& r) { session.storeRecord(id, &r, sizeof r); }
  bool has(DPID id) { return session.localData.count(id) != 0; }
  PlayerRecord get(DPID id) {
    PlayerRecord r;
    std::memset(&r, 0, sizeof r);
    // at() throws if the player has no record. A record of the wrong size is reported, and the
    // copy is then limited to the smaller size so that it stays within both.
    const Bytes& b = session.localData.at(id);
    EXPECT_EQ(b.size(), sizeof r);
    std::memcpy(&r, b.data(), std::min(b.size(), sizeof r));
    return r;
  }
  int callCount(const std::string& name) {
    int n = 0;
    for (const std::string& c : session.calls) n += c == name ? 1 : 0;
    return n;
  }
  // Queues one message from `from` and runs a pass that must drain the inbox.
  void deliver(DPID from, const Bytes& m) {
    // The empty inbox is part of the check: a handler may drop a message, but the message must
    // still have been taken from the session.
    session.queue(from, kLocal, m);
    netPoll();
    EXPECT_TRUE(session.inbox.empty());
  }
  // Puts a live record of `victim` with its shot flying, delivers `from`'s ship hit for
  // it, and returns the record after: out of play, its shot gone, sixteen pieces flying.
  PlayerRecord explodedByHit(DPID victim, DPID from) {
    // Sixteen active pieces are expected in total, so the fragment table has to be empty when this
    // helper is called.
    PlayerRecord r = record();
    r.shotActive = 1;
    put(victim, r);
    deliver(from, shipHit(victim));
    const PlayerRecord after = get(victim);
    EXPECT_EQ(after.alive, 0u);
    EXPECT_EQ(after.shotActive, 0u);
    EXPECT_EQ(activeFragments(), 16);
    return after;
  }
  std::string title() {
    char buf[128];
    GetWindowTextA(GameWindow, buf, sizeof buf);
    return buf;
  }

  fake::FakeSession session;
};

// --- The pass and its buffer ---------------------------------------------------------

TEST_F(ReceiveTest, FirstMessageAllocatesTheBufferAndEveryWaitingMessageIsHandled) {
  deliver(kOther, addBlockMessage(3, 4));
  EXPECT_NE(ReceiveBuffer, nullptr);
  // The buffer grows to the exact size of the message: one type byte, a column and a row.
  EXPECT_EQ(ReceiveBufferCapacity, 3u);
  session.queue(kOther, kLocal, addBlockMessage(5, 6));
  // Row 4, byte 0, mask 0x08 is column 3, the block added above. At 4 bytes this message is one
  // larger than the buffer, so the pass has to grow it on the way.
  session.queue(kOther, kLocal, blockHit(4, 0, 0x08));
  EXPECT_EQ(netPoll(), DPERR_NOMESSAGES);
  EXPECT_EQ(isSolid(3, 4), 0);
  EXPECT_EQ(isSolid(5, 6), 1);
}

TEST_F(ReceiveTest, ZeroByteMessageEndsThePass) {
  session.queue(kOther, kLocal, addBlockMessage(1, 1));
  session.queue(kOther, kLocal, {});
  session.queue(kOther, kLocal, addBlockMessage(2, 2));
  // The pass returns DP_OK and not DPERR_NOMESSAGES, since it stopped at an empty message and not
  // at an empty inbox. The empty message itself is used up, which leaves one waiting.
  EXPECT_EQ(netPoll(), DP_OK);
  EXPECT_EQ(isSolid(1, 1), 1);
  EXPECT_EQ(isSolid(2, 2), 0) << "a message behind the empty one waits for the next pass";
  ASSERT_EQ(session.inbox.size(), 1u);
  netPoll();
  EXPECT_EQ(isSolid(2, 2), 1);
}

TEST_F(ReceiveTest, LargerMessageGrowsTheBufferKeepsItAndIsHandledWhole) {
  deliver(kOther, control(0));  // no record: dropped, but the buffer is now 2 bytes
  EXPECT_EQ(ReceiveBufferCapacity, 2u);
  Bytes map = mapMessage(0);
  // Byte 150 is 1 + 29 * 5 + 4, and its top bit is column 4 * 8 + 7 = 39. A copy cut even one byte
  // short would lose this cell.
  map[150] = 0x80;  // the last cell: column 39 of row 29
  map[1] = 0x01;
  // The three messages are queued to grow the buffer twice within one pass, and the last one shows
  // that the pass goes on after the growth.
  session.queue(kOther, kLocal, addBlockMessage(0, 5));
  session.queue(kOther, kLocal, map);
  session.queue(kOther, kLocal, blockHit(0, 0, 0x01));
  netPoll();
  EXPECT_TRUE(session.inbox.empty());
  EXPECT_EQ(ReceiveBufferCapacity, 151u);
  EXPECT_EQ(isSolid(39, 29), 1) << "the grown buffer held the whole block field";
  EXPECT_EQ(isSolid(0, 5), 0) << "the field replaced the earlier block";
  EXPECT_EQ(isSolid(0, 0), 0) << "the block hit after the field was applied too";
  void* kept = ReceiveBuffer;
  deliver(kOther, mapMessage(0));
  deliver(kOther, control(0));
  EXPECT_EQ(ReceiveBuffer, kept) << "steady state allocates nothing";
  EXPECT_EQ(ReceiveBufferCapacity, 151u);
  // Each pass ends on "no messages"; each too-small answer is retried once: a 2-byte
  // buffer first, then 2 -> 3 -> 151 bytes, then none.
  EXPECT_EQ(callCount("Receive"), (1 + 1 + 1) + (2 + 2 + 1 + 1) + (1 + 1) + (1 + 1));

  // Within a pass the size is not reset to the capacity: after a 2-byte message the
  // 24-byte one is answered "too small" and retried with 24, in the buffer as it is.
  session.receiveSizes.clear();
  session.queue(kOther, kLocal, control(0));
  session.queue(kOther, kLocal, sync(0, 0, 1, 1));
  EXPECT_EQ(netPoll(), DPERR_NOMESSAGES);
  // The first call offers the capacity, 151, and the 2-byte message sets the size to 2. The next
  // call offers 2 and is told 24, the third takes the sync, and the fourth finds nothing.
  EXPECT_EQ(session.receiveSizes, (std::vector<DWORD>{151, 2, 24, 24}));
  EXPECT_EQ(ReceiveBuffer, kept);
  EXPECT_EQ(ReceiveBufferCapacity, 151u);
  EXPECT_TRUE(has(kOther)) << "the sync was handled";
}

TEST_F(ReceiveTest, FailedGrowKeepsTheOldBuffer) {
  deliver(kOther, addBlockMessage(1, 1));
  void* old = ReceiveBuffer;
  // One byte above the limit is refused before the old buffer is given up. The "too small" answer
  // does not take the message out of the session, so it stays at the head of the inbox.
  session.queue(kOther, kLocal, Bytes(kMaxReceiveSize + 1, MSG_CONTROL));
  EXPECT_EQ(netPoll(), E_OUTOFMEMORY);
  EXPECT_EQ(ReceiveBuffer, old);
  EXPECT_EQ(ReceiveBufferCapacity, 3u);
  EXPECT_EQ(session.inbox.size(), 1u) << "the message stays for a later pass";
  // The old buffer is still in use for what comes after.
  session.inbox.clear();
  // Three bytes fit the old capacity, so this message goes through without a new allocation.
  deliver(kOther, addBlockMessage(2, 2));
  EXPECT_EQ(isSolid(2, 2), 1);
  EXPECT_EQ(ReceiveBuffer, old);
}

TEST_F(ReceiveTest, FailedFirstAllocationLeavesNoBuffer) {
  session.queue(kOther, kLocal, Bytes(kMaxReceiveSize + 1, MSG_CONTROL));
  // Pointer and capacity have to agree after the failure; a capacity without a buffer would send
  // the next pass to a null address.
  EXPECT_EQ(netPoll(), E_OUTOFMEMORY);
  EXPECT_EQ(ReceiveBuffer, nullptr);
  EXPECT_EQ(ReceiveBufferCapacity, 0u);
}

TEST_F(ReceiveTest, ReceiveFailureEndsThePassSilently) {
  session.queue(kOther, kLocal, addBlockMessage(1, 1));
  // Without a session object the receive call fails. The pass hands that status back, shows no box
  // and leaves the queued message for a pass that has a session.
  PlayObject = nullptr;
  EXPECT_EQ(netPoll(), E_FAIL);
  PlayObject = &session;
  EXPECT_EQ(session.inbox.size(), 1u);
  netPoll();
  EXPECT_EQ(isSolid(1, 1), 1);
}

// --- Session notices ---------------------------------------------------------------------

TEST_F(ReceiveTest, HostSendsItsFieldToANewcomerGuaranteed) {
  IsHost = 1;
  addBlock(7, 9);
  deliver(DPID_SYSMSG, createNotice(kThird));
  ASSERT_EQ(session.sent.size(), 1u);
  EXPECT_EQ(session.sent[0].to, kThird);
  EXPECT_EQ(session.sent[0].from, kLocal);
  EXPECT_EQ(session.sent[0].flags, DWORD(DPSEND_GUARANTEED));
  Bytes expected = mapMessage(0);
  // The field travels exactly as BlockGrid lies in memory, right behind the type byte, so a change
  // to the grid's layout also changes the message.
  std::memcpy(&expected[1], BlockGrid, kGridBytes);
  EXPECT_EQ(session.sent[0].bytes, expected);
}

TEST_F(ReceiveTest, JoinerSendsNothingForANewcomer) {
  deliver(DPID_SYSMSG, createNotice(kThird));
  EXPECT_TRUE(session.sent.empty());
}

TEST_F(ReceiveTest, DepartedPlayersSoundsAreReleased) {
  fake::SoundTestWorld world;
  ASSERT_TRUE(InitSound());
  PlayerRecord r = record();
  CreatePlayerSounds(&r);
  ASSERT_NE(r.soundBuffers[Engine], nullptr);
  put(kOther, r);
  std::vector<fake::FakeSoundBuffer*> copies;
  // The player's copies of the four sounds are found by name, "#1.1" for the first, so that their
  // reference counts can be checked once the record is gone.
  for (int id = 0; id < kSoundCount; ++id)
    copies.push_back(world.device.find("#" + std::to_string(id + 1) + ".1"));
  for (auto* c : copies) ASSERT_NE(c, nullptr);
  // The notice brings the departed player's record with it, and the sound pointers to release come
  // from there. Every count has to reach 0, or each player who leaves would keep four buffers
  // alive.
  session.queueDestroy(kOther);
  netPoll();
  for (auto* c : copies) EXPECT_EQ(c->refs, 0) << c->name;
  ShutdownSound();
}

TEST_F(ReceiveTest, DestroyNoticeWithoutAWholeRecordReleasesNothing) {
  fake::SoundTestWorld world;
  ASSERT_TRUE(InitSound());
  PlayerRecord r = record();
  CreatePlayerSounds(&r);
  auto* engine = world.device.find("#1.1");
  ASSERT_NE(engine, nullptr);
  // One reference count stands for the three notices below: had any of them been acted on, the
  // release would have lowered it.
  const int refs = engine->refs;
  // Local data one byte short of a record.
  session.storeRecord(kOther, &r, sizeof r - 1);
  session.queueDestroy(kOther);
  // A notice whose local data would lie outside it.
  DPMSG_DESTROYPLAYERORGROUP bad{};
  bad.dwType = DPSYS_DESTROYPLAYERORGROUP;
  // This is a real address of a complete record, so following it would work and would lower the
  // count. The test thus shows that the handler accepts only data lying inside the notice.
  bad.lpLocalData = &r;
  bad.dwLocalDataSize = sizeof r;
  Bytes raw(sizeof bad);
  std::memcpy(raw.data(), &bad, sizeof bad);
  session.queueSystem(raw);
  // And one cut short.
  session.queueSystem(Bytes(raw.begin(), raw.begin() + 8));
  // All three notices are handled in one pass, and the inbox check proves that a rejected notice
  // is used up and does not block those behind it.
  netPoll();
  EXPECT_TRUE(session.inbox.empty());
  EXPECT_EQ(engine->refs, refs);
  // The record still owns its sounds, since no notice released them, so the test does so before
  // the sound system is shut down.
  ReleasePlayerSounds(&r);
  ShutdownSound();
}

TEST_F(ReceiveTest, LostSessionShowsString44OnceAndSilencesSending) {
  // As host, this machine would answer a newcomer with its field, and it would tell everyone of a
  // hit on its own ship. Both cases are tried after the loss to show that nothing is sent.
  IsHost = 1;
  put(kLocal, record());
  session.queueSystem(notice(DPSYS_SESSIONLOST));
  session.queue(kOther, kLocal, addBlockMessage(4, 4));
  netPoll();
  const auto& boxes = pt::ShownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "You have been disconnected from the session");
  EXPECT_EQ(boxes[0].caption, "Quarbo Message");
  EXPECT_EQ(SessionLost, 1);
  EXPECT_EQ(isSolid(4, 4), 1) << "messages are still handled after the loss";
  deliver(DPID_SYSMSG, createNotice(kThird));
  deliver(kOther, shipHit(kLocal));
  EXPECT_TRUE(session.sent.empty());
  EXPECT_EQ(pt::ShownBoxes().size(), 1u);
}

TEST_F(ReceiveTest, BecomingHostSetsTheFlagAndTheTitle) {
  // The title is read before the notice as well, so the later check proves a change and not just a
  // state.
  EXPECT_EQ(title(), "Quarbo");
  deliver(DPID_SYSMSG, notice(DPSYS_HOST));
  EXPECT_EQ(IsHost, 1);
  EXPECT_EQ(title(), "Quarbo (Host)");
  deliver(DPID_SYSMSG, createNotice(kThird));
  EXPECT_EQ(session.sent.size(), 1u) << "the new host answers newcomers";
}

TEST_F(ReceiveTest, OtherNoticesAndShortNoticesChangeNothing) {
  // The last two notices are shorter than the 4-byte type field, so no type can be read from them.
  for (const Bytes& n : {notice(0x0021), notice(0), Bytes{0x31, 0, 0}, Bytes{0x01}})
    deliver(DPID_SYSMSG, n);
  IsHost = 1;
  Bytes shortCreate = createNotice(kThird);
  // One byte is missing from the notice, and this machine is the host, so only the size check can
  // keep it from sending the field.
  shortCreate.resize(sizeof(DPMSG_CREATEPLAYERORGROUP) - 1);
  deliver(DPID_SYSMSG, shortCreate);
  EXPECT_TRUE(session.sent.empty());
  EXPECT_TRUE(pt::ShownBoxes().empty());
  EXPECT_EQ(SessionLost, 0);
}

// --- Game messages ---------------------------------------------------------------------

TEST_F(ReceiveTest, HostIgnoresABlockField) {
  IsHost = 1;
  MapReady = 1;
  // The received field is all ones and would set every cell, so one solid and one free cell are
  // enough to show that the host kept its own.
  addBlock(10, 10);
  deliver(kOther, mapMessage(0xFF));
  EXPECT_EQ(isSolid(10, 10), 1);
  EXPECT_EQ(isSolid(11, 10), 0);
  EXPECT_EQ(WindowActive, 0);
}

TEST_F(ReceiveTest, JoinerTakesTheBlockFieldAndBecomesReady) {
  addBlock(10, 10);
  Bytes map = mapMessage(0);
  // Row 2 starts at byte 1 + 5 * 2, and column 10 is in the next byte, at bit 10 % 8 = 2, hence
  // the mask 0x04.
  map[1 + 5 * 2 + 1] = 0x04;  // row 2, column 10
  deliver(kOther, map);
  EXPECT_EQ(isSolid(10, 10), 0);
  EXPECT_EQ(isSolid(10, 2), 1);
  EXPECT_EQ(MapReady, 1);
  // The field is the last thing a joiner waits for: taking it sets MapReady and makes the window
  // active, which this fixture starts with both off.
  EXPECT_EQ(WindowActive, 1);
}

TEST_F(ReceiveTest, BlockHitAndAddBlockTouchOnlyTheirCell) {
  addBlock(9, 3);
  deliver(kOther, blockHit(3, 1, 0x02));
  EXPECT_EQ(isSolid(9, 3), 0);
  // Bits are cleared and set, not toggled, so a message that arrives twice leaves the same field
  // as one that arrives once.
  deliver(kOther, blockHit(3, 1, 0x02));  // already empty
  deliver(kOther, addBlockMessage(39, 29));
  deliver(kOther, addBlockMessage(39, 29));  // already there
  uint8_t expected[kGridBytes] = {};
  // Cell (39, 29) is the last bit of the grid: byte 29 * 5 + 4 = 149, bit 7. Comparing the whole
  // array also catches a change to any other cell.
  expected[149] = 0x80;
  EXPECT_EQ(std::memcmp(BlockGrid, expected, kGridBytes), 0);
  EXPECT_TRUE(session.sent.empty());
}

// Only the host speaks for the field: a member's block field or new block changes nothing.
TEST_F(ReceiveTest, FieldFromAMemberIsDropped) {
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"block field", mapMessage(0xFF)},
      {"add block", addBlockMessage(5, 5)},
  };
  for (const auto& [name, bytes] : cases) {
    std::memset(BlockGrid, 0, sizeof BlockGrid);
    // Block (1, 1) and free cell (5, 5) cover both messages: a field of ones and a single added
    // block would each turn (5, 5) solid.
    addBlock(1, 1);
    MapReady = 0;
    WindowActive = 0;
    deliver(kThird, bytes);
    EXPECT_EQ(isSolid(1, 1), 1) << name;
    EXPECT_EQ(isSolid(5, 5), 0) << name;
    EXPECT_EQ(MapReady, 0) << name;
    EXPECT_EQ(WindowActive, 0) << name;
    // The same from the host's player is taken.
    deliver(kOther, bytes);
    EXPECT_EQ(isSolid(5, 5), 1) << name;
  }
}

TEST_F(ReceiveTest, ShipHitForAPlayerWithNoRecordIsDropped) {
  deliver(kOther, shipHit(kThird));
  EXPECT_FALSE(has(kThird));
  // Neither a record nor a store may result: a ship hit does not create a player's copy, only a
  // first sync does.
  EXPECT_EQ(callCount("SetPlayerData"), 0);
  EXPECT_TRUE(session.sent.empty());
  EXPECT_EQ(activeFragments(), 0);
}

TEST_F(ReceiveTest, ShipHitForAPendingCopyStoresItUnchanged) {
  put(kThird, pending(record(), 3210));
  const Bytes before = session.localData[kThird];
  deliver(kThird, shipHit(kThird));
  // The handler still writes the record back once, but with the same bytes: no second explosion
  // and no new countdown for a ship that is already Pending.
  EXPECT_EQ(callCount("SetPlayerData"), 1);
  EXPECT_EQ(session.localData[kThird], before);
  EXPECT_EQ(activeFragments(), 0);
  EXPECT_TRUE(session.sent.empty());
}

TEST_F(ReceiveTest, ShipHitOnAnotherPlayersCopyExplodesItWithoutSending) {
  const PlayerRecord after = explodedByHit(kThird, kThird);
  // The timer stays at the 0 that record() gave it; the 5000 ms countdown is started by this
  // message only on the victim's own machine.
  EXPECT_EQ(after.respawnTimer, 0);
  EXPECT_TRUE(session.sent.empty());
}

TEST_F(ReceiveTest, ShipHitOnTheLocalShipExplodesItRestartsTheCountdownAndTellsAll) {
  PlayerRecord after = explodedByHit(kLocal, kOther);
  EXPECT_EQ(after.respawnTimer, 5000);
  // The real clock runs here, so the tick is checked to lie within the last second. The difference
  // is unsigned, which makes a tick in the future fail as well.
  EXPECT_LE(timeGetTime() - after.lastTick, 1000u);
  ASSERT_EQ(session.sent.size(), 1u);
  EXPECT_EQ(session.sent[0].to, DWORD(DPID_ALLPLAYERS));
  EXPECT_EQ(session.sent[0].flags, 0u);
  // The local machine passes the hit on to all players, with itself as the victim and without
  // guaranteed delivery.
  EXPECT_EQ(session.sent[0].bytes, shipHit(kLocal));

  // Already destroyed, part way through its countdown: it explodes again.
  after.respawnTimer = 1200;
  // The tick moves back by 5000 - 1200 = 3800 ms to match the shortened timer. A restart has to
  // replace both values.
  after.lastTick -= 3800;
  put(kLocal, after);
  deliver(kThird, shipHit(kLocal));
  after = get(kLocal);
  EXPECT_EQ(after.respawnTimer, 5000);
  EXPECT_LE(timeGetTime() - after.lastTick, 1000u);
  EXPECT_EQ(session.sent.size(), 2u);
  // The pieces of the first explosion are still flying, so the second adds sixteen to them: unlike
  // a Pending copy, the local ship may explode again.
  EXPECT_EQ(activeFragments(), 32);
}

// Counts the rumbles the game asks the controllers for.
class RumbleCounter : public platform::KeySource {
 public:
  std::vector<DWORD> rumbles;
  void ReadKeys(BYTE keys[256]) override { std::memset(keys, 0, 256); }
  bool HasForeground(HWND) override { return true; }
  void Rumble(DWORD ms) override { rumbles.push_back(ms); }
};

// The controllers shake when the local ship explodes, and stay still with the sound off.
TEST_F(ReceiveTest, TheLocalShipsExplosionRumblesTheControllersWhileTheSoundIsOn) {
  const struct {
    DPID victim;
    int sound;
    bool rumbles;
  } cases[] = {{kLocal, 1, true}, {kLocal, 0, false}, {kThird, 1, false}, {kThird, 0, false}};
  // soundEnabled is global and outlives the fixture, so its value is kept here and put back after
  // the cases.
  const int soundBefore = soundEnabled;
  for (const auto& c : cases) {
    RumbleCounter pads;
    platform::SetKeySourceForTest(&pads);
    soundEnabled = c.sound;
    // A live record is stored for every case, because the one before may have left the same victim
    // destroyed.
    put(c.victim, record());
    deliver(kOther, shipHit(c.victim));
    EXPECT_EQ(get(c.victim).alive, 0u);
    if (c.rumbles) {
      ASSERT_EQ(pads.rumbles.size(), 1u) << "victim " << c.victim << " sound " << c.sound;
      EXPECT_GE(pads.rumbles[0], 100u);
      EXPECT_LE(pads.rumbles[0], 1000u);
    } else {
      EXPECT_TRUE(pads.rumbles.empty()) << "victim " << c.victim << " sound " << c.sound;
    }
    // pads exists only for this pass of the loop, so the platform must let go of its address
    // before the next case begins.
    platform::SetKeySourceForTest(nullptr);
  }
  soundEnabled = soundBefore;
}

TEST_F(ReceiveTest, ControlFromAPlayerWithNoRecordIsDropped) {
  ShipSpeed = 0.01;
  deliver(kOther, control(CF_FASTER | CF_LEFT));
  EXPECT_FALSE(has(kOther));
  // A speed key in a control message also changes the global ShipSpeed, so the value shows that
  // the message was dropped before any of it was applied.
  EXPECT_EQ(ShipSpeed, 0.01);
}

TEST_F(ReceiveTest, ControlIsAppliedToTheSendersCopy) {
  ShipSpeed = 0.01;
  PlayerRecord r = record();
  r.heading = 0;
  put(kOther, r);
  deliver(kOther, control(CF_FASTER));
  const PlayerRecord after = get(kOther);
  EXPECT_EQ(after.keyFlags, uint32_t(CF_FASTER));
  // One "faster" message adds a tenth: 0.01 becomes 0.011.
  EXPECT_DOUBLE_EQ(after.vx, 0.011);
  EXPECT_DOUBLE_EQ(ShipSpeed, 0.011) << "this machine's speed scales too";
}

TEST_F(ReceiveTest, FirstSyncCreatesTheCopyAtRestAtThePredictedPoint) {
  fake::SoundTestWorld world;
  ASSERT_TRUE(InitSound());
  // Taken before the sync arrives, so the unsigned difference below is small only if lastTick was
  // set by the handler.
  const DWORD now = timeGetTime();
  deliver(kThird, sync(2, 17, 321.5, 123.25));
  ASSERT_TRUE(has(kThird));
  const PlayerRecord r = get(kThird);
  EXPECT_EQ(r.x, 321.5);
  EXPECT_EQ(r.y, 123.25);
  // With no earlier position to steer from, the new copy is placed on the predicted point itself
  // and waits there; a later sync gives it a speed.
  EXPECT_EQ(r.vx, 0);
  EXPECT_EQ(r.vy, 0);
  EXPECT_EQ(r.shipKind, 2);
  EXPECT_EQ(r.heading, 17);
  EXPECT_EQ(r.alive, 1u);
  EXPECT_EQ(r.shotActive, 0u);
  EXPECT_EQ(r.respawnPending, 0u);
  EXPECT_LE(r.lastTick - now, 1000u);
  // The newcomer's ship has its own copies of the four sounds on this machine.
  for (int id = 0; id < kSoundCount; ++id) {
    EXPECT_NE(r.soundBuffers[id], nullptr) << id;
    EXPECT_NE(r.sound3D[id], nullptr) << id;
    EXPECT_NE(world.device.find("#" + std::to_string(id + 1) + ".1"), nullptr) << id;
  }
  // r is const, so its pointers are copied in order to release the new sounds before the sound
  // system shuts down.
  PlayerRecord copy = r;
  ReleasePlayerSounds(&copy);
  ShutdownSound();
}

TEST_F(ReceiveTest, SyncSteersAnAliveCopyToThePredictedPointInOneSecond) {
  PlayerRecord r = record(100, 200);
  r.shipKind = 1;
  put(kOther, r);
  deliver(kOther, sync(3, 25, 150, 180));
  const PlayerRecord after = get(kOther);
  EXPECT_EQ(after.x, 100);
  EXPECT_EQ(after.y, 200);
  // The copy is not moved at once. Its speed becomes the distance over 1000 ms, (150 - 100) / 1000
  // and (180 - 200) / 1000, which matches the one second the sender predicts ahead.
  EXPECT_DOUBLE_EQ(after.vx, 0.05);
  EXPECT_DOUBLE_EQ(after.vy, -0.02);
  EXPECT_EQ(after.heading, 25);
  EXPECT_EQ(after.shipKind, 1) << "the kind is taken only from the first sync";
}

TEST_F(ReceiveTest, SyncForAPendingCopyChangesNothing) {
  // The record waits with 2500 ms to go. A sync that was already on its way when the ship was hit
  // must not bring it back early.
  put(kOther, pending(record(), 2500));
  const Bytes before = session.localData[kOther];
  deliver(kOther, sync(0, 5, 400, 300));
  EXPECT_EQ(session.localData[kOther], before);
}

TEST_F(ReceiveTest, SyncAfterTheCountdownPlacesTheShipWithItsOldVelocity) {
  PlayerRecord r = record();
  // Not alive but no longer Pending, the record is ready for the sync to bring it back. It is
  // placed directly and not steered, so the old speed can stay.
  r.alive = 0;
  r.vx = 0.02;
  r.vy = -0.03;
  put(kOther, r);
  deliver(kOther, sync(0, 5, 400, 300));
  const PlayerRecord after = get(kOther);
  EXPECT_EQ(after.alive, 1u);
  EXPECT_EQ(after.x, 400);
  EXPECT_EQ(after.y, 300);
  EXPECT_EQ(after.heading, 5);
  EXPECT_EQ(after.vx, 0.02);
  EXPECT_EQ(after.vy, -0.03);
}

TEST_F(ReceiveTest, FailedReadDropsTheMessage) {
  // A failed read differs from an absent record: a sync creates a copy for a player who has none,
  // but here it must not, or it could overwrite a record that exists.
  session.failGetFor.insert(kOther);
  testing::internal::CaptureStderr();
  deliver(kOther, sync(0, 5, 400, 300));
  deliver(kOther, control(CF_FIRE));
  deliver(kThird, shipHit(kOther));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(has(kOther));
  EXPECT_EQ(callCount("SetPlayerData"), 0);
  EXPECT_NE(err.find("Get Player local data failed for id 101\n"), std::string::npos);
}

TEST_F(ReceiveTest, FailedStoreIsIgnored) {
  session.setDataResult = DPERR_INVALIDPLAYER;
  session.queue(kOther, kLocal, sync(0, 5, 400, 300));
  // A second message behind the failing one shows that the pass goes on after a store that did not
  // work.
  session.queue(kOther, kLocal, addBlockMessage(8, 8));
  netPoll();
  EXPECT_TRUE(pt::ShownBoxes().empty()) << "no box for a handler's store";
  EXPECT_EQ(isSolid(8, 8), 1);
}

TEST_F(ReceiveTest, UnknownTypeWritesTheDebugLineAndNothingElse) {
  PlayerRecord r = record();
  put(kOther, r);
  const Bytes before = session.localData[kOther];
  testing::internal::CaptureStderr();
  // The first byte is the type, printed in decimal: 0x77 is 119. The sender has a record, so the
  // test can also show that it stays untouched.
  deliver(kOther, {0x77, 1, 2, 3});
  deliver(kOther, {0x00});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Unknown message type 119\nUnknown message type 0\n");
  EXPECT_EQ(session.localData[kOther], before);
  EXPECT_TRUE(session.sent.empty());
}

// A flood of unknown types writes a few lines, then one count a second.
TEST_F(ReceiveTest, UnknownTypeLinesAreRateLimited) {
  // With the clock held, all hundred messages fall into the same second. They arrive in a hundred
  // separate passes, so the limit has to hold from one pass to the next.
  pt::HoldTime(500000);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 100; ++i) deliver(kOther, {0x77});
  const std::string first = testing::internal::GetCapturedStderr();
  int lines = 0;
  for (char c : first) lines += c == '\n';
  EXPECT_EQ(lines, 8) << first;
  testing::internal::CaptureStderr();
  // Eight lines were written, which leaves 100 - 8 = 92. The summary comes from a pass with no
  // message waiting, so a flood that stops is still reported.
  pt::HoldTime(501000);
  netPoll();
  const std::string summary = testing::internal::GetCapturedStderr();
  pt::ReleaseTime();
  EXPECT_EQ(summary, "Unknown message types: 92 more in a second\n");
}

// A pass takes a bounded number of messages; the rest wait for the next one.
TEST_F(ReceiveTest, APassEndsAfterItsBudgetAndTheRestWait) {
  // Time stands still, so the pass must end by counting messages and not by the clock. The block
  // at (8, 8) is message 5001 and is reached only in the second pass, which empties the inbox.
  pt::HoldTime(600000);
  for (int i = 0; i < 5000; ++i) session.queue(kOther, kLocal, addBlockMessage(7, 7));
  session.queue(kOther, kLocal, addBlockMessage(8, 8));
  netPoll();
  EXPECT_EQ(isSolid(7, 7), 1);
  EXPECT_EQ(isSolid(8, 8), 0) << "the pass took the whole flood";
  EXPECT_FALSE(session.inbox.empty());
  netPoll();
  pt::ReleaseTime();
  EXPECT_EQ(isSolid(8, 8), 1);
  EXPECT_TRUE(session.inbox.empty());
}

// Every message here is malformed: none may change the field, a record or the speed.
TEST_F(ReceiveTest, MalformedMessagesAreDropped) {
  const double nan = std::nan("");
  Bytes shortMap = mapMessage(0xFF);
  shortMap.pop_back();
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"short block field", shortMap},
      {"long block field", [] { Bytes m = mapMessage(0xFF); m.push_back(0); return m; }()},
      {"short block hit", {MSG_BLOCKHIT, 3, 1}},
      {"block hit row 30", blockHit(30, 0, 0xFF)},
      {"block hit row 255", blockHit(255, 0, 0xFF)},
      {"block hit byte 5", blockHit(0, 5, 0xFF)},
      {"short add block", {MSG_ADDBLOCK, 1}},
      {"add block column 40", addBlockMessage(40, 0)},
      {"add block row 30", addBlockMessage(0, 30)},
      {"short ship hit", {MSG_SHIPHIT, 0, 0, 0, uint8_t(kOther), 0, 0}},
      {"short control", {MSG_CONTROL}},
      {"short sync", [] { Bytes m = sync(0, 0, 1, 1); m.pop_back(); return m; }()},
      {"sync kind 4", sync(4, 0, 1, 1)},
      {"sync kind 255", sync(255, 0, 1, 1)},
      {"sync heading 40", sync(0, 40, 1, 1)},
      {"sync heading -1", sync(0, -1, 1, 1)},
      {"sync heading -128", sync(0, -128, 1, 1)},
      {"sync x NaN", sync(0, 0, nan, 1)},
      {"sync y infinite", sync(0, 0, 1, INFINITY)},
      {"sync x far out", sync(0, 0, -1e300, 1)},
  };
  // This machine is a joiner and the cases come from kOther, the host's player, so the sender
  // check passes and only the form of the message can cause the drop.
  IsHost = 0;
  ShipSpeed = 0.01;
  addBlock(0, 0);
  uint8_t grid[kGridBytes];
  std::memcpy(grid, BlockGrid, sizeof grid);
  PlayerRecord r = record();
  put(kOther, r);
  // Raw bytes are compared, so any change shows, even in a field that this test does not name.
  const Bytes before = session.localData[kOther];
  for (const auto& [name, bytes] : cases) {
    deliver(kOther, bytes);
    EXPECT_EQ(std::memcmp(BlockGrid, grid, sizeof grid), 0) << name;
    EXPECT_EQ(session.localData[kOther], before) << name;
    EXPECT_FALSE(has(kThird)) << name;
    EXPECT_EQ(MapReady, 0) << name;
  }
  // A newcomer whose first sync is bad gets no record.
  deliver(kThird, sync(9, 0, 1, 1));
  EXPECT_FALSE(has(kThird));
  EXPECT_EQ(ShipSpeed, 0.01);
  // put() does not count as a store, so zero calls means that no handler got as far as writing a
  // record back.
  EXPECT_EQ(callCount("SetPlayerData"), 0);
  EXPECT_TRUE(session.sent.empty());
}

// --- A pass inside a pass -----------------------------------------------------------------

// The box of a lost session is modal; its loop runs the game window's timer, whose pass
// must leave the running pass alone: it handles nothing and does not move the buffer.
TEST_F(ReceiveTest, PassUnderABoxReturnsAtOnceAndTheOuterPassFinishes) {
  // The loss notice stands between other messages, so the box opens in the middle of a pass with
  // two messages still to come.
  session.queue(kOther, kLocal, addBlockMessage(1, 1));
  session.queueSystem(notice(DPSYS_SESSIONLOST));
  session.queue(kOther, kLocal, mapMessage(0));  // larger than anything before
  session.queue(kOther, kLocal, addBlockMessage(2, 2));
  int receivesInside = -1, innerTimers = 0;
  void* bufferInside = nullptr;
  // The hook runs while the box is up, inside the outer netPoll, and plays the part of the modal
  // loop.
  pt::SetModalHook([&](HWND) {
    const int before = callCount("Receive");
    void* buffer = ReceiveBuffer;
    // What the modal loop does with the window timer while the box is up.
    for (int i = 0; i < 3; ++i) {
      SendMessageA(GameWindow, WM_TIMER, 1, 0);
      ++innerTimers;
    }
    receivesInside = callCount("Receive") - before;
    // The address is kept only if it did not change. The outer pass is still using this buffer, so
    // an inner pass that grew it would leave the outer one with a stale pointer.
    bufferInside = ReceiveBuffer == buffer ? buffer : nullptr;
    // Enter closes the box, which lets the outer pass continue with the messages behind the
    // notice.
    pt::PressKey(VK_RETURN);
  });
  netPoll();
  EXPECT_EQ(innerTimers, 3);
  EXPECT_EQ(receivesInside, 0) << "the inner pass took nothing";
  EXPECT_NE(bufferInside, nullptr) << "the buffer did not move under the outer pass";
  EXPECT_EQ(pt::ShownBoxes().size(), 1u);
  EXPECT_TRUE(session.inbox.empty()) << "the outer pass went on after the box";
  EXPECT_EQ(MapReady, 1);
  EXPECT_EQ(isSolid(1, 1), 0) << "the field came after the first block";
  EXPECT_EQ(isSolid(2, 2), 1);
  // Once the pass is over, the timer drains the session again.
  session.queue(kOther, kLocal, addBlockMessage(3, 3));
  // The mark that a pass is running has to be cleared when it ends; if it stayed set, this timer
  // message would return at once and the block would never arrive.
  SendMessageA(GameWindow, WM_TIMER, 1, 0);
  EXPECT_EQ(isSolid(3, 3), 1);
}

}  // namespace

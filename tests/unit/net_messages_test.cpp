// The six game messages: byte-exact layouts in their send buffers, and what is sent how.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/blockgrid.h"
#include "core/world.h"
#include "net/messages.h"
#include "net/session.h"
#include "tests/fakes/fake_dplay.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes into a vector, so a failed comparison prints both messages in full and not just
// two pointers.
Bytes bytesOf(const uint8_t* p, size_t n) { return Bytes(p, p + n); }

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The send buffers are globals, and filling one leaves its reserved bytes as they are, so they
    // are cleared between tests.
    std::memset(BlockHitMessage, 0, sizeof BlockHitMessage);
    std::memset(ShipHitMessage, 0, sizeof ShipHitMessage);
    std::memset(AddBlockMessage, 0, sizeof AddBlockMessage);
    std::memset(ControlMessage, 0, sizeof ControlMessage);
    std::memset(SyncMessage, 0, sizeof SyncMessage);
    std::memset(MapMessage, 0, sizeof MapMessage);
    std::memset(BlockGrid, 0, sizeof BlockGrid);
    SessionLost = 0;
    LocalPlayerId = 7;
    PlayObject = &session;
    // Has to come after the clearing, which would otherwise wipe the type bytes again and leave
    // sendGameMessage with nothing it recognises.
    initMessageTypes();
  }
  void TearDown() override {
    // The session is a member and dies after this method, so the global must let go of it first.
    PlayObject = nullptr;
    LocalPlayerId = 0;
    SessionLost = 0;
  }
  fake::FakeSession session;
};

TEST_F(MessagesTest, BuffersHaveTheirFixedSizesAndTypeBytes) {
  struct Case {
    const uint8_t* buffer;
    size_t size;
    uint8_t type;
  };
  const Case cases[] = {{MapMessage, sizeof MapMessage, 0x11},
                        {BlockHitMessage, sizeof BlockHitMessage, 0x22},
                        {ShipHitMessage, sizeof ShipHitMessage, 0x33},
                        {AddBlockMessage, sizeof AddBlockMessage, 0x44},
                        {ControlMessage, sizeof ControlMessage, 0x55},
                        {SyncMessage, sizeof SyncMessage, 0x66}};
  // Written out a second time as plain numbers. The map is 1 type byte + 150 grid bytes; a ship
  // hit is 1 + 3 zero bytes + a 4-byte id; sync is 8 leading bytes + two doubles of 8.
  const size_t sizes[] = {151, 4, 8, 3, 2, 24};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].size, sizes[i]);
    EXPECT_EQ(cases[i].buffer[0], cases[i].type);
    // Sending looks up the length from the type byte, so this table and the real buffer size must
    // agree, or a send would cut the message short or read past its end.
    EXPECT_EQ(messageSize(cases[i].type), sizes[i]);
    // Everything behind the type byte starts zero.
    for (size_t b = 1; b < cases[i].size; ++b) EXPECT_EQ(cases[i].buffer[b], 0) << b;
  }
}

TEST_F(MessagesTest, BlockHitIsRowByteIndexMask) {
  // The same three values, in the same order, that clearBlockBits takes: row 29, byte 4, bit 7 is
  // cell (39, 29).
  fillBlockHitMessage(29, 4, 0x80);
  EXPECT_EQ(bytesOf(BlockHitMessage, 4), (Bytes{0x22, 29, 4, 0x80}));
}

TEST_F(MessagesTest, AddBlockIsColumnThenRow) {
  // Column first here, while the block hit above starts with the row. The two must not be filled
  // or read by the same code.
  fillAddBlockMessage(39, 12);
  EXPECT_EQ(bytesOf(AddBlockMessage, 3), (Bytes{0x44, 39, 12}));
}

TEST_F(MessagesTest, ShipHitCarriesTheVictimLittleEndianBehindThreeZeroBytes) {
  // The zero bytes put the id at offset 4. The second fill, with all bits set, shows that the id
  // is replaced completely and the bytes before it stay zero.
  fillShipHitMessage(0x12345678);
  EXPECT_EQ(bytesOf(ShipHitMessage, 8), (Bytes{0x33, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));
  fillShipHitMessage(0xFFFFFFFF);
  EXPECT_EQ(bytesOf(ShipHitMessage, 8), (Bytes{0x33, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(MessagesTest, ControlCarriesTheFlagsByte) {
  // 0x10 + 0x02 + 0x01 = 0x13: the flags go out as they are, opposite directions included.
  fillControlMessage(CF_UP | CF_DOWN | CF_FIRE);
  EXPECT_EQ(bytesOf(ControlMessage, 2), (Bytes{0x55, 0x13}));
}

TEST_F(MessagesTest, SyncIsKindHeadingFiveZerosAndTwoLittleEndianDoubles) {
  // 123.5 is 0x405EE00000000000; -0.1 is 0xBFB999999999999A.
  fillSyncMessage(3, 39, 123.5, -0.1);
  // The five zero bytes put the doubles at offsets 8 and 16, each with its lowest byte first.
  EXPECT_EQ(bytesOf(SyncMessage, 24), (Bytes{0x66, 3,    39,   0,    0,    0,    0,    0,     //
                                             0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x5E, 0x40,  //
                                             0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0xBF}));
}

TEST_F(MessagesTest, SyncHeadingIsASignedByte) {
  fillSyncMessage(0, -1, 0.0, 0.0);
  EXPECT_EQ(SyncMessage[2], 0xFF);
  // The reader has to extend the sign as well; taken as an unsigned byte, 0xFF would come back as
  // 255.
  EXPECT_EQ(readSyncMessage(SyncMessage).heading, -1);
}

TEST_F(MessagesTest, MapCarriesTheBlockGridBehindTheTypeByte) {
  addBlock(0, 0);    // byte 0, bit 0
  addBlock(8, 1);    // byte 5 + 1, bit 0
  addBlock(39, 29);  // byte 5 * 29 + 4, bit 7
  fillMapMessage(BlockGrid);
  Bytes expected(151, 0);
  expected[0] = 0x11;
  expected[1 + 0] = 0x01;
  expected[1 + 6] = 0x01;
  // Grid byte n travels at message index n + 1, so the last cell's byte, 149, is also the last
  // byte of the message, 150.
  expected[1 + 149] = 0x80;
  EXPECT_EQ(bytesOf(MapMessage, 151), expected);
}

TEST_F(MessagesTest, FieldsReadBackAsWritten) {
  // 1e-300 is too small for a float and would come back as 0, so it shows that all 64 bits are
  // kept.
  fillSyncMessage(2, 17, 607.25, 1e-300);
  const SyncFields sync = readSyncMessage(SyncMessage);
  EXPECT_EQ(sync.shipKind, 2);
  EXPECT_EQ(sync.heading, 17);
  EXPECT_EQ(sync.predictedX, 607.25);
  EXPECT_EQ(sync.predictedY, 1e-300);

  // The top bit is set to show that the id survives as a full unsigned 32-bit value.
  fillShipHitMessage(0x80000001u);
  EXPECT_EQ(readShipHitMessage(ShipHitMessage), 0x80000001u);
  fillBlockHitMessage(3, 2, 0x10);
  const BlockHitFields hit = readBlockHitMessage(BlockHitMessage);
  EXPECT_EQ(hit.row, 3);
  EXPECT_EQ(hit.byteIndex, 2);
  EXPECT_EQ(hit.mask, 0x10);
  fillAddBlockMessage(5, 6);
  EXPECT_EQ(readAddBlockMessage(AddBlockMessage).column, 5);
  EXPECT_EQ(readAddBlockMessage(AddBlockMessage).row, 6);
  fillControlMessage(CF_SLOWER);
  EXPECT_EQ(readControlMessage(ControlMessage), uint32_t(CF_SLOWER));
}

TEST_F(MessagesTest, DoublesAreDecodedFromLittleEndianBytes) {
  // A message as another machine sends it: 1.5 = 0x3FF8000000000000, -2 = 0xC000000000000000.
  const uint8_t received[24] = {0x66, 1, 20,   0,    0, 0, 0, 0, 0, 0, 0, 0,
                                0,    0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0};
  // Reads from a separate array, not a send buffer, so the reader must use only the pointer it is
  // given. The first double is bytes 8..15, ending in F8 3F, and the second is 16..23, ending in
  // C0.
  const SyncFields sync = readSyncMessage(received);
  EXPECT_EQ(sync.predictedX, 1.5);
  EXPECT_EQ(sync.predictedY, -2.0);
}

TEST_F(MessagesTest, EverySendGoesFromTheLocalPlayerWithItsSizeAndOnlyTheMapGuaranteed) {
  struct Case {
    uint8_t* buffer;
    DWORD size;
    DWORD flags;
    DPID to;
  };
  // The caller passes only the buffer and the receiver; size and flags have to follow from the
  // type byte. Of the six, only the map asks DirectPlay for guaranteed delivery.
  const Case cases[] = {{MapMessage, 151, DPSEND_GUARANTEED, 42},
                        {BlockHitMessage, 4, 0, DPID_ALLPLAYERS},
                        {ShipHitMessage, 8, 0, 9},
                        {AddBlockMessage, 3, 0, DPID_ALLPLAYERS},
                        {ControlMessage, 2, 0, DPID_ALLPLAYERS},
                        {SyncMessage, 24, 0, DPID_ALLPLAYERS}};
  // Gives the sync message some real content, so the byte comparison below covers more than a type
  // byte and zeros.
  fillSyncMessage(1, 2, 3.0, 4.0);
  for (const Case& c : cases) sendGameMessage(c.buffer, c.to);
  ASSERT_EQ(session.sent.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const fake::SentMessage& m = session.sent[i];
    EXPECT_EQ(m.from, 7u);
    EXPECT_EQ(m.to, cases[i].to);
    EXPECT_EQ(m.flags, cases[i].flags);
    EXPECT_EQ(m.bytes, bytesOf(cases[i].buffer, cases[i].size));
  }
}

TEST_F(MessagesTest, NothingIsSentOnceTheSessionIsLost) {
  SessionLost = 1;
  for (uint8_t* buffer :
       {MapMessage, BlockHitMessage, ShipHitMessage, AddBlockMessage, ControlMessage, SyncMessage})
    sendGameMessage(buffer, DPID_ALLPLAYERS);
  EXPECT_TRUE(session.sent.empty());
  // Not only is nothing sent: the session is not called at all, so the lost flag has to be checked
  // before the play object is used.
  EXPECT_TRUE(session.calls.empty());
}

TEST_F(MessagesTest, ABufferWithAnUnknownTypeByteIsNotSent) {
  uint8_t buffer[151] = {};
  // Includes the direct neighbours of real types, such as 0x10 and 0x12 around 0x11, so a range
  // check or a masked comparison would fail here.
  for (int type : {0x00, 0x01, 0x10, 0x12, 0x21, 0x65, 0x67, 0x77, 0xFF}) {
    buffer[0] = uint8_t(type);
    sendGameMessage(buffer, DPID_ALLPLAYERS);
  }
  EXPECT_TRUE(session.sent.empty());
  // A buffer whose type byte was never written (before initMessageTypes) is not sent either.
  ControlMessage[0] = 0;
  sendGameMessage(ControlMessage, DPID_ALLPLAYERS);
  EXPECT_TRUE(session.sent.empty());
}

TEST_F(MessagesTest, AFailedSendIsIgnoredAndNotRetried) {
  session.sendResult = DPERR_CONNECTIONLOST;
  sendGameMessage(ControlMessage, DPID_ALLPLAYERS);
  // The fake records the attempt even when it reports an error, so exactly one entry means one try
  // and no repeat.
  EXPECT_EQ(session.sent.size(), 1u);
}

// A send without a play object is dropped and leaves nothing behind: it neither counts
// as a lost session nor keeps the message for later.
TEST_F(MessagesTest, WithoutAPlayObjectASendIsDroppedAndLeavesNoTrace) {
  PlayObject = nullptr;
  fillControlMessage(CF_FIRE);
  sendGameMessage(ControlMessage, DPID_ALLPLAYERS);
  // A missing play object must not set this flag, because a set flag would also block the send
  // that follows once there is a session again.
  EXPECT_EQ(SessionLost, 0);
  PlayObject = &session;
  fillControlMessage(CF_UP);
  sendGameMessage(ControlMessage, DPID_ALLPLAYERS);
  ASSERT_EQ(session.sent.size(), 1u);
  EXPECT_EQ(session.sent[0].bytes, (Bytes{0x55, CF_UP}));
}

TEST_F(MessagesTest, AReceivedMessageMustBeWholeAndOfAKnownType) {
  // The answer is the table entry itself, the same pointer findMessageLayout returns, so a caller
  // can go on with it without a second lookup.
  EXPECT_EQ(checkReceivedMessage(SyncMessage, 24), findMessageLayout(MSG_SYNC));
  EXPECT_EQ(checkReceivedMessage(MapMessage, 151), findMessageLayout(MSG_MAP));
  // The length must match exactly. One byte more is refused just like one byte less, so the
  // readers can use fixed offsets without checking them again.
  EXPECT_EQ(checkReceivedMessage(SyncMessage, 23), nullptr);
  EXPECT_EQ(checkReceivedMessage(SyncMessage, 25), nullptr);
  EXPECT_EQ(checkReceivedMessage(SyncMessage, 0), nullptr);
  EXPECT_EQ(checkReceivedMessage(nullptr, 24), nullptr);
  // Four bytes would be right for a block hit, but the length is held against the message's own
  // type, and a ship hit needs 8.
  EXPECT_EQ(checkReceivedMessage(ShipHitMessage, 4), nullptr);
  const uint8_t unknown[4] = {0x23, 0, 0, 0};
  // Here the length would suit a block hit, so it is the type byte 0x23 alone that gets the
  // message refused.
  EXPECT_EQ(checkReceivedMessage(unknown, 4), nullptr);
  EXPECT_EQ(findMessageLayout(0x23), nullptr);
}

}  // namespace

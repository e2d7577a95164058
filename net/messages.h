// The six game messages: their wire layout, their fixed send buffers and the one
// operation that sends them. Senders and the receive pass share the layout table below.
//
// Every message starts with its one-byte type. Integers are little-endian; positions
// are IEEE 754 doubles, 8 bytes, little-endian. Bytes marked zero are sent as zero and
// ignored on receipt.
//
//   MSG_MAP 0x11, 151 bytes, guaranteed: the whole block field
//     0     1  u8     0x11
//     1   150  bytes  BlockGrid: row r at 1 + 5r; byte b of a row holds columns 8b..8b+7,
//                     column c in bit (c mod 8) from the least significant bit; 1 = block
//
//   MSG_BLOCKHIT 0x22, 4 bytes: one block destroyed
//     0     1  u8     0x22
//     1     1  u8     row, 0..29
//     2     1  u8     byte index within the row, 0..4 (column / 8)
//     3     1  u8     mask of the block in that byte (1 << (column mod 8))
//
//   MSG_SHIPHIT 0x33, 8 bytes: a ship was hit
//     0     1  u8     0x33
//     1     3  zero
//     4     4  u32    player id of the ship that was hit
//
//   MSG_ADDBLOCK 0x44, 3 bytes: one block added (column first, unlike MSG_BLOCKHIT)
//     0     1  u8     0x44
//     1     1  u8     column, 0..39
//     2     1  u8     row, 0..29
//
//   MSG_CONTROL 0x55, 2 bytes: the sender's held controls
//     0     1  u8     0x55
//     1     1  u8     ControlFlags of the sender's ship (CF_FIRE 0x01 .. CF_SLOWER 0x40)
//
//   MSG_SYNC 0x66, 24 bytes: kind, heading and predicted position of the sender's ship
//     0     1  u8     0x66
//     1     1  u8     shipKind, 0..3
//     2     1  s8     heading, 0..39
//     3     5  zero
//     8     8  f64    predicted x: x + vx * 1000 (where the ship is in 1000 ms), pixels
//    16     8  f64    predicted y: y + vy * 1000, pixels
//
// Only the block field goes guaranteed; everything else may be lost: positions are sent
// again every second and a destroyed block is reported by every machine that sees it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/blockgrid.h"
#include "platform/dplay/dplay.h"

// Message type bytes.
enum : uint8_t {
  MSG_MAP = 0x11,
  MSG_BLOCKHIT = 0x22,
  MSG_SHIPHIT = 0x33,
  MSG_ADDBLOCK = 0x44,
  MSG_CONTROL = 0x55,
  MSG_SYNC = 0x66,
};

// One field of a message: where it starts and how many bytes it takes.
struct MessageField {
  uint8_t offset;
  uint8_t size;
};

// Every field of every message, in wire order. Zero runs are fields too, so that each
// message is covered byte for byte (checked below).
namespace wire {
inline constexpr MessageField Type{0, 1};

inline constexpr MessageField MapGrid{1, kGridBytes};

inline constexpr MessageField BlockHitRow{1, 1};
inline constexpr MessageField BlockHitByteIndex{2, 1};
inline constexpr MessageField BlockHitMask{3, 1};

inline constexpr MessageField ShipHitZero{1, 3};
inline constexpr MessageField ShipHitVictim{4, 4};

inline constexpr MessageField AddBlockColumn{1, 1};
inline constexpr MessageField AddBlockRow{2, 1};

inline constexpr MessageField ControlFlags{1, 1};

inline constexpr MessageField SyncShipKind{1, 1};
inline constexpr MessageField SyncHeading{2, 1};
inline constexpr MessageField SyncZero{3, 5};
inline constexpr MessageField SyncPredictedX{8, 8};
inline constexpr MessageField SyncPredictedY{16, 8};
}  // namespace wire

constexpr int kMaxMessageFields = 6;

// The layout of one message type: its size, how it is sent and its fields in order.
struct MessageLayout {
  uint8_t type;
  uint8_t size;
  DWORD sendFlags;
  uint8_t fieldCount;
  MessageField fields[kMaxMessageFields];
};

constexpr MessageLayout describeMessage(uint8_t type, uint8_t size, DWORD sendFlags,
                                        std::initializer_list<MessageField> fields) {
  MessageLayout layout{type, size, sendFlags, 0, {}};
  for (MessageField field : fields) layout.fields[layout.fieldCount++] = field;
  return layout;
}

// The one table of the six messages, used to build, send and decode them.
inline constexpr MessageLayout kMessageLayouts[] = {
    describeMessage(MSG_MAP, 151, DPSEND_GUARANTEED, {wire::Type, wire::MapGrid}),
    describeMessage(MSG_BLOCKHIT, 4, 0,
                    {wire::Type, wire::BlockHitRow, wire::BlockHitByteIndex, wire::BlockHitMask}),
    describeMessage(MSG_SHIPHIT, 8, 0, {wire::Type, wire::ShipHitZero, wire::ShipHitVictim}),
    describeMessage(MSG_ADDBLOCK, 3, 0, {wire::Type, wire::AddBlockColumn, wire::AddBlockRow}),
    describeMessage(MSG_CONTROL, 2, 0, {wire::Type, wire::ControlFlags}),
    describeMessage(MSG_SYNC, 24, 0,
                    {wire::Type, wire::SyncShipKind, wire::SyncHeading, wire::SyncZero,
                     wire::SyncPredictedX, wire::SyncPredictedY}),
};
constexpr int kMessageTypeCount = int(sizeof kMessageLayouts / sizeof kMessageLayouts[0]);
constexpr int kMaxMessageSize = 151;

// Each layout's fields follow one another from byte 0 and end exactly at its size.
constexpr bool layoutCoversMessage(const MessageLayout& layout) {
  if (layout.fieldCount == 0 || layout.fieldCount > kMaxMessageFields) return false;
  int next = 0;
  for (int i = 0; i < layout.fieldCount; ++i) {
    if (layout.fields[i].offset != next || layout.fields[i].size == 0) return false;
    next += layout.fields[i].size;
  }
  return next == layout.size && layout.size <= kMaxMessageSize;
}
constexpr bool allLayoutsCoverTheirMessages() {
  for (const MessageLayout& layout : kMessageLayouts)
    if (!layoutCoversMessage(layout) || layout.fields[0].size != wire::Type.size) return false;
  return true;
}
static_assert(allLayoutsCoverTheirMessages());
static_assert(kMessageTypeCount == 6);

// The layout of a type byte; null for a byte that is none of the six.
constexpr const MessageLayout* findMessageLayout(uint8_t type) {
  for (const MessageLayout& layout : kMessageLayouts)
    if (layout.type == type) return &layout;
  return nullptr;
}
// The fixed size of a type; 0 for an unknown type.
constexpr DWORD messageSize(uint8_t type) {
  for (const MessageLayout& layout : kMessageLayouts)
    if (layout.type == type) return layout.size;
  return 0;
}
static_assert(messageSize(MSG_MAP) == 1 + kGridBytes);

// The six send buffers; they live for the whole program. Bytes no sender fills stay 0.
extern uint8_t MapMessage[messageSize(MSG_MAP)];
extern uint8_t BlockHitMessage[messageSize(MSG_BLOCKHIT)];
extern uint8_t ShipHitMessage[messageSize(MSG_SHIPHIT)];
extern uint8_t AddBlockMessage[messageSize(MSG_ADDBLOCK)];
extern uint8_t ControlMessage[messageSize(MSG_CONTROL)];
extern uint8_t SyncMessage[messageSize(MSG_SYNC)];

// Set by the receive pass when the session is lost, never cleared: nothing is sent then.
extern int SessionLost;

// Writes the type byte of each send buffer. First thing at game start.
void initMessageTypes();
// Sends a message buffer to player `to` (DPID_ALLPLAYERS: every other player) from
// LocalPlayerId. Its size comes from its type byte; an unknown type, or a lost session,
// sends nothing. Only MSG_MAP goes guaranteed. Failures are ignored.
void sendGameMessage(uint8_t* message, DPID to);

// Field access, independent of the host's byte order. `message` must hold the field.
void putU8(uint8_t* message, MessageField field, uint8_t value);
void putU32(uint8_t* message, MessageField field, uint32_t value);
void putF64(uint8_t* message, MessageField field, double value);
uint8_t getU8(const uint8_t* message, MessageField field);
int8_t getS8(const uint8_t* message, MessageField field);
uint32_t getU32(const uint8_t* message, MessageField field);
double getF64(const uint8_t* message, MessageField field);

// Fill a send buffer's fields (the type byte is left to initMessageTypes).
void fillMapMessage(const uint8_t grid[kGridBytes]);
void fillBlockHitMessage(int row, int byteIndex, int mask);
void fillShipHitMessage(DPID victim);
void fillAddBlockMessage(int column, int row);
void fillControlMessage(uint32_t controls);
void fillSyncMessage(uint8_t shipKind, int8_t heading, double predictedX, double predictedY);

// Decoded fields of a received message. The values are as sent: the receiver checks
// rows, columns and kinds before use.
struct BlockHitFields {
  uint8_t row, byteIndex, mask;
};
struct AddBlockFields {
  uint8_t column, row;
};
struct SyncFields {
  uint8_t shipKind;
  int8_t heading;
  double predictedX, predictedY;
};
// The message's layout when `size` bytes at `message` are a whole message of a known
// type (exactly its fixed size); null otherwise. A received message is checked with this
// before any field is read (findMessageLayout tells an unknown type from a bad size).
const MessageLayout* checkReceivedMessage(const void* message, DWORD size);
BlockHitFields readBlockHitMessage(const uint8_t* message);
DPID readShipHitMessage(const uint8_t* message);
AddBlockFields readAddBlockMessage(const uint8_t* message);
uint32_t readControlMessage(const uint8_t* message);
SyncFields readSyncMessage(const uint8_t* message);

// The game messages: send buffers, field access and sending. net/messages.h lays the
// layouts out in full next to the table that encodes them; in short (little-endian):
//
//   type  name          size  bytes                                          delivery
//   0x11  MSG_MAP        151  0 type, 1..150 block grid                      guaranteed
//   0x22  MSG_BLOCKHIT     4  0 type, 1 row, 2 byte index, 3 mask            lossy
//   0x33  MSG_SHIPHIT      8  0 type, 1..3 zero, 4..7 u32 victim id          lossy
//   0x44  MSG_ADDBLOCK     3  0 type, 1 column, 2 row                        lossy
//   0x55  MSG_CONTROL      2  0 type, 1 ControlFlags                         lossy
//   0x66  MSG_SYNC        24  0 type, 1 kind, 2 s8 heading, 3..7 zero,       lossy
//                             8..15 f64 predicted x, 16..23 f64 predicted y
#include "net/messages.h"

#include <bit>
#include <cstring>

#include "core/world.h"
#include "net/session.h"

// The array lengths are computed from the layout table at compile time, so a changed layout
// resizes its buffer along with it.
uint8_t MapMessage[messageSize(MSG_MAP)];
uint8_t BlockHitMessage[messageSize(MSG_BLOCKHIT)];
uint8_t ShipHitMessage[messageSize(MSG_SHIPHIT)];
uint8_t AddBlockMessage[messageSize(MSG_ADDBLOCK)];
uint8_t ControlMessage[messageSize(MSG_CONTROL)];
uint8_t SyncMessage[messageSize(MSG_SYNC)];

int SessionLost = 0;

namespace {
// Works by shifting, not by copying memory, so the bytes come out the same on any host. Storing
// 0x01020304 in 4 bytes gives 04 03 02 01.
void putLittleEndian(uint8_t* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}
uint64_t getLittleEndian(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  // The byte is widened before the shift: as a plain int, shifts of 32 and more, needed for the
  // upper half of a double, would be undefined.
  for (int i = 0; i < bytes; ++i) value |= uint64_t(at[i]) << (8 * i);
  return value;
}
}  // namespace

// sendGameMessage finds the layout through this byte. Until it is written the byte is 0, which
// matches no layout, so a send would be dropped silently.
void initMessageTypes() {
  MapMessage[wire::Type.offset] = MSG_MAP;
  BlockHitMessage[wire::Type.offset] = MSG_BLOCKHIT;
  ShipHitMessage[wire::Type.offset] = MSG_SHIPHIT;
  AddBlockMessage[wire::Type.offset] = MSG_ADDBLOCK;
  ControlMessage[wire::Type.offset] = MSG_CONTROL;
  SyncMessage[wire::Type.offset] = MSG_SYNC;
}

void sendGameMessage(uint8_t* message, DPID to) {
  if (SessionLost || !message) return;
  // The caller passes no length, so `message` must point to at least as many bytes as the layout
  // of its type byte says.
  const MessageLayout* layout = findMessageLayout(message[wire::Type.offset]);
  if (!layout) return;
  netSend(LocalPlayerId, to, layout->sendFlags, message, layout->size);
}

void putU8(uint8_t* message, MessageField field, uint8_t value) { message[field.offset] = value; }
void putU32(uint8_t* message, MessageField field, uint32_t value) {
  putLittleEndian(message + field.offset, value, 4);
}
void putF64(uint8_t* message, MessageField field, double value) {
  // The bit pattern travels unchanged, so no precision is lost. 1.0 is 0x3FF0000000000000 and is
  // stored as six zero bytes, then F0 3F.
  putLittleEndian(message + field.offset, std::bit_cast<uint64_t>(value), 8);
}
uint8_t getU8(const uint8_t* message, MessageField field) { return message[field.offset]; }
int8_t getS8(const uint8_t* message, MessageField field) {
  // Reinterprets the byte as two's complement: 0xFF reads as -1, where getU8 would give 255.
  return std::bit_cast<int8_t>(message[field.offset]);
}
uint32_t getU32(const uint8_t* message, MessageField field) {
  return uint32_t(getLittleEndian(message + field.offset, 4));
}
double getF64(const uint8_t* message, MessageField field) {
  return std::bit_cast<double>(getLittleEndian(message + field.offset, 8));
}

// `grid` must hold all kGridBytes (150) bytes, because the copy length comes from the field and
// not from the caller.
void fillMapMessage(const uint8_t grid[kGridBytes]) {
  std::memcpy(MapMessage + wire::MapGrid.offset, grid, wire::MapGrid.size);
}

// The caller splits the column beforehand: column 13 is byte index 1 with mask 1 << 5 = 0x20. The
// casts keep only the low 8 bits, so out-of-range arguments wrap without notice.
void fillBlockHitMessage(int row, int byteIndex, int mask) {
  putU8(BlockHitMessage, wire::BlockHitRow, uint8_t(row));
  putU8(BlockHitMessage, wire::BlockHitByteIndex, uint8_t(byteIndex));
  putU8(BlockHitMessage, wire::BlockHitMask, uint8_t(mask));
}

// Bytes 1..3 are not written here; they are zero because the buffer has static storage.
void fillShipHitMessage(DPID victim) { putU32(ShipHitMessage, wire::ShipHitVictim, victim); }

void fillAddBlockMessage(int column, int row) {
  putU8(AddBlockMessage, wire::AddBlockColumn, uint8_t(column));
  putU8(AddBlockMessage, wire::AddBlockRow, uint8_t(row));
}

// Only the low 8 bits go out. The highest flag, 0x40, fits, but a flag above 0x80 would be lost
// here.
void fillControlMessage(uint32_t controls) {
  putU8(ControlMessage, wire::ControlFlags, uint8_t(controls));
}

void fillSyncMessage(uint8_t shipKind, int8_t heading, double predictedX, double predictedY) {
  putU8(SyncMessage, wire::SyncShipKind, shipKind);
  putU8(SyncMessage, wire::SyncHeading, std::bit_cast<uint8_t>(heading));
  putF64(SyncMessage, wire::SyncPredictedX, predictedX);
  putF64(SyncMessage, wire::SyncPredictedY, predictedY);
}

// The length is tested before the type byte is read, so an empty message is never dereferenced.
// The size must match exactly: a MSG_SYNC of 23 or 25 bytes is refused, which lets the read
// functions below fetch fields without bounds checks of their own.
const MessageLayout* checkReceivedMessage(const void* message, DWORD size) {
  if (!message || size == 0) return nullptr;
  const MessageLayout* layout =
      findMessageLayout(static_cast<const uint8_t*>(message)[wire::Type.offset]);
  if (!layout || size != layout->size) return nullptr;
  return layout;
}

// The initialisers follow the member order of BlockHitFields, so reordering that struct would
// silently swap values. The row may be anything from 0 to 255 here.
BlockHitFields readBlockHitMessage(const uint8_t* message) {
  return {getU8(message, wire::BlockHitRow), getU8(message, wire::BlockHitByteIndex),
          getU8(message, wire::BlockHitMask)};
}

DPID readShipHitMessage(const uint8_t* message) { return getU32(message, wire::ShipHitVictim); }

AddBlockFields readAddBlockMessage(const uint8_t* message) {
  return {getU8(message, wire::AddBlockColumn), getU8(message, wire::AddBlockRow)};
}

uint32_t readControlMessage(const uint8_t* message) { return getU8(message, wire::ControlFlags); }

// All 8-byte patterns are accepted as a position, so the doubles may also be infinite or NaN.
SyncFields readSyncMessage(const uint8_t* message) {
  return {getU8(message, wire::SyncShipKind), getS8(message, wire::SyncHeading),
          getF64(message, wire::SyncPredictedX), getF64(message, wire::SyncPredictedY)};
}

// The six game messages as a receiver applies them. Their layouts are those of
// net/messages.h, which the senders use too; in short (little-endian):
//
//   0x11 MSG_MAP       151  type, 150 bytes of block field (row r at 1 + 5r)
//   0x22 MSG_BLOCKHIT    4  type, row 0..29, byte index 0..4, mask
//   0x33 MSG_SHIPHIT     8  type, 3 zero, u32 victim id
//   0x44 MSG_ADDBLOCK    3  type, column 0..39, row 0..29
//   0x55 MSG_CONTROL     2  type, ControlFlags
//   0x66 MSG_SYNC       24  type, kind 0..3, s8 heading 0..39, 5 zero, f64 x, f64 y
//
// Nothing from another machine is trusted: a message that is not exactly its type's size,
// and one whose row, byte index, column, kind or heading lies outside the field, the
// ship sheets or the heading table, is dropped before it touches anything. The field
// (MSG_MAP, MSG_ADDBLOCK) is taken only from the host's players, as the session names
// them. Every field is copied out of the receive buffer before a call that could show a
// box. An unknown type writes its debug line only a few times a second, then one count.
//
// Trust: a member speaks for its own ship (MSG_CONTROL, MSG_SYNC come from the sender's
// player, whatever the message says) and for its own shots. MSG_SHIPHIT and MSG_BLOCKHIT
// are the shooter's word, by the game's rules: the shooter's machine decides its hits, so
// a hostile member can claim hits it never made. Only the host speaks for the field.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/blockgrid.h"
#include "core/heading.h"
#include "core/world.h"
#include "game/fragments.h"
#include "game/receive.h"
#include "game/record.h"
#include "game/ship.h"
#include "net/messages.h"
#include "net/session.h"
#include "platform/dinput/dinput.h"
#include "platform/win/system.h"
#include "sound/ship_sounds.h"

namespace {

constexpr DWORD kShipLostRumble = 300;   // ms a controller shakes when the local ship explodes
// A predicted position further out than this is no position a ship can reach; it would
// only overflow the pixel and cell arithmetic.
constexpr double kFarthestPosition = 1e9;

// Stores a handler's record; a failed store is ignored here.
void storeBack(DPID id, PlayerRecord* record, DWORD size = sizeof(PlayerRecord)) {
  netSetPlayerData(id, record, size, DPSET_LOCAL);
}

void receiveMap(const uint8_t* message, DPID from) {
  if (IsHost || !netIsHostPlayer(from)) return;  // the host owns the field
  std::memcpy(BlockGrid, message + wire::MapGrid.offset, wire::MapGrid.size);
  MapReady = 1;
  WindowActive = 1;
}

void receiveBlockHit(const uint8_t* message) {
  const BlockHitFields hit = readBlockHitMessage(message);
  if (hit.row >= kGridRows || hit.byteIndex >= kGridRowBytes) return;
  clearBlockBits(hit.row, hit.byteIndex, hit.mask);
}

// The shooter's word, believed as it stands (see the trust note at the top).
void receiveShipHit(const uint8_t* message) {
  const DPID victim = readShipHitMessage(message);
  PlayerRecord record;
  DWORD size = 0;
  if (!readRecord(victim, &record, &size) || size == 0) return;
  // A copy this machine shot itself is already counting down: keep it as it is.
  if (record.respawnPending == 0) {
    ExplodeShip(&record);
    record.alive = 0;
    record.shotActive = 0;
    if (victim == LocalPlayerId) {
      // The controllers shake with the explosion, and fall silent with the sound (F2).
      if (soundEnabled) platform::RumbleControllers(kShipLostRumble);
      record.respawnTimer = kRespawnDelay;
      record.lastTick = timeGetTime();
      fillShipHitMessage(LocalPlayerId);
      sendGameMessage(ShipHitMessage, DPID_ALLPLAYERS);
    }
  }
  storeBack(victim, &record);
}

void receiveAddBlock(const uint8_t* message, DPID from) {
  if (!netIsHostPlayer(from)) return;  // only the host adds blocks
  const AddBlockFields add = readAddBlockMessage(message);
  if (add.column >= kGridColumns || add.row >= kGridRows) return;
  addBlock(add.column, add.row);
}

void receiveControl(const uint8_t* message, DPID from) {
  const uint32_t flags = readControlMessage(message);
  PlayerRecord record;
  DWORD size = 0;
  if (!readRecord(from, &record, &size) || size == 0) return;
  ApplyControls(&record, flags);
  storeBack(from, &record, size);
}

void receiveSync(const uint8_t* message, DPID from) {
  const SyncFields sync = readSyncMessage(message);
  if (sync.shipKind >= kShipKinds || sync.heading < 0 || sync.heading >= kHeadings) return;
  if (!std::isfinite(sync.predictedX) || !std::isfinite(sync.predictedY) ||
      std::fabs(sync.predictedX) > kFarthestPosition ||
      std::fabs(sync.predictedY) > kFarthestPosition)
    return;
  PlayerRecord record;
  DWORD size = 0;
  if (!readRecord(from, &record, &size)) return;
  if (size == 0) {
    // A newcomer's first position: its copy here starts at rest where it will be.
    std::memset(&record, 0, sizeof record);
    CreatePlayerSounds(&record);
    record.shipKind = sync.shipKind;
    record.heading = sync.heading;
    record.x = sync.predictedX;
    record.y = sync.predictedY;
    record.lastTick = timeGetTime();
    record.alive = 1;
  }
  if (record.alive) {
    // Drift to the predicted point over the next second.
    record.vx = (sync.predictedX - record.x) * 0.001;
    record.vy = (sync.predictedY - record.y) * 0.001;
    record.heading = sync.heading;
  } else if (record.respawnPending == 0) {
    record.x = sync.predictedX;
    record.y = sync.predictedY;
    record.heading = sync.heading;
    record.lastTick = timeGetTime();
    record.alive = 1;
  }
  storeBack(from, &record);
}

// Unknown types written as they come in each second, and those held back since.
constexpr int kUnknownLinesPerSecond = 8;
uint32_t UnknownSecondStart = 0;
int UnknownShown = 0;
uint32_t UnknownHeld = 0;

void reportUnknownType(uint8_t type) {
  reportHeldDebugLines();
  if (UnknownShown >= kUnknownLinesPerSecond) {
    ++UnknownHeld;
    return;
  }
  if (UnknownShown++ == 0) UnknownSecondStart = timeGetTime();
  char line[40];
  std::snprintf(line, sizeof line, "Unknown message type %d\n", int(type));
  OutputDebugStringA(line);
}

}  // namespace

void reportHeldDebugLines() {
  if (UnknownShown == 0 || timeGetTime() - UnknownSecondStart < 1000) return;
  if (UnknownHeld) {
    char line[64];
    std::snprintf(line, sizeof line, "Unknown message types: %u more in a second\n",
                  unsigned(UnknownHeld));
    OutputDebugStringA(line);
  }
  UnknownShown = 0;
  UnknownHeld = 0;
}

void handleGameMessage(const void* data, DWORD size, DPID from) {
  if (!data || size == 0) return;
  const uint8_t type = static_cast<const uint8_t*>(data)[wire::Type.offset];
  if (!findMessageLayout(type)) {
    reportUnknownType(type);
    return;
  }
  if (!checkReceivedMessage(data, size)) return;  // not its type's size
  // The message is copied out of the receive buffer, which a later pass may move.
  uint8_t message[kMaxMessageSize];
  std::memcpy(message, data, size);
  switch (type) {
    case MSG_MAP:
      receiveMap(message, from);
      break;
    case MSG_BLOCKHIT:
      receiveBlockHit(message);
      break;
    case MSG_SHIPHIT:
      receiveShipHit(message);
      break;
    case MSG_ADDBLOCK:
      receiveAddBlock(message, from);
      break;
    case MSG_CONTROL:
      receiveControl(message, from);
      break;
    case MSG_SYNC:
      receiveSync(message, from);
      break;
  }
}

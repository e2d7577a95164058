// The four session notices the game reacts to. A notice starts with its 32-bit type; the
// rest is the session service's record for that type (platform/dplay/dplay.h):
//
//   DPSYS_CREATEPLAYERORGROUP 0x0003  DPMSG_CREATEPLAYERORGROUP: dpId is the newcomer
//   DPSYS_DESTROYPLAYERORGROUP 0x0005 DPMSG_DESTROYPLAYERORGROUP: lpLocalData points
//                                     behind the record, into the same buffer, at a copy
//                                     of the departed player's record as stored here
//   DPSYS_SESSIONLOST 0x0031          the type alone
//   DPSYS_HOST 0x0101                 the type alone: this machine is the host now
//
// A notice too short for its record, or whose local data does not lie inside it, is
// dropped. Nothing here keeps a pointer into the notice across a call that shows a box.
#include <cstdint>
#include <cstring>

#include "core/blockgrid.h"
#include "core/resource_ids.h"
#include "core/shell.h"
#include "core/world.h"
#include "game/receive.h"
#include "net/messages.h"
#include "sound/ship_sounds.h"

namespace {

void welcomeNewcomer(const uint8_t* notice, DWORD size) {
  if (!IsHost || size < sizeof(DPMSG_CREATEPLAYERORGROUP)) return;
  DPMSG_CREATEPLAYERORGROUP created;
  std::memcpy(&created, notice, sizeof created);
  fillMapMessage(BlockGrid);
  sendGameMessage(MapMessage, created.dpId);
}

void releaseDepartedSounds(const uint8_t* notice, DWORD size) {
  if (size < sizeof(DPMSG_DESTROYPLAYERORGROUP)) return;
  DPMSG_DESTROYPLAYERORGROUP destroyed;
  std::memcpy(&destroyed, notice, sizeof destroyed);
  if (!destroyed.lpLocalData || destroyed.dwLocalDataSize != sizeof(PlayerRecord)) return;
  // The copy must lie wholly inside this notice, behind its record.
  const uintptr_t begin = reinterpret_cast<uintptr_t>(notice);
  const uintptr_t data = reinterpret_cast<uintptr_t>(destroyed.lpLocalData);
  if (data < begin + sizeof destroyed || data > begin + size ||
      begin + size - data < sizeof(PlayerRecord))
    return;
  PlayerRecord record;
  std::memcpy(&record, notice + (data - begin), sizeof record);
  ReleasePlayerSounds(&record);
}

}  // namespace

void handleSystemMessage(const void* message, DWORD size) {
  if (!message || size < sizeof(DPMSG_GENERIC)) return;
  const uint8_t* notice = static_cast<const uint8_t*>(message);
  DWORD type;
  std::memcpy(&type, notice, sizeof type);
  switch (type) {
    case DPSYS_CREATEPLAYERORGROUP:
      welcomeNewcomer(notice, size);
      break;
    case DPSYS_DESTROYPLAYERORGROUP:
      releaseDepartedSounds(notice, size);
      break;
    case DPSYS_SESSIONLOST:
      ShowError(IDS_SESSION_LOST);
      SessionLost = 1;
      break;
    case DPSYS_HOST:
      IsHost = 1;
      UpdateWindowTitle();
      break;
    default:
      break;
  }
}

/*
 * Copies player records between the session's local data and the caller's struct, capping the byte
 * count both ways so that neither copy runs past the struct.
 */
#include "game/record.h"

#include <cstdio>
#include <cstring>

#include "core/resource_ids.h"
#include "core/shell.h"
#include "net/session.h"
#include "platform/win/system.h"

void reportRecordReadFailure(DPID id) {
  char line[64];
  std::snprintf(line, sizeof line, "Get Player local data failed for id %d\n", int(id));
  OutputDebugStringA(line);
}

bool readRecord(DPID id, PlayerRecord* rec, DWORD* size) {
  // A stored record shorter than the struct leaves the remaining fields zero instead of
  // indeterminate.
  std::memset(rec, 0, sizeof *rec);
  *size = sizeof *rec;
  if (FAILED(netGetPlayerData(id, rec, size, DPGET_LOCAL))) {
    *size = 0;
    reportRecordReadFailure(id);
    return false;
  }
  if (*size > sizeof *rec) *size = sizeof *rec;
  // Success can still come with size 0, so callers test the size as well.
  return true;
}

bool storeRecord(DPID id, const PlayerRecord* rec, DWORD size) {
  if (size > sizeof *rec) size = sizeof *rec;
  if (FAILED(netSetPlayerData(id, const_cast<PlayerRecord*>(rec), size, DPSET_LOCAL))) {
    ShowError(IDS_SET_PLAYER_DATA_FAILED);
    return false;
  }
  return true;
}

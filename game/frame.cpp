// Game start and the frame: the local ship's control step and its periodic messages, the
// fragments, the host's new blocks, then the walk over every player in RenderFrame.
#include "game/frame.h"

#include "core/blockgrid.h"
#include "core/random.h"
#include "core/resource_ids.h"
#include "core/shell.h"
#include "display/draw.h"
#include "game/fragments.h"
#include "game/record.h"
#include "game/ship.h"
#include "input/keyboard.h"
#include "net/messages.h"
#include "net/session.h"
#include "platform/win/message.h"
#include "platform/win/system.h"

uint32_t LastSyncTime = 0;
uint32_t LastControlTime = 0;

namespace {
constexpr uint32_t kSyncPeriod = 1000;
constexpr uint32_t kControlPeriod = 40;
constexpr int kBlockChanceDraw = 100;
constexpr int kBlockChanceAbove = 98;
}  // namespace

void StartGame() {
  initMessageTypes();
  UpdateWindowTitle();
  if (FAILED(netGetSessionDesc()) || !SessionDescBuffer) {
    ShowError(IDS_NO_SESSION_DESC);
    PostMessageA(GameWindow, WM_CLOSE, 0, 0);
    return;
  }
  seedRandom(GetTickCount());
  ClearBack();
  PresentFrame();
  if (CreateLocalShip() != 0) {
    PostMessageA(GameWindow, WM_CLOSE, 0, 0);
    return;
  }
  if (IsHost == 1) {
    newField();
    MapReady = 1;
    WindowActive = 1;
  } else {
    MapReady = 0;
  }
}

int FrameTick() {
  if (AppState == Starting) {
    if (MapReady == 1) {
      SelectShipPalette();
      AppState = Playing;
    }
    return 1;
  }
  if (AppState != Playing) return 1;

  ReadKeyboard();
  PlayerRecord local;
  DWORD size;
  if (!readRecord(LocalPlayerId, &local, &size)) return 0;
  if (size == 0) {
    // No local record is held: nothing to steer and nothing to store.
  } else if (local.alive == 1) {
    ApplyLocalControls(&local);
    const uint32_t now = timeGetTime();
    if (WindowActive == 1 && now - LastSyncTime > kSyncPeriod) {
      SendPositionSync(&local);
      LastSyncTime = now;
    }
    // A change inside the 40 ms is not sent later.
    if (ControlsChanged == 1 && now - LastControlTime > kControlPeriod) {
      fillControlMessage(CurrentControls & 0xFF);
      sendGameMessage(ControlMessage, DPID_ALLPLAYERS);
      LastControlTime = now;
    }
  } else {
    CountDownRespawn(&local);
  }
  if (size != 0 && !storeRecord(LocalPlayerId, &local, size)) return 0;

  for (int i = 0; i < kFragmentSlots; ++i) AdvanceFragment(i);
  SpawnBlock();
  return RenderFrame();
}

void SpawnBlock() {
  if (IsHost != 1 || WindowActive != 1) return;
  if (randomRange(0, kBlockChanceDraw) <= kBlockChanceAbove) return;
  const int column = randomRange(0, kGridColumns);
  const int row = randomRange(0, kGridRows);
  if (addBlock(column, row) == 1) {
    fillAddBlockMessage(column, row);
    sendGameMessage(AddBlockMessage, DPID_ALLPLAYERS);
  }
}

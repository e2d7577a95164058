// Every player's ship has its own playing copies of the four game sounds, placed at the
// ship's position so that a ship on the left is heard on the left.
//
// The playfield's 640 x 480 pixels span 20 x 15 units around its centre, x to the right
// and y upwards; the listener sits one unit in front of the centre. The ship's top-left
// corner is used, so a ship at (320, 240) is heard at (0, 0, 0).
#include "sound/ship_sounds.h"

#include <cstring>

#include "core/resource_ids.h"
#include "core/shell.h"
#include "net/session.h"
#include "sound/sound.h"

namespace {

constexpr double kUnitsPerPixel = 0.0015625;  // times 20: 1/32 unit per pixel

void EmptyHandles(PlayerRecord* record) {
  for (int id = 0; id < kSoundCount; ++id) {
    record->soundBuffers[id] = nullptr;
    record->sound3D[id] = nullptr;
  }
}

BOOL RecreateOne(DPID id, DWORD, const DPNAME*, DWORD, void*) {
  PlayerRecord record;
  std::memset(&record, 0, sizeof record);
  DWORD size = sizeof record;
  if (FAILED(netGetPlayerData(id, &record, &size, DPGET_LOCAL)) || size == 0) return TRUE;
  // Records are always stored whole; anything else is not a record of this program, and
  // copies made for it could not be stored with it.
  if (size != sizeof record) return TRUE;
  CreatePlayerSounds(&record);
  if (FAILED(netSetPlayerData(id, &record, size, DPSET_LOCAL))) return FALSE;
  return TRUE;
}

}  // namespace

void CreatePlayerSounds(PlayerRecord* record) {
  if (!soundAvailable) {
    EmptyHandles(record);
    return;
  }
  for (int id = 0; id < kSoundCount; ++id) {
    if (DuplicateSound(soundTable[id], &record->soundBuffers[id], &record->sound3D[id])) continue;
    ShowError(IDS_DUPLICATE_SOUND_FAILED);
    for (int made = id - 1; made >= 0; --made) {
      record->soundBuffers[made]->Release();
      record->sound3D[made]->Release();
    }
    EmptyHandles(record);
    return;
  }
  record->fireLatched = 0;
  record->bounceSound = 0;
  record->blockSound = 0;
  record->explodeSound = 0;
}

void ReleasePlayerSounds(PlayerRecord* record) {
  if (!soundAvailable) return;
  for (int id = 0; id < kSoundCount; ++id) {
    if (IDirectSoundBuffer*& copy = record->soundBuffers[id]) {
      copy->Stop();
      copy->Release();
      copy = nullptr;
    }
    if (IDirectSound3DBuffer*& control = record->sound3D[id]) {
      control->Release();
      control = nullptr;
    }
  }
}

void RecreateAllPlayerSounds() {
  GUID* session = SessionDescBuffer ? &SessionDescBuffer->guidInstance : nullptr;
  netEnumPlayers(session, RecreateOne, nullptr, 0);
}

void PlayShipSounds(PlayerRecord* record) {
  if (!soundAvailable) return;
  for (IDirectSoundBuffer* copy : record->soundBuffers)
    if (!copy) return;

  const D3DVALUE px = D3DVALUE((record->x - 320) * 20 * kUnitsPerPixel);
  const D3DVALUE py = D3DVALUE(-((record->y - 240) * 20 * kUnitsPerPixel));
  bool start[kSoundCount] = {true, false, false, false};  // the engine, unless it is stopped
  bool stop[kSoundCount] = {false, false, false, false};

  auto place = [&](int id) {
    if (record->sound3D[id]) record->sound3D[id]->SetPosition(px, py, 0.0f, DS3D_DEFERRED);
  };
  if ((record->keyFlags & CF_FIRE) && record->fireLatched == 0) {
    place(Shot);
    start[Shot] = true;
    record->fireLatched = 1;
  }
  if (record->blockSound != 0) {
    place(Crash);
    start[Crash] = true;
    record->blockSound = 0;
  }
  if (record->bounceSound != 0) {
    place(Bounce);
    start[Bounce] = true;
    record->bounceSound = 0;
  }
  if (record->explodeSound != 0) {
    // The crash copy stays where it was last placed.
    record->explodeSound = 0;
    stop[Engine] = stop[Shot] = stop[Bounce] = true;
    start[Crash] = true;
  }
  if (!soundEnabled) {
    for (int id = 0; id < kSoundCount; ++id) {
      stop[id] = true;
      start[id] = false;
    }
  }

  for (int id = 0; id < kSoundCount; ++id) {
    if (!stop[id]) continue;
    record->soundBuffers[id]->Stop();
    start[id] = false;
  }
  // The engine follows its ship too; left where its copy was made, every ship's engine
  // would be heard in the middle of the screen at full strength.
  if (start[Engine]) place(Engine);
  if (listener) listener->CommitDeferredSettings();
  for (int id = 0; id < kSoundCount; ++id) {
    if (!start[id]) continue;
    IDirectSoundBuffer* copy = record->soundBuffers[id];
    copy->SetCurrentPosition(0);
    const HRESULT played = copy->Play(0, 0, id == Engine ? DSBPLAY_LOOPING : 0);
    // The copy shares the lost memory of the loaded sound: refill that one; the copy is
    // heard again at its next start.
    if (played == DSERR_BUFFERLOST) RestoreSound(soundTable[id]);
  }
  record->keyFlags = 0;
}

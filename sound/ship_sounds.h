// Every player's own positional copies of the four game sounds.
#pragma once

#include "core/world.h"

// Gives the record its own copies of the four sounds (none without a sound device).
void CreatePlayerSounds(PlayerRecord* record);
// Stops and releases the record's copies.
void ReleasePlayerSounds(PlayerRecord* record);
// After the rebuild: every player with a record here gets new copies.
void RecreateAllPlayerSounds();
// Turns the record's sound requests into started and stopped copies at the ship's place.
void PlayShipSounds(PlayerRecord* record);

// Ship control and motion: control flags become heading, velocity and shot; every ship
// and shot moves for the time that has passed; the local ship bounces off blocks and
// returns after its countdown. Each operation works on the caller's copy of a record;
// the caller reads it before and stores it after.
#pragma once

#include <cstdint>

#include "core/world.h"

// From a ship's top-left corner to its centre, along either axis.
constexpr double kHalfShip = kShipSize / 2.0;

// The CurrentControls seen by the previous ApplyLocalControls; 0 at start.
extern uint32_t PreviousControls;

// ShipSpeed never grows past this. A minute of held Page Up at sixty frames a second stays
// below it, and any 32-bit elapsed time or the sync's 1000 ms look-ahead times it stays
// finite, so positions and sent predictions never become infinite.
constexpr double kMaxShipSpeed = 1e150;

// Applies flags to any player's record: steering, speed (this machine's ShipSpeed), fire.
// A heading outside 0..39 is first clamped into that range.
void ApplyControls(PlayerRecord* record, uint32_t flags);
// The local ship's control step with CurrentControls; sends MSG_CONTROL at once when the
// up and down keys have just been released.
void ApplyLocalControls(PlayerRecord* record);
// Moves ship and shot of player `playerId` for the time since its lastTick: bounces,
// shot sub-steps, and at most one block hit with its MSG_BLOCKHIT.
void MovePlayer(DPID playerId, PlayerRecord* record);
// MSG_SYNC with kind, heading and where the ship will be in one second, to all players.
void SendPositionSync(const PlayerRecord* record);
// Counts the dead local ship's return down; below zero it comes back at a random place.
void CountDownRespawn(PlayerRecord* record);
// Makes and stores the local ship; 0, or the session's failure status after box 46.
int CreateLocalShip();

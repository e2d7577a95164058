// The world model every part of the game reads and writes: the player record, the
// control bits, and the per-machine world values.
#pragma once

#include <type_traits>

#include "platform/dplay/dplay.h"
#include "platform/win/types.h"

class IDirectSoundBuffer;
class IDirectSound3DBuffer;

// One player's state as this machine knows it. Each machine keeps its own copy of every
// player's record as that player's local data in the session; records never travel.
// Every new record starts all-zero.
struct PlayerRecord {
  double x;             // left edge of the 32 x 32 ship sprite, 0..607
  double y;             // top edge, 0..447
  double shotX;         // left edge of the 3 x 3 shot sprite, 0..636
  double shotY;         // top edge, 0..476
  uint32_t shotAge;     // ms the current shot has flown; it ends at 400
  int8_t heading;       // 0..39, index into the heading table
  uint8_t shipKind;     // 0..3: ship sheet, shot dot and fragment sheet
  uint32_t alive;       // the ship is in play
  uint32_t shotActive;  // the single shot is in flight
  double vx;            // px/ms
  double vy;
  double shotVx;
  double shotVy;
  uint32_t lastTick;        // timer value of the last motion or countdown step
  uint32_t respawnPending;  // this machine shot this remote ship and counts its return down
  int32_t respawnTimer;     // ms until the ship may return; may go negative
  uint32_t keyFlags;        // the ControlFlags last applied to this record
  uint32_t bounceSound;     // one-shot sound requests, consumed by the sound step
  uint32_t blockSound;
  uint32_t explodeSound;
  uint32_t fireLatched;                 // the shot sound has been started for the current shot
  IDirectSoundBuffer* soundBuffers[4];  // this machine's copies: engine, shot, crash, bounce
  IDirectSound3DBuffer* sound3D[4];     // their 3-D controls, same order
};
static_assert(std::is_trivially_copyable_v<PlayerRecord>);
static_assert(std::is_standard_layout_v<PlayerRecord>);

// A ship is a square of kShipSize pixels, its picture a cell of that size on its sheet.
constexpr int kShipSize = 32;
// The largest x and y of a ship (640 - 33, 480 - 33); a new or returning ship is placed
// at x randomRange(0, kShipMaxX), y randomRange(0, kShipMaxY).
constexpr int kShipMaxX = 607;
constexpr int kShipMaxY = 447;
// Ship kinds 0..3: ship sheet, shot dot and fragment sheet.
constexpr int kShipKinds = 4;
// Milliseconds a destroyed ship waits before it may return.
constexpr int32_t kRespawnDelay = 5000;

// ControlFlags: the controls held in one frame. Bit 0x80 is never set.
enum : uint32_t {
  CF_FIRE = 0x01,
  CF_DOWN = 0x02,
  CF_LEFT = 0x04,
  CF_RIGHT = 0x08,
  CF_UP = 0x10,
  CF_FASTER = 0x20,
  CF_SLOWER = 0x40,
};

enum AppStateValue : int { Title = 0, Playing = 1, Starting = 2 };

// World values shared between the parts of the game; all per machine.
extern AppStateValue AppState;    // Title at start
extern DPID LocalPlayerId;        // this machine's player; 0 while there is none
extern int IsHost;                // this machine hosts the session
extern int WindowActive;          // the game window is active
extern int MapReady;              // the block grid is valid here
extern double ShipSpeed;          // px/ms, 0 until the local ship exists
extern uint32_t CurrentControls;  // ControlFlags read from the keyboard this frame
extern int ControlsChanged;       // this frame's control step fired or changed speed
extern int soundEnabled;          // sound on (F2 toggles it), 1 at start

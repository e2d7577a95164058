/*
 * Defines the per-machine world values with the state they start in.
 */
#include "core/world.h"

AppStateValue AppState = Title;
DPID LocalPlayerId = 0;
int IsHost = 0;
int WindowActive = 0;
int MapReady = 0;
double ShipSpeed = 0;
uint32_t CurrentControls = 0;
int ControlsChanged = 0;
int soundEnabled = 1;

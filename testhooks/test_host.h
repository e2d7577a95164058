// The test program only: a game hosted without the setup wizard, for the end-to-end tests.
#pragma once

#include "platform/win/types.h"

// True when the environment names a session to host (QUARBO_TEST_HOST).
bool TestHostRequested();
// Runs on SetupThread in place of the wizard: creates the play object with the UDP/IP
// provider, hosts the named session, creates the local player "Tester" and sets
// LocalPlayerId and IsHost; then posts WM_USER, or WM_USER + 1 when any step failed.
DWORD TestHostThreadMain(LPVOID unused);

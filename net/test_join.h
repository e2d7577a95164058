// Test builds only (QUARBO_TEST_HOOKS): a session joined without the setup wizard's pages,
// for the end-to-end tests of several machines. The shipped program has none of this.
#pragma once

#ifdef QUARBO_TEST_HOOKS

#include "platform/win/types.h"

// True when the environment names a session to join (QUARBO_TEST_JOIN).
bool TestJoinRequested();
// Runs on SetupThread in place of the wizard: creates the play object with the UDP/IP
// provider, looks for the named session as the join page does (the session service's
// enumeration, which broadcasts on the LAN), joins the first one of that name and
// creates the local player (QUARBO_TEST_NAME, or "Joiner"); then posts WM_USER, or
// WM_USER + 1 when any step failed. Looks for up to ten seconds.
DWORD TestJoinThreadMain(LPVOID unused);

#endif

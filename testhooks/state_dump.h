// The test program only: this machine's view of the game, written to stderr
// twice a second, so that tests running several machines can compare them.
#pragma once

// Writes the dump when half a second has passed since the last one; nothing in the game.
void DumpStateForTests();
// On the host's first pass: QUARBO_TEST_FIELD (300 hex digits, the 150 bytes of the block
// field) replaces its new field, so that tests can lay blocks where shots will find them.
void ApplyTestFieldOnce();

// The test program only: puts the local ship where a test wants it, so that tests can line
// ships up for a shot.
#pragma once

// Once the local ship exists: QUARBO_TEST_SPAWN="x,y,heading" (whole numbers, x 0..607,
// y 0..447, heading 0..39) moves it there, pointing that way, at rest. Applied once; a
// missing or bad value changes nothing.
void ApplyTestSpawnOnce();

// Every player's own positional copies of the four game sounds.
#pragma once

// After the rebuild: every player with a record here gets new copies.
void RecreateAllPlayerSounds();

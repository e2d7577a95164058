// Plays one ship's sounds through the real sound engine and sound device, frame after
// frame as the game does, for the end-to-end sound test:
//   ship_sound_probe X Y SECONDS
// The ship sits with its top-left corner at (X, Y), fires its shot in the first frame and
// runs its engine for SECONDS. Exit code 0 when the sounds could be started.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/world.h"
#include "sound/ship_sounds.h"
#include "sound/sound.h"
#include "tests/fakes/fake_ddraw.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s X Y SECONDS\n", argv[0]);
    return 2;
  }
  const double x = std::atof(argv[1]), y = std::atof(argv[2]), seconds = std::atof(argv[3]);

  // The sound device only needs a window to belong to; it need not be on a screen.
  fake::MakeGameWindow();
  if (!InitSound()) {
    std::fprintf(stderr, "the sound engine did not start\n");
    return 1;
  }
  PlayerRecord ship;
  std::memset(&ship, 0, sizeof ship);
  ship.x = x;
  ship.y = y;
  ship.alive = 1;
  CreatePlayerSounds(&ship);
  if (!ship.soundBuffers[Engine]) {
    std::fprintf(stderr, "the ship got no sounds\n");
    ShutdownSound();
    return 1;
  }
  ship.keyFlags = CF_FIRE;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    PlayShipSounds(&ship);
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  ReleasePlayerSounds(&ship);
  ShutdownSound();
  return 0;
}

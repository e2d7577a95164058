// Placeholder sounds: short silences in the game's WAVE layout. Replaced by the real ones.
#include "resources/gen/bmp_writer.h"
#include "resources/gen/wave_writer.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* names[] = {"openin.wav", "qbship.wav", "fire.wav", "crash.wav", "bounce.wav"};
  for (const char* n : names)
    gen::WriteFile(argv[1], n, gen::EncodeWave(std::vector<float>(2 * 2205, 0.f)));
  return 0;
}

// Placeholder ship sheets: 320 x 528, 8 bits, all black. Replaced by the real artwork.
#include "resources/gen/bmp_writer.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  gen::IndexedImage img;
  img.width = 320;
  img.height = 528;
  img.pixels.assign(size_t(img.width) * img.height, 0);
  gen::WriteFile(argv[1], "sship.bmp", gen::EncodeBmp8(img));
  return 0;
}

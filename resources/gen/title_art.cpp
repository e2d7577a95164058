// Placeholder title picture and icon. Replaced by the real artwork.
#include "resources/gen/bmp_writer.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  gen::IndexedImage img;
  img.width = 640;
  img.height = 480;
  img.pixels.assign(size_t(img.width) * img.height, 0);
  gen::WriteFile(argv[1], "splash.bmp", gen::EncodeBmp8(img));
  std::vector<gen::RgbaImage> icons;
  for (int s : {32, 16}) icons.push_back({s, s, std::vector<uint32_t>(size_t(s) * s, 0xff2040c0u)});
  gen::WriteFile(argv[1], "quarbo.ico", gen::EncodeIco(icons));
  return 0;
}

// Inside the window layer: icons loaded from group-icon resources. Only platform/
// includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win/types.h"

namespace platform {

// One picture of an icon: 0xAARRGGBB rows, top to bottom.
struct IconImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
struct Icon {
  std::vector<IconImage> images;
  // The image `size` pixels wide, else the widest; null when the icon has none.
  const IconImage* best(int size) const;
};
// The icon behind a handle; null for a null handle.
Icon* IconOf(HICON icon);
// Parses a whole .ico file (every field is outside input); null when damaged.
HICON ParseIcon(const uint8_t* data, size_t size);

}  // namespace platform

struct HICON__ : platform::Icon {};

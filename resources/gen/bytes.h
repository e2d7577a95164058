// Little-endian integers appended to a byte vector, as the picture and sound files hold them.
#pragma once

#include <cstdint>
#include <vector>

namespace gen {

inline void put16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}

inline void put32(std::vector<uint8_t>& o, uint32_t v) {
  put16(o, v & 0xffff);
  put16(o, v >> 16);
}

}  // namespace gen

// Names that cross the network: UTF-8 checks and cutting to the byte limit.
#pragma once

#include <cstddef>
#include <string>

namespace dplay {

// True when the bytes are well-formed UTF-8 (shortest forms, no surrogates, nothing past
// U+10FFFF) and hold no zero byte.
bool isValidName(const char* text, size_t size);
// A name of this machine made fit to send: bad bytes become '?', then it is cut to at
// most `limit` bytes at a character boundary.
std::string cleanName(const char* text, size_t limit);

}  // namespace dplay

/*
 * Walks a byte string one UTF-8 character at a time: isValidName turns the whole name down at the
 * first bad byte, while cleanName replaces that byte and goes on.
 */
#include "platform/dplay/text.h"

#include <cstring>

namespace dplay {
namespace {

// Length of the well-formed character starting at s (at most n bytes), 0 if none.
size_t charLength(const unsigned char* s, size_t n) {
  // The callers' loops keep n at 1 or more, which this read relies on.
  const unsigned char c = s[0];
  if (c == 0) return 0;
  if (c < 0x80) return 1;
  size_t len;
  unsigned int lowest;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    lowest = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    lowest = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. C3 A9
  // gives 3, then 3 * 64 + 0x29 = 0xE9.
  unsigned int code = c & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (s[i] & 0x3F);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

bool isValidName(const char* text, size_t size) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < size) {
    const size_t len = charLength(s + i, size - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string cleanName(const char* text, size_t limit) {
  std::string out;
  if (!text) return out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  const size_t n = std::strlen(text);
  size_t i = 0;
  while (i < n) {
    size_t len = charLength(s + i, n - i);
    const bool bad = len == 0;
    // A bad byte is stepped over alone, so a good character right after it survives.
    if (bad) len = 1;
    if (out.size() + (bad ? 1 : len) > limit) break;
    if (bad)
      out.push_back('?');
    else
      out.append(text + i, len);
    i += len;
  }
  return out;
}

}  // namespace dplay

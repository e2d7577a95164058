// One hexadecimal digit read, for every place that reads hex text: the registry store's
// \xNN escapes, the setup wizard's GUID text and the test builds' field.
#pragma once

namespace platform {

// '0'-'9', 'a'-'f', 'A'-'F' give 0 to 15; anything else -1.
constexpr int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace platform

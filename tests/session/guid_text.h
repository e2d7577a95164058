// A GUID as the test peer's command line and its "session" lines write it:
// XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX, upper-case hex.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/win/types.h"

namespace sessiontest {

inline std::string guidText(const GUID& g) {
  char s[64];
  std::snprintf(s, sizeof s, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                g.Data4[6], g.Data4[7]);
  return s;
}

inline bool parseGuid(const char* s, GUID* g) {
  unsigned a, b, c, d[8];
  if (std::sscanf(s, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2],
                  &d[3], &d[4], &d[5], &d[6], &d[7]) != 11)
    return false;
  g->Data1 = a;
  g->Data2 = uint16_t(b);
  g->Data3 = uint16_t(c);
  for (int i = 0; i < 8; ++i) g->Data4[i] = uint8_t(d[i]);
  return true;
}

}  // namespace sessiontest

// GUID text of the registry's form, and names from the network made safe to show.
#include "net/wizard_text.h"

#include <cstring>

#include "net/wizard.h"
#include "platform/hex.h"

int hexDigitValue(int c) {
  const int value = platform::HexDigit(c);
  return value < 0 ? 0 : value;
}

namespace {
// GUID bytes in memory order, in the order their digit pairs are written.
constexpr int kByteOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
}  // namespace

int guidToText(const GUID& guid, wchar_t out[39]) {
  uint8_t bytes[16];
  std::memcpy(bytes, &guid, 16);
  static const char digits[] = "0123456789ABCDEF";
  int at = 0;
  out[at++] = L'{';
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out[at++] = L'-';
    const uint8_t b = bytes[kByteOrder[i]];
    out[at++] = wchar_t(digits[b >> 4]);
    out[at++] = wchar_t(digits[b & 15]);
  }
  out[at++] = L'}';
  out[at] = 0;
  return at;
}

void wideToAnsi(const wchar_t* in, char* out, size_t room) {
  size_t n = 0;
  for (; in && in[n] && n + 1 < room; ++n) out[n] = in[n] < 0x80 ? char(in[n]) : '?';
  if (room) out[n] = '\0';
}

HRESULT textToGuid(const wchar_t* text, GUID* guid) {
  // At most 64 bytes of ANSI text, with room behind it so that no read runs past it.
  char ansi[64 + 2] = {};
  wideToAnsi(text, ansi, 65);
  if (ansi[0] != '{') return E_FAIL;
  uint8_t bytes[16];
  size_t at = 1;
  for (int i = 0; i < 16; ++i) {
    if (ansi[at] == '-') ++at;
    // A text that ends early is refused, rather than read beyond its end.
    if (ansi[at] == '\0' || ansi[at + 1] == '\0') {
      std::memset(guid, 0, sizeof *guid);
      return E_FAIL;
    }
    bytes[kByteOrder[i]] = uint8_t(hexDigitValue(ansi[at]) * 16 + hexDigitValue(ansi[at + 1]));
    at += 2;
  }
  if (ansi[at] != '}') {
    std::memset(guid, 0, sizeof *guid);
    return E_FAIL;
  }
  std::memcpy(guid, bytes, 16);
  return 0;
}

void safeName(const char* in, char* out, size_t room) {
  size_t n = 0;
  if (!room) return;
  for (size_t i = 0; in && in[i] && n + 1 < room;) {
    const uint8_t b = uint8_t(in[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool ok = len > 0;
    for (size_t k = 1; ok && k < len; ++k) ok = (uint8_t(in[i + k]) & 0xC0) == 0x80;
    if (!ok || (len == 1 && (b < 0x20 || b == 0x7F))) {
      // A control character or a broken sequence shows as a question mark.
      out[n++] = '?';
      i += 1;
      continue;
    }
    if (len == 2 && b == 0xC2 && uint8_t(in[i + 1]) < 0xA0) {
      out[n++] = '?';  // C1 control characters
      i += 2;
      continue;
    }
    if (n + len >= room) break;  // cut at a character boundary
    std::memcpy(out + n, in + i, len);
    n += len;
    i += len;
  }
  out[n] = '\0';
}

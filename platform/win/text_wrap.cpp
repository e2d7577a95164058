#include "platform/win/text_wrap.h"

#include <string_view>

namespace platform {
namespace {

// The code point at byte `i` of `s`; *next is the byte after it. A byte that does not
// start a whole UTF-8 sequence counts as a character of its own.
uint32_t decode(const std::string& s, size_t i, size_t* next) {
  const uint8_t c = uint8_t(s[i]);
  const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  *next = i + 1;
  if (more == 0 || i + more >= s.size()) return c;
  uint32_t cp = c & (0x3F >> more);
  for (int k = 1; k <= more; ++k) {
    const uint8_t b = uint8_t(s[i + k]);
    if ((b & 0xC0) != 0x80) return c;
    cp = (cp << 6) | (b & 0x3F);
  }
  *next = i + 1 + more;
  return cp;
}

bool katakana(uint32_t c) {
  return (c >= 0x30A0 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
         (c >= 0xFF66 && c <= 0xFF9F);
}

// Ideographs, kana and the full-width forms and punctuation that Japanese is set in.
bool japanese(uint32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

// What a line does not begin with, and what it does not end with.
constexpr std::u32string_view kClosing =
    U")]},.:;!?、。」』】〕ー・），．！？：；ぁぃぅぇぉっゃゅょ";
constexpr std::u32string_view kOpening = U"([{「『【〔（";

}  // namespace

bool LineMayBreakBetween(uint32_t before, uint32_t after) {
  if (before == ' ' || after == ' ') return true;
  if (kClosing.find(char32_t(after)) != kClosing.npos) return false;
  if (kOpening.find(char32_t(before)) != kOpening.npos) return false;
  if (katakana(before) && katakana(after)) return false;
  return japanese(before) || japanese(after);
}

std::vector<std::pair<size_t, std::string>> WrapText(const std::string& s, int width,
                                                     const TextWidth& widthOf) {
  std::vector<std::pair<size_t, std::string>> lines;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('\n', start);
    if (end == std::string::npos) end = s.size();
    std::string para = s.substr(start, end - start);
    size_t at = start;
    while (!para.empty() && widthOf(para) > width) {
      // The line ends at `brk` and the next begins at `resume`: the last place to break that
      // fits, else after the last character that fits (at least one).
      size_t brk = std::string::npos, resume = 0, fit = 0;
      uint32_t previous = 0;
      for (size_t i = 0, next = 0; i < para.size(); i = next) {
        const uint32_t c = decode(para, i, &next);
        if (i > 0 && c == ' ') {
          if (previous != ' ') {
            brk = i;
            resume = next;
          } else if (resume == i) {
            resume = next;  // the spaces after a break go with it
          }
        } else if (i > 0 && previous != ' ' && LineMayBreakBetween(previous, c)) {
          brk = resume = i;
        }
        if (i > 0 && widthOf(para.substr(0, next)) > width) break;
        fit = next;
        previous = c;
      }
      if (fit >= para.size()) break;  // the whole piece fits after all
      if (brk == std::string::npos) brk = resume = fit;
      lines.push_back({at, para.substr(0, brk)});
      para = para.substr(resume);
      at += resume;
    }
    lines.push_back({at, para});
    start = end + 1;
  }
  return lines;
}

}  // namespace platform

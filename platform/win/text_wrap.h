// Where the lines of a static text break, in the dialogs' mixed Japanese and Latin text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Whether a line may break between two characters with no space between them. Japanese
// breaks between any two characters, except inside a run of katakana (a loanword such as
// "ネットワーク"), before closing punctuation or a prolonged sound mark, and after opening
// punctuation; a run of Latin letters, digits and signs (a word such as "IP" or "(A)")
// breaks only at spaces.
bool LineMayBreakBetween(uint32_t before, uint32_t after);

// The width of a piece of text, in pixels.
using TextWidth = std::function<int(const std::string&)>;

// The lines of UTF-8 text `s` that fit `width`, each with its byte offset in `s`: broken at
// new lines, then at the last place that fits where a line may break: a space, which is
// dropped, or between two characters as LineMayBreakBetween allows. A piece that has no
// such place within the width is broken after its last character that fits.
std::vector<std::pair<size_t, std::string>> WrapText(const std::string& s, int width,
                                                     const TextWidth& widthOf);

}  // namespace platform

// Where static texts break their lines: Latin words only at spaces, never inside a run of
// katakana, never before closing or after opening punctuation; and the provider's address
// prompt as the dialog font lays it out in its box.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/dplay/address_prompt.h"
#include "platform/win/dialog_paint.h"
#include "platform/win/dialog_state.h"
#include "platform/win/text_wrap.h"

namespace {

// Widths of a monospaced font: ASCII one unit, everything else two.
int cells(const std::string& s) {
  int w = 0;
  for (unsigned char c : s) {
    if (c < 0x80)
      w += 1;
    else if (c >= 0xC0)
      w += 2;
  }
  return w;
}

std::vector<std::string> wrapped(const std::string& s, int width) {
  std::vector<std::string> out;
  for (const auto& line : platform::WrapText(s, width, cells)) out.push_back(line.second);
  return out;
}

TEST(TextWrap, BreaksWhereJapaneseAndLatinTextMay) {
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // Fits: one line; new lines always break.
      {"IP アドレス", 11, {"IP アドレス"}},
      {"a\nb", 10, {"a", "b"}},
      // Latin words break at spaces only, and the space goes.
      {"host name or address", 12, {"host name or", "address"}},
      {"a  b", 2, {"a", "b"}},
      // A run of katakana stays whole; the line breaks at the space before it, or between
      // it and the hiragana or kanji around it.
      {"参加するコンピュータの", 14, {"参加する", "コンピュータの"}},
      {"すると、ローカル ネットワークを検索します。",
       20,
       {"すると、ローカル", "ネットワークを検索し", "ます。"}},
      {"IP アドレスまたは", 12, {"IP アドレス", "または"}},
      // Kanji and hiragana break between any two characters, but not before 、。) ー or
      // small kana, nor after an opening bracket.
      {"入力してください(A)。空欄", 18, {"入力してください", "(A)。空欄"}},
      {"入力してください。", 16, {"入力してくださ", "い。"}},
      {"「検索」", 6, {"「検", "索」"}},
      {"あきっと", 4, {"あ", "きっ", "と"}},
      // A word wider than the line is cut after its last character that fits.
      {"abcdefgh", 3, {"abc", "def", "gh"}},
      {"コンピュータ", 4, {"コン", "ピュ", "ータ"}},
      // Broken UTF-8 counts byte by byte and is kept as it is.
      {"ab\xE3\x82 cd", 4, {"ab\xE3\x82", "cd"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapped(c.text, c.width), c.lines) << c.text;
}

TEST(TextWrap, LinesKnowWhereTheyStart) {
  const std::string text = "host name\nIP アドレス";
  const auto lines = platform::WrapText(text, 8, cells);
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& [offset, line] : lines)
    EXPECT_EQ(text.compare(offset, line.size(), line), 0) << line;
}

// The code point that begins at byte i of well-formed UTF-8.
char32_t codePointAt(const std::string& s, size_t i) {
  const unsigned char c = s[i];
  const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  char32_t cp = c & (0x3F >> more);
  for (int k = 1; k <= more; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
  return cp;
}

// 1 for a Latin letter or digit, 2 for katakana (with the prolonged sound mark), else 0.
int wordKind(char32_t c) {
  if (c < 0x80 && std::isalnum(int(c))) return 1;
  return c >= 0x30A0 && c <= 0x30FF ? 2 : 0;
}

TEST(TextWrap, TheAddressPromptBreaksBetweenWordsAndFitsItsBox) {
  // The prompt's own text, and its notice when it comes back after a search that no game
  // answered (here with the longest address it shows whole).
  const std::string notice = dplay::NoGameAnsweredText("quarbo-host.example.net:47630", 47624);
  for (const std::string& asked : {std::string(), notice}) {
    const platform::DialogTemplate prompt = dplay::HostAddressPrompt(asked);
    int baseX = 0, baseY = 0;
    platform::DialogFonts::Get().baseUnits(prompt.pointSize, &baseX, &baseY);
    const platform::DialogControl* text = nullptr;
    for (const platform::DialogControl& c : prompt.controls)
      if (c.className == "STATIC" && !c.text.empty()) text = &c;
    ASSERT_TRUE(text);
    const std::string shown = platform::StripMnemonic(text->text, nullptr);
    const int width = (text->cx * baseX + 2) / 4, height = (text->cy * baseY + 4) / 8;
    const auto lines = platform::WrapText(shown, width, [&](const std::string& s) {
      int w = 0, h = 0;
      platform::DialogFonts::Get().measure(s, prompt.pointSize, false, &w, &h);
      return w;
    });
    int lineH = 0, w = 0;
    platform::DialogFonts::Get().measure("M", prompt.pointSize, false, &w, &lineH);
    EXPECT_LE(int(lines.size()) * lineH, height) << lines.size() << " lines of " << lineH << " px";
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      const std::string& a = lines[i].second;
      const std::string& b = lines[i + 1].second;
      ASSERT_FALSE(a.empty() || b.empty());
      size_t last = a.size() - 1;
      while (last > 0 && (a[last] & 0xC0) == 0x80) --last;
      const int before = wordKind(codePointAt(a, last)), after = wordKind(codePointAt(b, 0));
      const bool atSpace = shown[lines[i].first + a.size()] == ' ';
      EXPECT_TRUE(atSpace || before == 0 || before != after) << "\"" << a << "\" | \"" << b << "\"";
      EXPECT_NE(b.rfind("ル", 0), 0u) << "a line begins inside ローカル: " << b;
      EXPECT_FALSE(a.size() >= 2 && a.compare(a.size() - 2, 2, "IP") == 0)
          << "\"IP\" ends a line away from アドレス: " << a;
    }
  }
}

TEST(TextWrap, TheNoticeNamesTheAddressAndThePortAndCutsALongName) {
  EXPECT_EQ(dplay::NoGameAnsweredText(" 203.0.113.1 ", 47624).rfind("203.0.113.1 では", 0), 0u);
  EXPECT_NE(dplay::NoGameAnsweredText("203.0.113.1", 47624).find("UDP ポート 47624 を"),
            std::string::npos);
  EXPECT_NE(dplay::NoGameAnsweredText("203.0.113.1:50000", 47624).find("UDP ポート 50000 を"),
            std::string::npos);
  const std::string cut = dplay::NoGameAnsweredText(std::string(200, 'a') + ".example", 47624);
  EXPECT_EQ(cut.rfind(std::string(37, 'a') + "... では", 0), 0u) << cut;
}

}  // namespace

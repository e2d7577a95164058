// BuildPalette from bitmap resources and from a file in the current directory, with the
// malformed headers a resource or a file may carry.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "core/shell.h"
#include "display/display.h"
#include "platform/win/resource.h"
#include "resources/gen/bytes.h"
#include "tests/fakes/fake_ddraw.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Table = std::array<PALETTEENTRY, 256>;

using gen::put16;
using gen::put32;

// An information header of `size` bytes: the 40-byte layout when size >= 40 (padded with
// zeros), the 12-byte core layout when size is 12.
Bytes Header(uint32_t size, int bits, uint32_t clrUsed) {
  Bytes b;
  put32(b, size);
  // The core layout has 16-bit width and height and no colour count, so clrUsed is ignored here.
  if (size == 12) {
    put16(b, 2);
    put16(b, 2);
    put16(b, 1);
    put16(b, uint32_t(bits));
    return b;
  }
  put32(b, 2);  // width
  put32(b, 2);  // height
  put16(b, 1);
  put16(b, uint32_t(bits));
  // Compression, image size and the two resolutions, all zero. With the colour count and the
  // important colours after them the header comes to 40 bytes.
  for (int i = 0; i < 4; ++i) put32(b, 0);
  put32(b, clrUsed);
  put32(b, 0);
  while (b.size() < size) b.push_back(0);
  return b;
}

// Colour table entry i as stored: blue, green, red, reserved, all different.
std::array<uint8_t, 4> Stored(int i) {
  // The casts wrap, so indices past 255 work too: for i = 100 the red byte is 703 - 512 = 191. The
  // reserved byte is never zero, which shows whether a reader clears it or carries it into the
  // flags.
  return {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7 + 3), uint8_t(0x40 + i % 32)};
}
Bytes Colours(int n) {
  Bytes b;
  for (int i = 0; i < n; ++i)
    for (uint8_t v : Stored(i)) b.push_back(v);
  return b;
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Three bits of red, three of green and two of blue, each scaled to 0..255. For 0x25 the fields
// are 1, 1 and 1, giving 36, 36 and 85.
PALETTEENTRY Default(int i) {
  return {BYTE(((i >> 5) & 7) * 255 / 7), BYTE(((i >> 2) & 7) * 255 / 7), BYTE((i & 3) * 255 / 3),
          0};
}
// Flags are zero because colours from a resource drop the reserved byte, unlike those read from a
// file.
PALETTEENTRY FromTable(int i) {  // a stored entry read as red, green, blue
  const auto s = Stored(i);
  return {s[2], s[1], s[0], 0};
}

bool Same(const PALETTEENTRY& a, const PALETTEENTRY& b) {
  return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue &&
         a.peFlags == b.peFlags;
}

// Bitmap resources, as the resource compiler stores them (no file header).
const Bytes kGood = Join({Header(40, 8, 0), Colours(256), Bytes(8, 1)});
const Bytes kClr16 = Join({Header(40, 8, 16), Colours(16), Bytes(8, 1)});
// Claims more colours than a palette can hold; reading must stop at 256 entries.
const Bytes kClr300 = Join({Header(40, 8, 300), Colours(300), Bytes(8, 1)});
// A colour count of zero means the full table for the bit depth, here 1 << 4 = 16 entries.
const Bytes kBits4 = Join({Header(40, 4, 0), Colours(16), Bytes(8, 1)});
const Bytes kBits24 = Join({Header(40, 24, 0), Colours(256), Bytes(24, 1)});
const Bytes kHeader12 = Join({Header(12, 8, 0), Colours(256)});
const Bytes kLongHeader = Join({Header(124, 8, 0), Colours(256), Bytes(8, 1)});
// The header implies 256 colours but just 10 are stored.
const Bytes kShortTable = Join({Header(40, 8, 0), Colours(10)});
// Shorter than the 40-byte header, so its fields cannot all be read.
const Bytes kTiny = Bytes(20, 0x28);

// Takes its bytes by value and overwrites the little-endian size field at the front, leaving the
// data length as it was.
Bytes PatchedSize(Bytes b, uint32_t size) {
  b[0] = uint8_t(size);
  b[1] = uint8_t(size >> 8);
  b[2] = uint8_t(size >> 16);
  b[3] = uint8_t(size >> 24);
  return b;
}
// The data is 40 + 1024 = 1064 bytes long, so a table placed after a 100000-byte header would lie
// far outside it.
const Bytes kSizePastEnd = PatchedSize(Join({Header(40, 8, 0), Colours(256)}), 100000);

// The entry points into the vector's storage without copying it. The vectors must therefore be
// defined above the table, keep their contents and live as long as the module is registered.
platform::ResourceEntry Bitmap(const char* name, const Bytes& b) {
  return {2, nullptr, 0, name, b.data(), uint32_t(b.size())};
}
const platform::ResourceEntry kEntries[] = {
    Bitmap("GOOD", kGood),
    Bitmap("CLR16", kClr16),
    Bitmap("CLR300", kClr300),
    Bitmap("BITS4", kBits4),
    Bitmap("BITS24", kBits24),
    Bitmap("HDR12", kHeader12),
    Bitmap("LONGHDR", kLongHeader),
    Bitmap("SHORTTABLE", kShortTable),
    Bitmap("PASTEND", kSizePastEnd),
    Bitmap("TINY", kTiny),
    {2, nullptr, 0, "NODATA", nullptr, 0},
};
const platform::ResourceModule kFixtures = {"fixtures", kEntries, std::size(kEntries)};

// Gives each test the fixture resources, a fake DirectDraw object and an empty temporary directory
// as the current one, since BuildPalette looks for its file by relative name.
class Palette : public ::testing::Test {
 protected:
  void SetUp() override {
    ModuleInstance = platform::RegisterResourceModule(&kFixtures);
    ASSERT_EQ(DirectDrawCreate(nullptr, &ddraw, nullptr), DD_OK);
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char pattern[] = "/tmp/quarbo-palette.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_NE(getcwd(home_, sizeof home_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ReleaseDisplay();
    // Most tests write no file and this simply fails. Where there is one it must go first, since
    // rmdir removes empty directories only; the process also leaves the directory before it is
    // removed.
    std::remove((dir_ + "/SSHIP").c_str());
    EXPECT_EQ(chdir(home_), 0);
    rmdir(dir_.c_str());
  }
  Table Build(const char* name) {
    Table t{};
    IDirectDrawPalette* p = BuildPalette(name);
    EXPECT_NE(p, nullptr);
    if (!p) return t;
    auto* f = static_cast<fake::FakePalette*>(p);
    EXPECT_EQ(f->flags, DDPCAPS_8BIT);
    // Copied before the Release below, which may destroy the palette. The cast holds because the
    // palette was made by the fake display.
    t = f->entries;
    p->Release();
    return t;
  }
  void WriteShip(const Bytes& bytes) {
    FILE* f = std::fopen("SSHIP", "wb");
    ASSERT_NE(f, nullptr);
    // An empty vector may have a null data pointer, so nothing is written; opening with "wb" has
    // already left an empty file and discarded the previous case's bytes.
    if (!bytes.empty()) {
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
  }
  fake::FakeDisplay display;
  std::string dir_;
  char home_[4096] = {};
};

// How many entries come from the table; the rest must be the default.
struct ResourceCase {
  const char* name;
  int replaced;
};

TEST_F(Palette, ResourceColoursReplaceTheFirstEntries) {
  // A resource table is taken whole or not at all: SHORTTABLE holds 10 good colours and still
  // replaces none. LONGHDR shows that the table is found after the header's stated size, not at a
  // fixed 40.
  const ResourceCase cases[] = {{"GOOD", 256},  {"CLR16", 16}, {"CLR300", 256},  {"BITS4", 16},
                                {"BITS24", 0},  {"HDR12", 0},  {"LONGHDR", 256}, {"SHORTTABLE", 0},
                                {"PASTEND", 0}, {"TINY", 0}};
  for (const ResourceCase& c : cases) {
    const Table t = Build(c.name);
    for (int i = 0; i < 256; ++i) {
      const PALETTEENTRY want = i < c.replaced ? FromTable(i) : Default(i);
      ASSERT_TRUE(Same(t[i], want)) << c.name << " entry " << i;
    }
  }
}

// The entry exists but has null data, so it is found and then fails at the lock, which is reported
// on stderr.
TEST_F(Palette, AResourceThatCannotBeLockedKeepsTheDefaultAndSaysSo) {
  ::testing::internal::CaptureStderr();
  const Table t = Build("NODATA");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "lock resource failed\n");
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(Same(t[i], Default(i))) << i;
}

TEST_F(Palette, WithoutResourceOrFileTheDefaultIsThreeThreeTwo) {
  const Table t = Build("SSHIP");
  EXPECT_TRUE(Same(t[0], {0, 0, 0, 0}));
  EXPECT_TRUE(Same(t[255], {255, 255, 255, 0}));
  EXPECT_TRUE(Same(t[0x1C], {0, 255, 0, 0}));
  EXPECT_TRUE(Same(t[0xE0], {255, 0, 0, 0}));
  EXPECT_TRUE(Same(t[0x03], {0, 0, 255, 0}));
  EXPECT_TRUE(Same(t[0x25], {36, 36, 85, 0}));
}

// A BMP file: the 14-byte file header, then what follows.
Bytes File(const Bytes& rest) {
  Bytes b = {'B', 'M'};
  for (int i = 0; i < 12; ++i) b.push_back(0);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// The palette bytes a file gives: up to 1024 bytes from offset 54 over the default table,
// then the first `swapped` entries turned from blue-green-red to red-green-blue.
Table Expected(const Bytes& file, int swapped) {
  Table t;
  for (int i = 0; i < 256; ++i) t[i] = Default(i);
  auto* raw = reinterpret_cast<uint8_t*>(t.data());
  // Offset 54 is 14 + 40 and does not follow the header's size, so a 12-byte header makes the copy
  // start 28 bytes into the colours. A short file may end inside an entry, leaving its remaining
  // bytes at the default.
  for (size_t i = 54; i < file.size() && i < 54 + 1024; ++i) raw[i - 54] = file[i];
  // The raw copy puts the file's blue into peRed; exchanging the two sets it right. Entries past
  // the count keep the file's order.
  for (int i = 0; i < swapped; ++i) std::swap(t[i].peRed, t[i].peBlue);
  return t;
}

struct FileCase {
  const char* name;
  Bytes file;
  int swapped;
};

TEST_F(Palette, FileColoursAreReadOverTheTableAndTurnedRound) {
  // Copying and swapping have separate limits. "colours 16" copies 256 entries and swaps 16;
  // "table cut short" has 6 bytes, so one entry is complete and swapped while the bytes 7 and 8
  // land unswapped in the second.
  const FileCase cases[] = {
      {"good", File(Join({Header(40, 8, 0), Colours(256), Bytes(4, 9)})), 256},
      {"header 12", File(Join({Header(12, 8, 0), Colours(256)})), 0},
      {"colours 16", File(Join({Header(40, 8, 16), Colours(256)})), 16},
      {"colours 300", File(Join({Header(40, 8, 300), Colours(300)})), 256},
      {"4 bits", File(Join({Header(40, 4, 0), Colours(16), Bytes(8, 3)})), 16},
      {"24 bits", File(Join({Header(40, 24, 0), Colours(256)})), 0},
      {"header 124", File(Join({Header(124, 8, 0), Colours(256)})), 0},
      {"table cut short", File(Join({Header(40, 8, 0), Colours(1), Bytes{7, 8}})), 1},
      {"no table", File(Header(40, 8, 0)), 0},
      {"header cut short", File(Bytes(16, 0x28)), 0},
      {"file header only", Bytes{'B', 'M', 1, 2, 3}, 0},
      {"empty", Bytes{}, 0},
  };
  for (const FileCase& c : cases) {
    WriteShip(c.file);
    const Table t = Build("SSHIP");
    const Table want = Expected(c.file, c.swapped);
    for (int i = 0; i < 256; ++i) {
      // Entries read from the file keep the reserved byte as their flags.
      ASSERT_TRUE(Same(t[i], want[i])) << c.name << " entry " << i;
    }
  }
}

TEST_F(Palette, AResourceOfTheSameNameWinsOverTheFile) {
  WriteShip(File(Join({Header(40, 8, 0), Colours(256)})));
  const Table t = Build("CLR16");  // a resource; a file named CLR16 is never looked for
  EXPECT_TRUE(Same(t[0], FromTable(0)));
  EXPECT_TRUE(Same(t[16], Default(16)));
}

TEST_F(Palette, ADirectoryOfThatNameIsNoFile) {
  ASSERT_EQ(mkdir("SSHIP", 0700), 0);
  const Table t = Build("SSHIP");
  // Removed before the checks, because a failed ASSERT leaves the test and the temporary directory
  // could then not be deleted.
  rmdir("SSHIP");
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(Same(t[i], Default(i))) << i;
}

TEST_F(Palette, NoPaletteWhenThePaletteObjectCannotBeMade) {
  // The resource itself is good, so the null result comes from creating the palette object and not
  // from reading colours.
  display.paletteResult = DDERR_OUTOFMEMORY;
  EXPECT_EQ(BuildPalette("GOOD"), nullptr);
}

}  // namespace

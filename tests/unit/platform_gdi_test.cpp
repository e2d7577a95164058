// The drawing layer (bitmap resources, memory contexts, StretchBlt into a surface's
// context) and file reading.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/win/file.h"
#include "platform/win/resource.h"
#include "platform/win/system.h"
#include "resources/gen/bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

using gen::put16;
using gen::put32;

// Recipe from which Make builds one bitmap resource; the defaults give a sound 3 x 2, 8-bit,
// bottom-up picture. The fields are independent on purpose, so a test can let the header claim one
// thing while the bytes hold another.
struct Dib {
  // Only the number written at the front: Make lays down the same 40 bytes of header fields
  // whatever this says.
  uint32_t headerSize = 40;
  int32_t width = 3, height = 2;  // negative height: rows stored top-down
  uint16_t planes = 1, bits = 8;
  // In the bitmap format a clrUsed of 0 means a full table for the depth, such as 16 entries at 4
  // bits.
  uint32_t compression = 0, clrUsed = 4;
  int tableEntries = 4;  // entries actually present
  int cutRows = 0;       // rows left out at the end
};

// Colour i of a test table: a distinct 0x00RRGGBB.
uint32_t Colour(int i) { return 0x102030u * uint32_t(i + 1); }

// A bitmap resource: colour index of pixel (x, y), top-down, is (x + 2 y) % 4 for indexed
// pictures; 24 and 32-bit pictures hold Colour((x + 2 y) % 4) directly.
Bytes Make(const Dib& d) {
  Bytes b;
  put32(b, d.headerSize);
  put32(b, uint32_t(d.width));
  put32(b, uint32_t(d.height));
  put16(b, d.planes);
  put16(b, d.bits);
  put32(b, d.compression);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  put32(b, d.clrUsed);
  put32(b, 0);
  while (b.size() < d.headerSize && d.headerSize <= 1024) b.push_back(0);  // a huge size: no room
  // Table entries are stored blue, green, red, then a spare byte: Colour(0), 0x102030, goes out as
  // 30 20 10 00.
  for (int i = 0; i < d.tableEntries; ++i) {
    const uint32_t c = Colour(i);
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
    b.push_back(uint8_t(c >> 16));
    b.push_back(0);
  }
  // A width of -3 draws no pixels, and the unsigned sum below wraps to 7 bits, so its stride is 0
  // and its rows are empty.
  const int w = d.width, h = d.height < 0 ? -d.height : d.height;
  // Rows are padded to whole 32-bit words: 3 pixels take 4 bytes at 1, 4 or 8 bits, and 12 bytes
  // at 24 bits.
  const size_t stride = ((size_t(w) * d.bits + 31) / 32) * 4;
  for (int row = 0; row < h - d.cutRows; ++row) {
    // The first stored row of a bottom-up picture is its lowest line: with h = 2, row 0 holds y =
    // 1. Rows cut from the end are therefore the top lines.
    const int y = d.height < 0 ? row : h - 1 - row;
    Bytes line(stride, 0);
    for (int x = 0; x < w; ++x) {
      const int v = (x + 2 * y) % 4;
      if (d.bits == 8) {
        line[size_t(x)] = uint8_t(v);
      } else if (d.bits == 4) {
        // The left pixel of a pair takes the high half of the byte: indices 0, 1, 2 become 0x01
        // 0x20.
        line[size_t(x) / 2] |= uint8_t(v << ((x & 1) ? 0 : 4));
      } else if (d.bits == 1) {
        // The leftmost pixel is the top bit, and only the low bit of v fits: 0, 1, 2 become bits
        // 0, 1, 0, the byte 0x40.
        line[size_t(x) / 8] |= uint8_t((v & 1) << (7 - x % 8));
      } else {
        const uint32_t c = Colour(v);
        // Blue, green, red again; at 32 bits the fourth byte keeps the zero the line was filled
        // with.
        uint8_t* p = &line[size_t(x) * (d.bits / 8)];
        p[0] = uint8_t(c);
        p[1] = uint8_t(c >> 8);
        p[2] = uint8_t(c >> 16);
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

Dib With(void (*f)(Dib&)) {
  Dib d;
  f(d);
  return d;
}

// The pictures must be defined above kEntries: objects of one source file are initialised in
// order, and the entries take the address and size of these finished vectors.
const Bytes kBottomUp = Make(Dib{});
// The same picture as kBottomUp with its rows stored the other way round, so both must draw alike.
const Bytes kTopDown = Make(With([](Dib& d) { d.height = -2; }));
const Bytes kFourBits = Make(With([](Dib& d) {
  d.bits = 4;
  d.clrUsed = 0;
  d.tableEntries = 16;
}));
const Bytes kOneBit = Make(With([](Dib& d) {
  d.bits = 1;
  d.clrUsed = 0;
  d.tableEntries = 2;
}));
const Bytes kTrueColour = Make(With([](Dib& d) {
  d.bits = 24;
  d.clrUsed = 0;
  d.tableEntries = 0;
}));
// The pixels still use indices 0 to 3, so 2 and 3 point past this two-colour table.
const Bytes kShortTable = Make(With([](Dib& d) { d.clrUsed = 2, d.tableEntries = 2; }));
// Malformed: each gives no bitmap at all.
const Bytes kBad[] = {
    Make(With([](Dib& d) { d.headerSize = 12; })),
    Make(With([](Dib& d) { d.cutRows = 1; })),
    Make(With([](Dib& d) { d.width = 0; })),
    Make(With([](Dib& d) { d.width = -3; })),
    Make(With([](Dib& d) { d.height = 0; })),
    Make(With([](Dib& d) { d.width = 1 << 20; })),
    Make(With([](Dib& d) { d.planes = 2; })),
    Make(With([](Dib& d) { d.bits = 16; })),
    Make(With([](Dib& d) { d.compression = 1; })),
    Make(With([](Dib& d) { d.clrUsed = 300, d.tableEntries = 300; })),
    Make(With([](Dib& d) { d.headerSize = 0x7FFFFFF0; })),
    Bytes(30, 0),
};

// The entry borrows the bytes of b without copying them, so b must outlive it and never be
// resized.
platform::ResourceEntry Bitmap(const char* name, const Bytes& b) {
  return {2, nullptr, 0, name, b.data(), uint32_t(b.size())};
}
// The number in each BAD name is the index in kBad; MalformedBitmapsAreNotLoaded builds these
// names in a loop, so a new bad picture needs an entry here and a higher loop limit there.
const platform::ResourceEntry kEntries[] = {
    Bitmap("BOTTOMUP", kBottomUp),     Bitmap("TOPDOWN", kTopDown),
    Bitmap("FOURBITS", kFourBits),     Bitmap("ONEBIT", kOneBit),
    Bitmap("TRUECOLOUR", kTrueColour), Bitmap("SHORTTABLE", kShortTable),
    Bitmap("BAD0", kBad[0]),           Bitmap("BAD1", kBad[1]),
    Bitmap("BAD2", kBad[2]),           Bitmap("BAD3", kBad[3]),
    Bitmap("BAD4", kBad[4]),           Bitmap("BAD5", kBad[5]),
    Bitmap("BAD6", kBad[6]),           Bitmap("BAD7", kBad[7]),
    Bitmap("BAD8", kBad[8]),           Bitmap("BAD9", kBad[9]),
    Bitmap("BAD10", kBad[10]),         Bitmap("BAD11", kBad[11]),
};
const platform::ResourceModule kFixtures = {"gdi-fixtures", kEntries, std::size(kEntries)};

// Loads bitmaps from the fixture module and draws them into plain pixel arrays, so that tests can
// compare colours directly.
class Gdi : public ::testing::Test {
 protected:
  void SetUp() override {
    // Held in a static: the layer keeps registered modules for the life of the program.
    static HMODULE fixtures = platform::RegisterResourceModule(&kFixtures);
    module = fixtures;
  }
  // With cx and cy left at 0 the bitmap keeps its own size. The result is null on failure;
  // otherwise the caller deletes it.
  HBITMAP Load(const char* name, int cx = 0, int cy = 0) {
    return static_cast<HBITMAP>(
        LoadImageA(module, name, IMAGE_BITMAP, cx, cy, LR_CREATEDIBSECTION));
  }
  // Draws the whole bitmap 1:1 into a w x h surface context filled with `background`.
  std::vector<uint32_t> Draw(HBITMAP bm, int w, int h, uint32_t background = 0xEEEEEE) {
    std::vector<uint32_t> px(size_t(w) * h, background);
    // The context draws straight into px, so the vector must not be resized while it exists. The
    // pitch is in bytes, four per pixel.
    HDC target = platform::CreateSurfaceDC(px.data(), w, h, w * 4);
    HDC memory = CreateCompatibleDC(nullptr);
    SelectObject(memory, bm);
    BITMAP info = {};
    GetObjectA(bm, sizeof info, &info);
    EXPECT_TRUE(StretchBlt(target, 0, 0, int(info.bmWidth), int(info.bmHeight), memory, 0, 0,
                           int(info.bmWidth), int(info.bmHeight), SRCCOPY));
    // Deleting the context also lets go of bm, which cannot be deleted while it is selected;
    // callers delete it right after Draw.
    DeleteDC(memory);
    platform::DestroySurfaceDC(target);
    return px;
  }
  HMODULE module = nullptr;
};

// The picture Make describes, row by row: colours 0, 1, 2, then 2, 3, 0.
std::vector<uint32_t> Expected3x2() {
  std::vector<uint32_t> v;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) v.push_back(Colour((x + 2 * y) % 4));
  return v;
}

TEST_F(Gdi, IndicesBecomePixelsThroughTheBitmapsOwnTable) {
  for (const char* name : {"BOTTOMUP", "TOPDOWN", "FOURBITS", "TRUECOLOUR"}) {
    HBITMAP bm = Load(name);
    ASSERT_NE(bm, nullptr) << name;
    EXPECT_EQ(Draw(bm, 3, 2), Expected3x2()) << name;
    EXPECT_TRUE(DeleteObject(bm));
  }
}

TEST_F(Gdi, OneBitPicturesUseTheirTwoColours) {
  HBITMAP bm = Load("ONEBIT");
  ASSERT_NE(bm, nullptr);
  const std::vector<uint32_t> px = Draw(bm, 3, 2);
  // Make keeps only the low bit of each index, and 2 * y is even, so both rows read Colour 0, 1,
  // 0.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(px[size_t(y) * 3 + x], Colour((x + 2 * y) % 2));
  DeleteObject(bm);
}

TEST_F(Gdi, AnIndexPastTheTableDrawsBlack) {
  HBITMAP bm = Load("SHORTTABLE");  // indices 2 and 3 have no colour
  ASSERT_NE(bm, nullptr);
  const std::vector<uint32_t> px = Draw(bm, 3, 2);
  EXPECT_EQ(px[0], Colour(0));
  EXPECT_EQ(px[2], 0u);  // index 2
  DeleteObject(bm);
}

TEST_F(Gdi, MalformedBitmapsAreNotLoaded) {
  for (int i = 0; i < 12; ++i) {
    const std::string name = "BAD" + std::to_string(i);
    EXPECT_EQ(Load(name.c_str()), nullptr) << name;
  }
  EXPECT_EQ(Load("MISSING"), nullptr);
  // BOTTOMUP itself loads well in other tests, so here the type, and below the flag, is what gets
  // refused.
  EXPECT_EQ(LoadImageA(module, "BOTTOMUP", 1 /* an icon */, 0, 0, 0), nullptr);
  EXPECT_EQ(LoadImageA(module, "BOTTOMUP", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
}

TEST_F(Gdi, DescriptionsOfLoadedBitmaps) {
  HBITMAP bm = Load("TOPDOWN");
  BITMAP info = {};
  EXPECT_EQ(GetObjectA(bm, 1, &info), 0);  // no room
  // Without a buffer the call answers how much room the description needs.
  EXPECT_EQ(GetObjectA(bm, 0, nullptr), int(sizeof(BITMAP)));
  ASSERT_EQ(GetObjectA(bm, sizeof info, &info), int(sizeof info));
  EXPECT_EQ(info.bmWidth, 3);
  // The height is reported as positive although the resource stores -2 for its top-down rows.
  EXPECT_EQ(info.bmHeight, 2);
  // Three one-byte pixels, padded to a 4-byte row.
  EXPECT_EQ(info.bmWidthBytes, 4);
  EXPECT_EQ(info.bmBitsPixel, 8);
  EXPECT_NE(info.bmBits, nullptr);
  DeleteObject(bm);
  EXPECT_EQ(GetObjectA(bm, sizeof info, &info), 0);  // gone
}

TEST_F(Gdi, LoadingAtAnotherSizeResamples) {
  HBITMAP bm = Load("BOTTOMUP", 6, 4);
  ASSERT_NE(bm, nullptr);
  // Twice the size each way, so every source pixel covers a 2 x 2 block: (5, 3) comes from (2, 1),
  // which is Colour(0).
  const std::vector<uint32_t> px = Draw(bm, 6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(px[size_t(y) * 6 + x], Colour((x / 2 + 2 * (y / 2)) % 4)) << x << "," << y;
  DeleteObject(bm);
}

TEST_F(Gdi, StretchBltStretchesClipsAndReadsNothingOutsideTheBitmap) {
  HBITMAP bm = Load("BOTTOMUP");
  std::vector<uint32_t> px(size_t(4) * 4, 0xEEEEEE);
  HDC target = platform::CreateSurfaceDC(px.data(), 4, 4, 16);
  HDC memory = CreateCompatibleDC(nullptr);
  SelectObject(memory, bm);
  // Source column 1 of both rows, doubled onto columns 2..5 of which 2..3 exist.
  ASSERT_TRUE(StretchBlt(target, 2, 0, 4, 4, memory, 1, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(px[0], 0xEEEEEEu);
  EXPECT_EQ(px[2], Colour(1));
  EXPECT_EQ(px[3], Colour(1));
  // Row 2, column 2 of the target: at double size it comes from source pixel (1, 1), index 1 + 2 =
  // 3.
  EXPECT_EQ(px[2 * 4 + 2], Colour(3));
  // A source rectangle that runs off the bitmap leaves those pixels alone.
  std::fill(px.begin(), px.end(), 0xEEEEEE);
  // Drawn 1:1 from source column 1, so targets 0 and 1 get columns 1 and 2, while columns 3 and 4
  // do not exist.
  ASSERT_TRUE(StretchBlt(target, 0, 0, 4, 1, memory, 1, 0, 4, 1, SRCCOPY));
  EXPECT_EQ(px[0], Colour(1));
  EXPECT_EQ(px[1], Colour(2));
  EXPECT_EQ(px[2], 0xEEEEEEu);
  EXPECT_FALSE(StretchBlt(target, 0, 0, 4, 4, memory, 0, 0, 3, 2, 0x00EE0086 /* another rop */));
  // A negative width, which would mean mirroring, is refused; so is the next call, which swaps the
  // roles of the surface and memory contexts.
  EXPECT_FALSE(StretchBlt(target, 0, 0, -4, 4, memory, 0, 0, 3, 2, SRCCOPY));
  EXPECT_FALSE(StretchBlt(memory, 0, 0, 4, 4, target, 0, 0, 3, 2, SRCCOPY));
  DeleteDC(memory);
  platform::DestroySurfaceDC(target);
  DeleteObject(bm);
}

TEST_F(Gdi, ASelectedBitmapIsNotFreedAndStaysInOneContext) {
  HBITMAP bm = Load("BOTTOMUP");
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(nullptr);
  HGDIOBJ first = SelectObject(a, bm);
  EXPECT_NE(first, nullptr);  // the context's default bitmap
  // The bitmap is still selected into a, so b refuses it.
  EXPECT_EQ(SelectObject(b, bm), nullptr);
  EXPECT_FALSE(DeleteObject(bm));
  // Selecting the default bitmap back returns the one it replaces and releases it, which is why
  // the delete below now succeeds.
  EXPECT_EQ(SelectObject(a, first), bm);
  EXPECT_TRUE(DeleteObject(bm));
  EXPECT_FALSE(DeleteObject(bm));
  EXPECT_FALSE(DeleteObject(first));  // never freed
  EXPECT_TRUE(DeleteDC(a));
  EXPECT_TRUE(DeleteDC(b));
  EXPECT_FALSE(DeleteDC(a));
  EXPECT_EQ(SelectObject(nullptr, first), nullptr);
}

TEST_F(Gdi, ASurfaceContextIsNotAMemoryContext) {
  uint32_t pixel = 0;
  HDC s = platform::CreateSurfaceDC(&pixel, 1, 1, 4);
  HBITMAP bm = Load("BOTTOMUP");
  EXPECT_EQ(SelectObject(s, bm), nullptr);
  // Surface contexts end through DestroySurfaceDC; DeleteDC must turn them down.
  EXPECT_FALSE(DeleteDC(s));
  platform::DestroySurfaceDC(s);
  // Two 4-byte pixels need a pitch of at least 8.
  EXPECT_EQ(platform::CreateSurfaceDC(&pixel, 2, 1, 4), nullptr);  // pitch too small
  DeleteObject(bm);
}

// Runs each test inside a fresh temporary directory made current, so plain relative names reach
// only that test's files.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X's in place with the name it made.
    char pattern[] = "/tmp/quarbo-file.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    ASSERT_NE(getcwd(home, sizeof home), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    // Results are ignored, since not every test makes both. They go first because rmdir removes
    // only empty directories.
    std::remove("DATA");
    rmdir("SUB");
    EXPECT_EQ(chdir(home), 0);
    rmdir(dir.c_str());
  }
  static HANDLE Open(const char* name) {
    return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  std::string dir;
  char home[4096] = {};
};

TEST_F(Files, ReadsAFileOfTheCurrentDirectoryPieceByPiece) {
  FILE* f = std::fopen("DATA", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("0123456789", f);
  std::fclose(f);
  HANDLE h = Open("DATA");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[8] = {};
  // Starts at a value no read here can give, so the check shows that the count was really written.
  DWORD got = 99;
  ASSERT_TRUE(ReadFile(h, buf, 4, &got, nullptr));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  ASSERT_TRUE(ReadFile(h, buf, 8, &got, nullptr));
  EXPECT_EQ(got, 6u);  // the rest
  EXPECT_EQ(std::string(buf, 6), "456789");
  ASSERT_TRUE(ReadFile(h, buf, 8, &got, nullptr));
  EXPECT_EQ(got, 0u);  // the end
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(ReadFile(h, buf, 1, &got, nullptr));
  EXPECT_EQ(got, 0u);
}

TEST_F(Files, OnlyExistingRegularFilesOpenAndOnlyForReading) {
  FILE* f = std::fopen("DATA", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(mkdir("SUB", 0700), 0);
  EXPECT_EQ(Open("MISSING"), INVALID_HANDLE_VALUE);
  // POSIX open can succeed on a directory for reading, so a successful open alone does not prove a
  // regular file.
  EXPECT_EQ(Open("SUB"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(""), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileA("DATA", 0x40000000u /* write */, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileA("NEW", GENERIC_READ, 0, nullptr, 2 /* create always */, 0, nullptr),
            INVALID_HANDLE_VALUE);
  struct stat st;
  EXPECT_NE(stat("NEW", &st), 0);  // nothing was made
  // Preset to nonzero to show that a failed read also clears the count.
  DWORD got = 7;
  char c;
  // A made-up handle that was never given out must be recognised as unknown and fail cleanly.
  EXPECT_FALSE(ReadFile(reinterpret_cast<HANDLE>(uintptr_t(0x5678)), &c, 1, &got, nullptr));
  EXPECT_EQ(got, 0u);
}

}  // namespace

// ParseWave over small RIFF files. Each file sits in a heap block of exactly its size, so
// the address sanitizer catches any read past its end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "resources/gen/bytes.h"
#include "sound/sound.h"

namespace {

using gen::put32;

// Riff() writes the id as it stands, without filling it up to four characters. An id of two
// letters with no body therefore gives 2 + 4 = 6 bytes, less than the 8 of a chunk header.
struct Chunk {
  std::string id;
  std::vector<uint8_t> body;
  int64_t lengthDelta = 0;  // added to the length written in the header
  bool pad = true;          // an odd body is followed by its pad byte
};

std::vector<uint8_t> Body(size_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); }

// A "fmt " body of n bytes: PCM, 2 channels, 22050 Hz, 8 bits (cut or padded to n).
std::vector<uint8_t> FormatBody(size_t n) {
  // Bytes 14 and 15 hold the bits per sample and the last two the extra size. A body cut to 14
  // thus loses the bits per sample, and one cut to 16 only the extra size.
  const uint8_t pcm[18] = {1, 0, 2, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 8, 0, 0, 0};
  std::vector<uint8_t> body(n, 0);
  for (size_t i = 0; i < n && i < sizeof pcm; ++i) body[i] = pcm[i];
  return body;
}

struct File {
  std::vector<uint8_t> bytes;
  // Offsets of each chunk's body, in order.
  std::vector<size_t> bodies;
};

// Writes the RIFF header and the chunks one after another. The length at offset 4 starts as 0 and
// is filled in last, once the total is known. For an 18-byte format, a 4-byte fact and 32 bytes of
// data the file takes 12 + 26 + 12 + 40 = 90 bytes, so the length is 82. A riffDelta of -40 makes
// it 42, and the RIFF part then ends at byte 50, just where the data chunk's header begins.
File Riff(const std::vector<Chunk>& chunks, const char* form = "WAVE", int64_t riffDelta = 0) {
  File f;
  std::vector<uint8_t>& out = f.bytes;
  auto text = [&out](const std::string& t) {
    for (char ch : t) out.push_back(uint8_t(ch));
  };
  text("RIFF");
  put32(out, 0);
  text(form);
  for (const Chunk& c : chunks) {
    text(c.id);
    // The sum is made in 64 bits so that a small body can claim a huge length: 8 + (0xFFFFFFF0 -
    // 8) is written as 0xFFFFFFF0.
    put32(out, uint32_t(int64_t(c.body.size()) + c.lengthDelta));
    f.bodies.push_back(out.size());
    for (uint8_t b : c.body) out.push_back(b);
    // The pad byte is left out of the chunk's own length but counts in the RIFF length, which
    // comes from out.size().
    if (c.pad && (c.body.size() & 1)) out.push_back(0);
  }
  const uint32_t riffLength = uint32_t(int64_t(out.size()) - 8 + riffDelta);
  std::memcpy(out.data() + 4, &riffLength, 4);
  return f;
}

// Sets the RIFF length outright, where riffDelta shifts the true one. No byte moves, so the
// offsets in bodies still hold.
File WithRiffLength(File f, uint32_t length) {
  std::memcpy(f.bytes.data() + 4, &length, 4);
  return f;
}

enum Ask { kAll, kDataOnly, kFormatOnly };

// Chunks are named by index rather than by pointer because the test copies the bytes into a block
// of its own; bodies turns the index into an offset there.
struct Case {
  const char* what;
  File file;
  Ask ask;
  bool ok;
  int formatChunk;  // index of the chunk the format must point into, or -1
  int dataChunk;    // index of the chunk the data must point into, or -1
  DWORD size;       // the size expected with the data
};

std::vector<Case> Cases() {
  const Chunk fmt18{"fmt ", FormatBody(18)};
  const Chunk fact{"fact", {0x10, 0, 0, 0}};
  const Chunk data{"data", Body(32, 0x80)};
  return {
      {"the game's own layout", Riff({fmt18, fact, data}), kAll, true, 0, 2, 32},
      {"form type not WAVE", Riff({fmt18, fact, data}, "AVI "), kAll, false, -1, -1, 0},
      {"12-byte fmt fails even before a good data chunk", Riff({{"fmt ", FormatBody(12)}, data}),
       kAll, false, -1, -1, 0},
      {"12-byte fmt is skipped when only the data is asked for",
       Riff({{"fmt ", FormatBody(12)}, data}), kDataOnly, true, -1, 1, 32},
      {"14-byte fmt has no bits per sample", Riff({{"fmt ", FormatBody(14)}, data}), kAll, false,
       -1, -1, 0},
      {"16-byte fmt without the extra size", Riff({{"fmt ", FormatBody(16)}, data}), kAll, true, 0,
       1, 32},
      {"odd chunk and its pad byte", Riff({{"junk", Body(5, 0xEE)}, fmt18, data}), kAll, true, 1, 2,
       32},
      {"data before fmt", Riff({data, fmt18}), kAll, true, 1, 0, 32},
      {"LIST and fact between fmt and data",
       Riff({fmt18, {"LIST", Body(10, 'x')}, fact, {"fact", {4, 0, 0, 0}}, data}), kAll, true, 0, 4,
       32},
      {"only data asked for and no fmt at all", Riff({fact, data}), kDataOnly, true, -1, 1, 32},
      {"only the format asked for", Riff({fact, fmt18}), kFormatOnly, true, 1, -1, 0},
      {"format asked for but missing", Riff({fact, data}), kAll, false, -1, -1, 0},
      {"data missing", Riff({fmt18, fact}), kAll, false, -1, -1, 0},
      {"data length one past the end", Riff({fmt18, {"data", Body(32, 0x80), 1}}), kAll, false, -1,
       -1, 0},
      {"skipped chunk claims 4 GB", Riff({{"LIST", Body(8, 0), 0xFFFFFFF0 - 8}, fmt18, data}), kAll,
       false, -1, -1, 0},
      {"fmt length past the end", Riff({{"fmt ", FormatBody(18), 100}}), kAll, false, -1, -1, 0},
      {"RIFF length beyond the resource", Riff({fmt18, fact, data}, "WAVE", 1), kAll, false, -1, -1,
       0},
      {"RIFF length of 4 GB", WithRiffLength(Riff({fmt18, fact, data}), 0xFFFFFFFF), kAll, false,
       -1, -1, 0},
      {"RIFF length ends before the data", Riff({fmt18, fact, data}, "WAVE", -40), kAll, false, -1,
       -1, 0},
      {"half a chunk header at the end", Riff({fmt18, {"da", {}}}), kAll, false, -1, -1, 0},
  };
}

class ParseWaveTable : public ::testing::TestWithParam<size_t> {};

TEST_P(ParseWaveTable, FindsWhatIsThereAndNothingElse) {
  // This must be a copy, as the vector Cases() returns is gone at the end of the statement.
  const Case c = Cases()[GetParam()];
  SCOPED_TRACE(c.what);
  // Exactly the file's size on the heap.
  std::vector<uint8_t> bytes(c.file.bytes);
  // Neither null nor 0 to begin with, so that the checks after a failure prove that ParseWave
  // itself cleared the outputs.
  const WAVEFORMATEX* format = reinterpret_cast<const WAVEFORMATEX*>(1);
  const BYTE* data = reinterpret_cast<const BYTE*>(1);
  DWORD size = 12345;
  const bool ok =
      ParseWave(bytes.data(), DWORD(bytes.size()), c.ask == kDataOnly ? nullptr : &format,
                c.ask == kFormatOnly ? nullptr : &data, c.ask == kFormatOnly ? nullptr : &size);
  ASSERT_EQ(ok, c.ok);
  if (c.ask != kDataOnly) {
    // A failed call must leave null here even when a good format chunk came before the fault, as
    // in the case with the data missing.
    if (c.formatChunk >= 0) {
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(format),
                bytes.data() + c.file.bodies[size_t(c.formatChunk)]);
    } else if (!ok) {
      EXPECT_EQ(format, nullptr);
    }
  }
  if (c.ask != kFormatOnly) {
    if (c.dataChunk >= 0) {
      EXPECT_EQ(data, bytes.data() + c.file.bodies[size_t(c.dataChunk)]);
      EXPECT_EQ(size, c.size);
    } else if (!ok) {
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(size, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ParseWaveTable, ::testing::Range<size_t>(0, Cases().size()));

// A walk that forgot the pad byte would look for the next header at 12 + 8 + 5 = 25 instead of 26.
TEST(ParseWave, OddChunkIsFollowedFourteenBytesLater) {
  const File f = Riff({{"junk", Body(5, 0xEE)}, {"data", Body(4, 1)}});
  const BYTE* data = nullptr;
  DWORD size = 0;
  ASSERT_TRUE(ParseWave(f.bytes.data(), DWORD(f.bytes.size()), nullptr, &data, &size));
  // 12 bytes of RIFF header, then the odd chunk's 8 + 5 + 1, then the data chunk's header.
  EXPECT_EQ(data - f.bytes.data(), 12 + 14 + 8);
  EXPECT_EQ(size, 4u);
}

TEST(ParseWave, ShortResourcesFailWithoutReading) {
  const File whole = Riff({{"fmt ", FormatBody(18)}, {"data", Body(4, 1)}});
  // 12 is the RIFF header alone, 19 stops one byte short of the format chunk's header, and 20 has
  // that header but none of the 18 bytes it promises.
  for (size_t n : {0u, 1u, 4u, 8u, 11u, 12u, 19u, 20u}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> cut(whole.bytes.begin(), whole.bytes.begin() + long(n));
    const WAVEFORMATEX* format = nullptr;
    const BYTE* data = nullptr;
    DWORD size = 0;
    EXPECT_FALSE(ParseWave(n ? cut.data() : nullptr, DWORD(n), &format, &data, &size));
    EXPECT_FALSE(ParseWave(cut.data(), DWORD(n), &format, &data, &size));
  }
}

TEST(ParseWave, NotRiff) {
  File f = Riff({{"fmt ", FormatBody(18)}, {"data", Body(4, 1)}});
  // Only the tag is wrong here; the chunks after it are well formed.
  f.bytes[3] = 'X';
  const BYTE* data = nullptr;
  DWORD size = 0;
  EXPECT_FALSE(ParseWave(f.bytes.data(), DWORD(f.bytes.size()), nullptr, &data, &size));
}

TEST(ParseWave, EmptyDataChunkDoesNotCountAsFound) {
  // A size of 0 is "not found yet": the walk takes the next data chunk.
  const File f = Riff({{"data", {}}, {"fmt ", FormatBody(18)}, {"data", Body(6, 2)}});
  const WAVEFORMATEX* format = nullptr;
  const BYTE* data = nullptr;
  DWORD size = 0;
  ASSERT_TRUE(ParseWave(f.bytes.data(), DWORD(f.bytes.size()), &format, &data, &size));
  EXPECT_EQ(data, f.bytes.data() + f.bodies[2]);
  EXPECT_EQ(size, 6u);
}

}  // namespace

// The five generated sounds as the program carries them: the WAVE layout the game relies
// on, their lengths, no clipping, one-shot sounds that start and end in silence, and
// loops whose end runs into their start without a click.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/resource.h"
#include "sound/sound.h"

namespace {

struct Expected {
  const char* name;
  DWORD bytes;
  bool loops;
};

const Expected kSounds[] = {
    {"OPENIN", 199700, true}, {"QBSHIP", 52764, true}, {"FIRE", 28544, false},
    {"CRASH", 66156, false},  {"BOUNCE", 2128, false},
};

const platform::ResourceEntry* Find(const char* name) {
  for (size_t i = 0; i < kQuarboResources.count; ++i) {
    const platform::ResourceEntry& e = kQuarboResources.entries[i];
    if (e.typeName && std::strcmp(e.typeName, "WAVE") == 0 && e.name &&
        std::strcmp(e.name, name) == 0)
      return &e;
  }
  return nullptr;
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

class GeneratedSound : public ::testing::TestWithParam<Expected> {};

TEST_P(GeneratedSound, HasTheGamesLayout) {
  const Expected x = GetParam();
  const platform::ResourceEntry* e = Find(x.name);
  ASSERT_NE(e, nullptr);
  const uint8_t* f = e->data;
  ASSERT_EQ(e->size, 12 + 8 + 18 + 8 + 4 + 8 + x.bytes);
  EXPECT_EQ(std::memcmp(f, "RIFF", 4), 0);
  EXPECT_EQ(Le32(f + 4), e->size - 8);
  EXPECT_EQ(std::memcmp(f + 8, "WAVE", 4), 0);
  EXPECT_EQ(std::memcmp(f + 12, "fmt ", 4), 0);
  EXPECT_EQ(Le32(f + 16), 18u);
  EXPECT_EQ(Le16(f + 20), 1);       // PCM
  EXPECT_EQ(Le16(f + 22), 2);       // channels
  EXPECT_EQ(Le32(f + 24), 22050u);  // samples per second
  EXPECT_EQ(Le32(f + 28), 44100u);  // bytes per second
  EXPECT_EQ(Le16(f + 32), 2);       // block alignment
  EXPECT_EQ(Le16(f + 34), 8);       // bits per sample
  EXPECT_EQ(Le16(f + 36), 0);       // extra size
  EXPECT_EQ(std::memcmp(f + 38, "fact", 4), 0);
  EXPECT_EQ(Le32(f + 42), 4u);
  EXPECT_EQ(Le32(f + 46), x.bytes / 2);  // sample frames
  EXPECT_EQ(std::memcmp(f + 50, "data", 4), 0);
  EXPECT_EQ(Le32(f + 54), x.bytes);

  const WAVEFORMATEX* format = nullptr;
  const BYTE* data = nullptr;
  DWORD size = 0;
  ASSERT_TRUE(ParseWave(e->data, e->size, &format, &data, &size));
  EXPECT_EQ(size, x.bytes);
}

TEST_P(GeneratedSound, IsLoudWithoutClipping) {
  const Expected x = GetParam();
  const platform::ResourceEntry* e = Find(x.name);
  ASSERT_NE(e, nullptr);
  const uint8_t* s = e->data + 58;
  int peak = 0;
  for (DWORD i = 0; i < x.bytes; ++i) {
    EXPECT_GT(s[i], 0) << i;
    EXPECT_LT(s[i], 255) << i;
    peak = std::max(peak, std::abs(int(s[i]) - 128));
  }
  EXPECT_GT(peak, 80);  // of 127
}

TEST_P(GeneratedSound, StartsAndEndsWithoutAClick) {
  const Expected x = GetParam();
  const platform::ResourceEntry* e = Find(x.name);
  ASSERT_NE(e, nullptr);
  const uint8_t* s = e->data + 58;
  const long frames = long(x.bytes / 2);
  for (int channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel);
    auto at = [&](long i) { return int(s[2 * ((i % frames + frames) % frames) + channel]) - 128; };
    if (!x.loops) {
      // A one-shot sound fades in from silence and ends in it.
      EXPECT_LE(std::abs(at(0)), 1);
      EXPECT_LE(std::abs(at(frames - 1)), 1);
      continue;
    }
    // Around the loop point the wave bends no more than it does inside the sound: the
    // second difference across the seam is within what 99.9 % of the inner samples show.
    std::vector<int> bends;
    for (long i = 1; i + 1 < frames; ++i)
      bends.push_back(std::abs(at(i + 1) - 2 * at(i) + at(i - 1)));
    std::sort(bends.begin(), bends.end());
    const int usual = bends[size_t(0.999 * double(bends.size()))];
    for (long i = -2; i <= 1; ++i)
      EXPECT_LE(std::abs(at(i + 1) - 2 * at(i) + at(i - 1)), usual) << "at " << i;
  }
}

// The game restarts the engine from its first sample every frame, so only about one
// frame's worth of it is heard. It opens with one pulse that rises from silence, and is
// silent from 13 to 20 ms: restarted anywhere in there (frames of 50 to 77 Hz) it makes
// no click, and the pulses make a steady hum instead of a buzz.
TEST(EngineSound, ItsOpeningCanBeCutAnywhereFrom13To20msWithoutAClick) {
  const platform::ResourceEntry* e = Find("QBSHIP");
  ASSERT_NE(e, nullptr);
  const uint8_t* s = e->data + 58;
  const int rate = 22050;
  auto at = [&](int frame, int channel) { return int(s[2 * frame + channel]) - 128; };
  for (int channel = 0; channel < 2; ++channel) {
    EXPECT_LE(std::abs(at(0, channel)), 1) << "the pulse starts from silence";
    int loudest = 0;
    for (int i = 0; i < rate * 13 / 1000; ++i) loudest = std::max(loudest, std::abs(at(i, channel)));
    EXPECT_GT(loudest, 60) << "the pulse is heard";
    for (int i = rate * 13 / 1000 + 1; i <= rate * 20 / 1000; ++i)
      EXPECT_LE(std::abs(at(i, channel)), 1) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sounds, GeneratedSound, ::testing::ValuesIn(kSounds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

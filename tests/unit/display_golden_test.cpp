// A frame composed from known records with the real display and the real artwork: its
// pixels are hashed and must not change unless the drawing or the artwork does. After an
// intended change, run the test, check the picture (QUARBO_FRAME_PPM=frame.ppm writes it)
// and put the new hash here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/shell.h"
#include "display/display.h"
#include "display/draw.h"
#include "platform/win/testing.h"
#include "tests/fakes/fake_ddraw.h"

namespace {

constexpr uint64_t kFrameHash = 0x953bbb1063cb36b2ull;

std::vector<uint32_t> BackPixels() {
  DDSURFACEDESC d = {};
  d.dwSize = sizeof d;
  EXPECT_EQ(backSurface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  std::vector<uint32_t> out;
  for (DWORD y = 0; y < d.dwHeight; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(d.lpSurface) +
                                                        size_t(y) * size_t(d.lPitch));
    out.insert(out.end(), row, row + d.dwWidth);
  }
  backSurface->Unlock(d.lpSurface);
  return out;
}

uint64_t Hash(const std::vector<uint32_t>& pixels) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the bytes, little-endian
  for (uint32_t p : pixels)
    for (int i = 0; i < 4; ++i) h = (h ^ ((p >> (8 * i)) & 0xFF)) * 1099511628211ull;
  return h;
}

void WritePpm(const char* path, const std::vector<uint32_t>& px) {
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "P6\n640 480\n255\n");
  for (uint32_t p : px) {
    const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
}

class Golden : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::MakeGameWindow(64, 32);
    ASSERT_TRUE(CreateDisplay(nullptr));
  }
  void TearDown() override {
    ReleaseDisplay();
    platform::testing::ResetWindows();
    GameWindow = nullptr;
  }
};

TEST_F(Golden, AKnownFrameHasKnownPixels) {
  fake::DrawKnownFrame();
  const std::vector<uint32_t> frame = BackPixels();
  if (const char* out = std::getenv("QUARBO_FRAME_PPM")) WritePpm(out, frame);
  std::printf("frame hash 0x%016llx\n", static_cast<unsigned long long>(Hash(frame)));
  EXPECT_EQ(Hash(frame), kFrameHash);

  // The same records give the same frame, whatever the frame before held.
  DDBLTFX fx = {};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0x00FF00FF;
  ASSERT_EQ(backSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  fake::DrawKnownFrame();
  EXPECT_EQ(BackPixels(), frame);
}

TEST_F(Golden, ThePresentedFrameIsTheBackSurfaceStretchedOverTheClientArea) {
  fake::DrawKnownFrame();
  ASSERT_EQ(PresentFrame(), DD_OK);
  const platform::testing::Picture* p = platform::testing::LastPicture(GameWindow);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pixels, BackPixels());
  EXPECT_EQ(p->dst.left, 0);
  EXPECT_EQ(p->dst.right, 640);
  EXPECT_EQ(p->dst.bottom, 480);
}

TEST_F(Golden, TheFrameSurvivesALossOfTheDisplayMemory) {
  fake::DrawKnownFrame();
  const std::vector<uint32_t> before = BackPixels();
  platform::LoseAllSurfacesForTest();
  // The first clear meets the lost back surface and restores everything; the frame that
  // follows is whole again.
  ClearBack();
  fake::DrawKnownFrame();
  EXPECT_EQ(BackPixels(), before);
}

TEST_F(Golden, TheTitleFillsTheWindow) {
  ShowTitle();
  const platform::testing::Picture* p = platform::testing::LastPicture(GameWindow);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pixels, BackPixels());
  EXPECT_EQ(p->dst.right - p->dst.left, 640);
  EXPECT_EQ(p->dst.bottom - p->dst.top, 480);
  EXPECT_EQ(primarySurface->SetPalette(shipPalette), DD_OK);
}

}  // namespace

// Game controllers read through the real key source: SDL's virtual joysticks with a mapping
// in SDL's database, folded into the keyboard snapshot as the keys a player would press.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dinput/dik.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/gamepads.h"
#include "platform/dinput/key_source.h"
#include "platform/dinput/virtual_pad.h"

namespace {

constexpr int kNoKey = -1;

class GamepadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
  void TearDown() override {
    for (int pad : pads_) platform::DetachVirtualPadForTest(pad);
    keys();  // closes what was pulled out
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    platform::SyncGamepads();
  }

  // Plugs a pad in; the read that follows sees it at rest, as a pad is plugged in (SDL
  // takes the first reading of a trigger for its resting point).
  int attach(bool known = true, const char* name = nullptr) {
    const int pad = platform::AttachVirtualPadForTest(known, name);
    EXPECT_GE(pad, 0);
    pads_.push_back(pad);
    keys();
    return pad;
  }
  void set(int pad, const char* control, int value) {
    ASSERT_TRUE(platform::SetVirtualPadForTest(pad, control, value)) << control << " " << value;
  }
  void pull(int pad) {
    ASSERT_TRUE(platform::DetachVirtualPadForTest(pad));
    pads_.erase(std::find(pads_.begin(), pads_.end(), pad));
  }
  // One read as the game makes it: SDL's events are pumped (the window layer does that in
  // every pass of the message loop), then the snapshot is taken.
  std::vector<int> keys() {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    BYTE snapshot[256];
    std::memset(snapshot, 0x80, sizeof snapshot);
    platform::SdlKeySource()->ReadKeys(snapshot);
    std::vector<int> down;
    for (int k = 0; k < 256; ++k) {
      EXPECT_TRUE(snapshot[k] == 0 || snapshot[k] == 0x80) << k;
      if (snapshot[k]) down.push_back(k);
    }
    return down;
  }
  std::vector<int> pads_;
};

using Keys = std::vector<int>;

// Each control alone, held then let go: the key it stands for, and nothing else. The other
// buttons and the right stick stand for no key at all.
TEST_F(GamepadTest, EachControlIsItsKey) {
  const struct {
    const char* control;
    int held;
    int dik;
  } cases[] = {
      {"dpup", 1, DIK_UP},
      {"dpdown", 1, DIK_DOWN},
      {"dpleft", 1, DIK_LEFT},
      {"dpright", 1, DIK_RIGHT},
      {"leftx", -32768, DIK_LEFT},
      {"leftx", 32767, DIK_RIGHT},
      {"lefty", -32768, DIK_UP},
      {"lefty", 32767, DIK_DOWN},
      {"a", 1, DIK_SPACE},
      {"rightshoulder", 1, DIK_PRIOR},
      {"righttrigger", 32767, DIK_PRIOR},
      {"leftshoulder", 1, DIK_NEXT},
      {"lefttrigger", 32767, DIK_NEXT},
      {"start", 1, DIK_RETURN},
      {"b", 1, kNoKey},
      {"x", 1, kNoKey},
      {"y", 1, kNoKey},
      {"back", 1, kNoKey},
      {"rightx", -32768, kNoKey},
      {"rightx", 32767, kNoKey},
      {"righty", -32768, kNoKey},
      {"righty", 32767, kNoKey},
  };
  const int pad = attach();
  EXPECT_EQ(keys(), Keys{});
  for (const auto& c : cases) {
    set(pad, c.control, c.held);
    EXPECT_EQ(keys(), c.dik == kNoKey ? Keys{} : Keys{c.dik}) << c.control << " " << c.held;
    set(pad, c.control, 0);
    EXPECT_EQ(keys(), Keys{}) << c.control << " let go";
  }
}

// A stick or trigger presses its key at half its travel and lets go of it only under three
// eighths, so that a value trembling at either threshold does not make the key flicker.
TEST_F(GamepadTest, DeadZoneWithHysteresis) {
  const struct {
    const char* control;
    int dik;
    int sign;  // the direction that presses the key
  } axes[] = {
      {"leftx", DIK_LEFT, -1},        {"leftx", DIK_RIGHT, +1}, {"lefty", DIK_UP, -1},
      {"lefty", DIK_DOWN, +1},        {"righttrigger", DIK_PRIOR, +1},
      {"lefttrigger", DIK_NEXT, +1},
  };
  // Travel in the pressing direction, and whether the key is down after it.
  const struct {
    int travel;
    bool down;
  } steps[] = {
      {8000, false},  {16383, false}, {16000, false}, {16384, true},  {16383, true},
      {16390, true},  {14000, true},  {12288, true},  {12287, false}, {16000, false},
      {13000, false}, {32767, true},  {32767, true},  {12300, true},  {0, false},
  };
  const int pad = attach();
  for (const auto& a : axes) {
    for (const auto& s : steps) {
      set(pad, a.control, a.sign * s.travel);
      EXPECT_EQ(keys(), s.down ? Keys{a.dik} : Keys{}) << a.control << " at " << a.sign * s.travel;
    }
  }
  // The far end of the other direction releases at once.
  set(pad, "leftx", -32768);
  EXPECT_EQ(keys(), Keys{DIK_LEFT});
  set(pad, "leftx", 32767);
  EXPECT_EQ(keys(), Keys{DIK_RIGHT});
  set(pad, "leftx", 0);
  EXPECT_EQ(keys(), Keys{});
}

// Every connected controller steers the one ship: a key is down while any of them holds it.
TEST_F(GamepadTest, SeveralControllersAtOnce) {
  const int first = attach(), second = attach(), third = attach();
  set(first, "dpleft", 1);
  set(second, "a", 1);
  set(third, "righttrigger", 32767);
  set(third, "lefty", -32768);
  EXPECT_EQ(keys(), (Keys{DIK_SPACE, DIK_UP, DIK_PRIOR, DIK_LEFT}));
  set(second, "leftx", -20000);  // the first holds left too
  EXPECT_EQ(keys(), (Keys{DIK_SPACE, DIK_UP, DIK_PRIOR, DIK_LEFT}));
  set(first, "dpleft", 0);
  EXPECT_EQ(keys(), (Keys{DIK_SPACE, DIK_UP, DIK_PRIOR, DIK_LEFT}));
  set(second, "leftx", 0);
  EXPECT_EQ(keys(), (Keys{DIK_SPACE, DIK_UP, DIK_PRIOR}));
  set(second, "a", 0);
  set(third, "righttrigger", 0);
  set(third, "lefty", 0);
  EXPECT_EQ(keys(), Keys{});
}

// One plugged in while the game runs counts from the next read; one pulled out while it
// holds keys lets go of every one of them, and the others hold theirs on.
TEST_F(GamepadTest, PluggedInAndPulledOutWhileHolding) {
  EXPECT_EQ(keys(), Keys{});
  const int first = attach();
  set(first, "dpup", 1);
  set(first, "a", 1);
  set(first, "lefttrigger", 32767);
  EXPECT_EQ(keys(), (Keys{DIK_SPACE, DIK_UP, DIK_NEXT}));
  const int second = attach();
  set(second, "dpright", 1);
  EXPECT_EQ(keys(), (Keys{DIK_SPACE, DIK_UP, DIK_RIGHT, DIK_NEXT}));
  pull(first);
  EXPECT_EQ(keys(), Keys{DIK_RIGHT});
  pull(second);
  EXPECT_EQ(keys(), Keys{});
  // Plugged in again, it starts from nothing held.
  const int again = attach();
  EXPECT_EQ(keys(), Keys{});
  set(again, "start", 1);
  EXPECT_EQ(keys(), Keys{DIK_RETURN});
}

// A controller that no mapping covers is ignored, with one line on stderr that names it,
// however long it stays; the known one beside it works as ever.
TEST_F(GamepadTest, UnknownControllerIsIgnoredWithOneLine) {
  ::testing::internal::CaptureStderr();
  const int odd = attach(false);
  const int known = attach();
  for (int i = 0; i < 3; ++i) {
    set(odd, "a", 1);
    set(odd, "dpup", 1);
    set(known, "dpdown", 1);
    EXPECT_EQ(keys(), Keys{DIK_DOWN});
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("\"Quarbo Odd Stick\""), std::string::npos) << err;
  EXPECT_EQ(err.find("Quarbo Test Pad"), std::string::npos) << err;
}

// The name a device gives is shown on one line, without its control bytes, cut short at a
// character boundary.
TEST_F(GamepadTest, AnUnknownControllersNameIsShownSafely) {
  std::string name = "Bad\nPad\x1b[2J\t!";  // 13 bytes: the cut falls inside an é
  for (int i = 0; i < 100; ++i) name += "\xc3\xa9";  // é
  ::testing::internal::CaptureStderr();
  attach(false, name.c_str());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.back(), '\n');
  for (char c : err.substr(0, err.size() - 1))
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) << int(c);
  EXPECT_NE(err.find("\"Bad?Pad?[2J?!\xc3\xa9"), std::string::npos) << err;
  // Only whole characters: the quoted name ends after the second byte of an é.
  const size_t end = err.find("\" (");
  ASSERT_NE(end, std::string::npos) << err;
  EXPECT_EQ(err.substr(end - 2, 2), "\xc3\xa9") << err;
  EXPECT_LE(end - err.find('"') - 1, 48u) << err;
}

// A rumble reaches every controller that can rumble, through the keyboard device's source;
// one pulled out is left alone.
TEST_F(GamepadTest, RumbleReachesEveryController) {
  const int first = attach(), second = attach();
  platform::RumbleControllers(300);
  EXPECT_EQ(platform::VirtualPadRumblesForTest(first), 1);
  EXPECT_EQ(platform::VirtualPadRumblesForTest(second), 1);
  pull(second);
  keys();
  const int third = attach();
  platform::RumbleControllers(300);
  EXPECT_EQ(platform::VirtualPadRumblesForTest(third), 1);
}

}  // namespace

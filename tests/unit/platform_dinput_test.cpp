// The real keyboard device of platform/dinput: the scancode mapping, the state snapshot,
// and foreground access that is lost in the background and taken back in the foreground.
#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "core/shell.h"
#include "core/world.h"
#include "input/keyboard.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/key_source.h"
#include "platform/dinput/keymap.h"
#include "platform/win/testing.h"
#include "platform/win/window.h"
#include "tests/fakes/fake_ddraw.h"

namespace {

// Checks the keyboard from the key table up to the game's controls, mostly without a real window
// or SDL input. A test key source supplies held keys and a foreground flag, the DirectInput device
// reads them, and the last tests put the game's keyboard functions on top of that device or of the
// real source. The usual order is to set the data format, set the cooperative level, acquire and
// then read; the tests also try steps left out and the foreground lost in between. The key source
// and the creation override are global, so a test that sets one has to put it back. The window and
// instance handles are made-up values that stand for no real object.
HWND TestWindow() { return reinterpret_cast<HWND>(uintptr_t(0x7001)); }
// The value merely has to be other than null, since a null instance is refused by
// DirectInputCreateA.
HINSTANCE TestInstance() { return reinterpret_cast<HINSTANCE>(uintptr_t(0x400000)); }

// Held keys and foreground as the test sets them.
class TestKeySource : public platform::KeySource {
 public:
  // Indexed by DIK code, with 0x80 for a held key and 0 for a free one.
  BYTE keys[256] = {};
  bool foreground = true;
  // The window from the latest foreground question, so a test can check that the device asks about
  // the one it was given.
  HWND askedAbout = nullptr;
  // The size comes from the member because the parameter is really a pointer, and its sizeof would
  // be 8 or 4 instead of 256.
  void ReadKeys(BYTE out[256]) override { std::memcpy(out, keys, sizeof keys); }
  bool HasForeground(HWND hwnd) override {
    askedAbout = hwnd;
    return foreground;
  }
};

TEST(KeyMapTest, EveryKeyThatFliesTheShipHasItsCode) {
  // The arrows and the number pad keys must stay apart although their codes are related: number
  // pad 2 is 0x50 and Down is 0x50 + 0x80 = 0xD0.
  const std::pair<int, BYTE> cases[] = {
      {SDL_SCANCODE_SPACE, 0x39},  {SDL_SCANCODE_KP_2, 0x50},     {SDL_SCANCODE_DOWN, 0xD0},
      {SDL_SCANCODE_KP_4, 0x4B},   {SDL_SCANCODE_LEFT, 0xCB},     {SDL_SCANCODE_KP_6, 0x4D},
      {SDL_SCANCODE_RIGHT, 0xCD},  {SDL_SCANCODE_KP_8, 0x48},     {SDL_SCANCODE_UP, 0xC8},
      {SDL_SCANCODE_PAGEUP, 0xC9}, {SDL_SCANCODE_PAGEDOWN, 0xD1},
  };
  for (const auto& [scancode, dik] : cases)
    EXPECT_EQ(platform::DikFromScancode(scancode), dik)
        << SDL_GetScancodeName(SDL_Scancode(scancode));
}

TEST(KeyMapTest, TheRestOfTheKeyboardLandsOnItsScanCodes) {
  // The right-hand and number pad twins follow the same rule of adding 0x80: left Ctrl is 0x1D and
  // right Ctrl 0x9D, Return is 0x1C and the number pad Enter 0x9C.
  const std::pair<int, BYTE> cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01},
      {SDL_SCANCODE_1, 0x02},
      {SDL_SCANCODE_0, 0x0B},
      {SDL_SCANCODE_BACKSPACE, 0x0E},
      {SDL_SCANCODE_Q, 0x10},
      {SDL_SCANCODE_RETURN, 0x1C},
      {SDL_SCANCODE_LCTRL, 0x1D},
      {SDL_SCANCODE_A, 0x1E},
      {SDL_SCANCODE_Z, 0x2C},
      {SDL_SCANCODE_LALT, 0x38},
      {SDL_SCANCODE_F1, 0x3B},
      {SDL_SCANCODE_F10, 0x44},
      {SDL_SCANCODE_F11, 0x57},
      {SDL_SCANCODE_F12, 0x58},
      {SDL_SCANCODE_KP_7, 0x47},
      {SDL_SCANCODE_KP_9, 0x49},
      {SDL_SCANCODE_KP_MINUS, 0x4A},
      {SDL_SCANCODE_KP_5, 0x4C},
      {SDL_SCANCODE_KP_PLUS, 0x4E},
      {SDL_SCANCODE_KP_1, 0x4F},
      {SDL_SCANCODE_KP_3, 0x51},
      {SDL_SCANCODE_KP_0, 0x52},
      {SDL_SCANCODE_KP_PERIOD, 0x53},
      {SDL_SCANCODE_KP_ENTER, 0x9C},
      {SDL_SCANCODE_KP_DIVIDE, 0xB5},
      {SDL_SCANCODE_KP_MULTIPLY, 0x37},
      {SDL_SCANCODE_RCTRL, 0x9D},
      {SDL_SCANCODE_RALT, 0xB8},
      {SDL_SCANCODE_HOME, 0xC7},
      {SDL_SCANCODE_END, 0xCF},
      {SDL_SCANCODE_INSERT, 0xD2},
      {SDL_SCANCODE_DELETE, 0xD3},
      {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
      {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
  };
  for (const auto& [scancode, dik] : cases)
    EXPECT_EQ(platform::DikFromScancode(scancode), dik)
        << SDL_GetScancodeName(SDL_Scancode(scancode));
  // Every letter, digit and function key is mapped.
  for (int sc = SDL_SCANCODE_A; sc <= SDL_SCANCODE_F12; ++sc)
    EXPECT_NE(platform::DikFromScancode(sc), 0) << SDL_GetScancodeName(SDL_Scancode(sc));
  // 0 means that a scancode has no key code. Values outside the table, such as -1 and the count
  // itself, must give 0 as well and not read past an end.
  EXPECT_EQ(platform::DikFromScancode(SDL_SCANCODE_UNKNOWN), 0);
  EXPECT_EQ(platform::DikFromScancode(-1), 0);
  EXPECT_EQ(platform::DikFromScancode(SDL_NUM_SCANCODES), 0);
}

// Walks the raw table instead of the lookup, because a lookup would hide a scancode listed twice.
TEST(KeyMapTest, EachScancodeOnceAndTwoKeysShareACodeOnlyWhereTheyAreOneKey) {
  size_t count = 0;
  const platform::ScancodeDik* map = platform::KeyMapEntries(&count);
  ASSERT_GT(count, 100u);
  std::set<int> scancodes;
  std::map<BYTE, int> users;
  for (size_t i = 0; i < count; ++i) {
    // insert reports false in second when the scancode was already there, which would mean a
    // duplicate entry.
    EXPECT_TRUE(scancodes.insert(map[i].scancode).second) << map[i].scancode;
    EXPECT_NE(map[i].dik, 0);
    ++users[map[i].dik];
  }
  // The codes that more than one scancode may lead to. Elsewhere a shared code would make two
  // different keys look the same to the game.
  const std::set<BYTE> shared = {DIK_BACKSLASH, DIK_SYSRQ, DIK_MUTE};
  for (const auto& [dik, n] : users)
    EXPECT_TRUE(n == 1 || shared.count(dik)) << "code 0x" << std::hex << int(dik);
}

class DeviceTest : public ::testing::Test {
 protected:
  // Puts the test source in place and creates the device, but leaves it without a format,
  // cooperative level or acquisition, so that tests can check those steps one at a time.
  void SetUp() override {
    platform::SetKeySourceForTest(&source);
    ASSERT_EQ(DirectInputCreateA(TestInstance(), 0x0300, &input, nullptr), DI_OK);
    ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &device, nullptr), DI_OK);
  }
  // TearDown also runs when an assertion in SetUp failed, so either pointer may still be null
  // here.
  void TearDown() override {
    if (device) device->Release();
    if (input) input->Release();
    // The source is a member of the fixture, so the device code must let go of it before the
    // fixture is destroyed.
    platform::SetKeySourceForTest(nullptr);
  }
  // Sets up the keyboard as the game does and takes it.
  void setUpAsTheGame() {
    // The format comes before Acquire, which is refused without one.
    ASSERT_EQ(device->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    // DISCL_FOREGROUND is what makes the device lose its input when the window is no longer in
    // front.
    ASSERT_EQ(device->SetCooperativeLevel(TestWindow(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
              DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);
  }

  TestKeySource source;
  IDirectInput* input = nullptr;
  IDirectInputDevice* device = nullptr;
};

TEST(DirectInputCreateTest, OnlyVersion0300WithoutAggregation) {
  // Starts as a pointer that is not null, so the null check after the first refusal shows that the
  // output was cleared.
  IDirectInput* input = reinterpret_cast<IDirectInput*>(uintptr_t(1));
  EXPECT_EQ(DirectInputCreateA(TestInstance(), 0x0500, &input, nullptr),
            DIERR_OLDDIRECTINPUTVERSION);
  EXPECT_EQ(input, nullptr);
  // Newer versions than 0x0300 and older ones are both refused, each with its own code.
  EXPECT_EQ(DirectInputCreateA(TestInstance(), 0x0200, &input, nullptr),
            DIERR_BETADIRECTINPUTVERSION);
  // A made-up outer object is enough, because aggregation is refused without calling it.
  IUnknown* outer = reinterpret_cast<IUnknown*>(uintptr_t(8));
  EXPECT_EQ(DirectInputCreateA(TestInstance(), 0x0300, &input, outer), DIERR_NOAGGREGATION);
  EXPECT_EQ(DirectInputCreateA(nullptr, 0x0300, &input, nullptr), DIERR_INVALIDPARAM);
  EXPECT_EQ(DirectInputCreateA(TestInstance(), 0x0300, nullptr, nullptr), DIERR_INVALIDPARAM);
  EXPECT_EQ(input, nullptr);
  ASSERT_EQ(DirectInputCreateA(TestInstance(), 0x0300, &input, nullptr), DI_OK);
  ASSERT_NE(input, nullptr);

  IDirectInputDevice* device = reinterpret_cast<IDirectInputDevice*>(uintptr_t(1));
  // An identifier other than the keyboard's. The keyboard is the device this layer is expected to
  // have registered.
  const GUID mouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
  EXPECT_EQ(input->CreateDevice(mouse, &device, nullptr), DIERR_DEVICENOTREG);
  EXPECT_EQ(device, nullptr);
  // A count of 0 shows that the refused CreateDevice left no reference behind on the input object.
  EXPECT_EQ(input->Release(), 0u);
}

TEST(DirectInputCreateTest, TestsCanPutTheirOwnCreationInPlace) {
  // Static because the lambda must convert to a function pointer and so cannot capture a local
  // variable.
  static int called = 0;
  platform::SetDirectInputCreateForTest([](HINSTANCE, DWORD, IDirectInput** out, IUnknown*) {
    ++called;
    *out = nullptr;
    return DIERR_GENERIC;
  });
  IDirectInput* input = nullptr;
  EXPECT_EQ(DirectInputCreateA(TestInstance(), 0x0300, &input, nullptr), DIERR_GENERIC);
  EXPECT_EQ(called, 1);
  // Null brings the real creation back, which the next lines confirm. Without it, later tests
  // would get DIERR_GENERIC.
  platform::SetDirectInputCreateForTest(nullptr);
  ASSERT_EQ(DirectInputCreateA(TestInstance(), 0x0300, &input, nullptr), DI_OK);
  input->Release();
}

TEST_F(DeviceTest, TheHeldKeysAreReadAsTheirDikBytes) {
  setUpAsTheGame();
  source.keys[DIK_UP] = 0x80;
  source.keys[DIK_NUMPAD2] = 0x80;
  BYTE state[256];
  // The buffer starts as 0x55 so that a byte the device did not write would differ from both
  // expected values.
  std::memset(state, 0x55, sizeof state);
  ASSERT_EQ(device->GetDeviceState(sizeof state, state), DI_OK);
  for (int k = 0; k < 256; ++k)
    EXPECT_EQ(state[k], (k == DIK_UP || k == DIK_NUMPAD2) ? 0x80 : 0) << k;
  // The foreground question must use the window given to SetCooperativeLevel.
  EXPECT_EQ(source.askedAbout, TestWindow());
}

TEST_F(DeviceTest, OnlyTheKeyboardFormat) {
  EXPECT_EQ(device->SetDataFormat(nullptr), DIERR_INVALIDPARAM);
  // A copy of the right format with one field changed at a time, so that each refusal has a single
  // cause.
  DIDATAFORMAT format = c_dfDIKeyboard;
  format.dwSize = 24;
  EXPECT_EQ(device->SetDataFormat(&format), DIERR_INVALIDPARAM);
  format = c_dfDIKeyboard;
  format.dwDataSize = 16;
  EXPECT_EQ(device->SetDataFormat(&format), DIERR_INVALIDPARAM);
  // Without a format the device cannot be taken.
  EXPECT_EQ(device->Acquire(), DIERR_INVALIDPARAM);
  format = c_dfDIKeyboard;
  EXPECT_EQ(device->SetDataFormat(&format), DI_OK);
  EXPECT_EQ(device->Acquire(), DI_OK);
  // The format is fixed while the device is acquired, even for a format that is otherwise
  // accepted.
  EXPECT_EQ(device->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
}

TEST_F(DeviceTest, CooperativeLevels) {
  struct Case {
    HWND hwnd;
    DWORD flags;
    HRESULT result;
  };
  // A valid request has exactly one of exclusive and nonexclusive, exactly one of foreground and
  // background, no unknown bits and a window. Exclusive access in the foreground is well formed
  // but not offered, hence DIERR_UNSUPPORTED and not DIERR_INVALIDPARAM.
  const Case cases[] = {
      {TestWindow(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, DI_OK},
      {TestWindow(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, DI_OK},
      {TestWindow(), 0, DIERR_INVALIDPARAM},
      {TestWindow(), DISCL_NONEXCLUSIVE, DIERR_INVALIDPARAM},
      {TestWindow(), DISCL_FOREGROUND | DISCL_BACKGROUND | DISCL_NONEXCLUSIVE, DIERR_INVALIDPARAM},
      {TestWindow(), DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, DIERR_INVALIDPARAM},
      {TestWindow(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | 0x10, DIERR_INVALIDPARAM},
      {TestWindow(), DISCL_EXCLUSIVE | DISCL_FOREGROUND, DIERR_UNSUPPORTED},
      {nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, DIERR_INVALIDPARAM},
  };
  for (const Case& c : cases)
    EXPECT_EQ(device->SetCooperativeLevel(c.hwnd, c.flags), c.result) << c.flags;
}

TEST_F(DeviceTest, ReadingNeedsTheDeviceTakenAndTheWholeState) {
  ASSERT_EQ(device->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  BYTE state[256];
  EXPECT_EQ(device->GetDeviceState(sizeof state, state), DIERR_NOTACQUIRED);
  EXPECT_EQ(device->Acquire(), DI_OK);
  // Acquiring twice is harmless and not counted: a single Unacquire below releases the device.
  EXPECT_EQ(device->Acquire(), DI_NOEFFECT);
  source.keys[DIK_SPACE] = 0x80;
  std::memset(state, 0x11, sizeof state);
  // The size must be exactly 256. A buffer that is larger than needed is refused just like one
  // that is too small.
  EXPECT_EQ(device->GetDeviceState(255, state), DIERR_INVALIDPARAM);
  EXPECT_EQ(device->GetDeviceState(512, state), DIERR_INVALIDPARAM);
  EXPECT_EQ(device->GetDeviceState(sizeof state, nullptr), DIERR_INVALIDPARAM);
  EXPECT_EQ(state[DIK_SPACE], 0x11);  // a refused read writes nothing
  EXPECT_EQ(device->Unacquire(), DI_OK);
  EXPECT_EQ(device->Unacquire(), DI_NOEFFECT);
  EXPECT_EQ(device->GetDeviceState(sizeof state, state), DIERR_NOTACQUIRED);
  // The key was held throughout, so 0x11 shows that the read after Unacquire did not touch the
  // buffer.
  EXPECT_EQ(state[DIK_SPACE], 0x11);
}

TEST_F(DeviceTest, LosingTheForegroundLosesTheInputOnce) {
  setUpAsTheGame();
  BYTE state[256];
  ASSERT_EQ(device->GetDeviceState(sizeof state, state), DI_OK);

  source.foreground = false;
  source.keys[DIK_LEFT] = 0x80;
  std::memset(state, 0x11, sizeof state);
  // The read that discovers the loss reports DIERR_INPUTLOST and gives up the device. Reads after
  // it report DIERR_NOTACQUIRED until Acquire succeeds.
  EXPECT_EQ(device->GetDeviceState(sizeof state, state), DIERR_INPUTLOST);
  EXPECT_EQ(state[DIK_LEFT], 0x11);
  EXPECT_EQ(device->GetDeviceState(sizeof state, state), DIERR_NOTACQUIRED);

  // In the background the keyboard cannot be taken; back in the foreground it can.
  EXPECT_TRUE(FAILED(device->Acquire()));
  EXPECT_EQ(device->GetDeviceState(sizeof state, state), DIERR_NOTACQUIRED);
  source.foreground = true;
  EXPECT_EQ(device->Acquire(), DI_OK);
  ASSERT_EQ(device->GetDeviceState(sizeof state, state), DI_OK);
  // Left was pressed while the window was in the background. The state is a snapshot of what is
  // held now, so it shows up on the first read after taking the device back.
  EXPECT_EQ(state[DIK_LEFT], 0x80);
}

TEST_F(DeviceTest, AcquiringWhileBecomingInactiveFailsAndTheNextActivationTakesItBack) {
  setUpAsTheGame();
  source.foreground = false;
  // The device is still acquired here, yet Acquire checks the foreground first and does not answer
  // DI_NOEFFECT.
  EXPECT_EQ(device->Acquire(), DIERR_OTHERAPPHASPRIO);
  source.foreground = true;
  // DI_OK and not DI_NOEFFECT: the failed attempt has also given up the earlier acquisition.
  EXPECT_EQ(device->Acquire(), DI_OK);
  BYTE state[256];
  EXPECT_EQ(device->GetDeviceState(sizeof state, state), DI_OK);
}

TEST_F(DeviceTest, BackgroundAccessIsNotLost) {
  ASSERT_EQ(device->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  ASSERT_EQ(device->SetCooperativeLevel(TestWindow(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND),
            DI_OK);
  source.foreground = false;
  // With DISCL_BACKGROUND neither acquiring nor reading depends on the foreground flag.
  ASSERT_EQ(device->Acquire(), DI_OK);
  BYTE state[256];
  EXPECT_EQ(device->GetDeviceState(sizeof state, state), DI_OK);
}

TEST_F(DeviceTest, ReferenceCounting) {
  // Creation leaves a count of 1, so AddRef gives 2. The fixture's own reference must remain at
  // the end for TearDown to release.
  EXPECT_EQ(device->AddRef(), 2u);
  EXPECT_EQ(device->Release(), 1u);
  void* same = nullptr;
  EXPECT_EQ(device->QueryInterface(IID_IDirectInputDeviceA, &same), S_OK);
  EXPECT_EQ(same, device);
  // A successful QueryInterface took a reference, which this gives back: 2 down to 1.
  EXPECT_EQ(device->Release(), 1u);
  EXPECT_EQ(device->QueryInterface(IID_IDirectInputA, &same), E_NOINTERFACE);
  // same still pointed to the device, so null here shows that a failed query clears the output.
  EXPECT_EQ(same, nullptr);
}

// The game's keyboard over the real device: keys become controls, a lost foreground keeps
// them, and the activation that follows takes the keyboard back.
TEST(KeyboardOverRealDeviceTest, FollowsTheForeground) {
  TestKeySource source;
  platform::SetKeySourceForTest(&source);
  // The game's keyboard code takes its instance and window from these globals, so they are set
  // before OpenKeyboard.
  ModuleInstance = TestInstance();
  GameWindow = TestWindow();
  CurrentControls = 0;

  ASSERT_EQ(OpenKeyboard(), 1);
  EXPECT_EQ(KeyboardAcquired, 1);
  source.keys[DIK_UP] = 0x80;
  source.keys[DIK_NUMPAD8] = 0x80;
  source.keys[DIK_SPACE] = 0x80;
  ReadKeyboard();
  // The Up arrow and number pad 8 are both held and lead to the same control, which appears once
  // in the result.
  EXPECT_EQ(CurrentControls, uint32_t(CF_UP | CF_FIRE));

  // The window goes to the background: its activation change fails to acquire, the
  // input is lost, and the controls stay as last read.
  source.foreground = false;
  // Fire is let go in the background. The controls below still contain CF_FIRE because no new
  // state could be read.
  source.keys[DIK_SPACE] = 0;
  ReacquireKeyboard();
  ReadKeyboard();
  EXPECT_EQ(CurrentControls, uint32_t(CF_UP | CF_FIRE));
  EXPECT_EQ(KeyboardAcquired, 0);
  // A second read starts without the device and must leave the controls alone just like the one
  // that noticed the loss.
  ReadKeyboard();
  EXPECT_EQ(CurrentControls, uint32_t(CF_UP | CF_FIRE));

  source.foreground = true;
  ReacquireKeyboard();
  ReadKeyboard();
  // The first successful read replaces the old controls, so the release of fire in the background
  // takes effect now.
  EXPECT_EQ(CurrentControls, uint32_t(CF_UP));

  source.keys[DIK_NEXT] = 0x80;
  ReadKeyboard();
  EXPECT_EQ(CurrentControls, uint32_t(CF_UP | CF_SLOWER));

  // The keyboard is closed while its source is still in place, and the globals are cleared
  // afterwards so that later tests do not inherit the made-up handles.
  CloseKeyboard();
  platform::SetKeySourceForTest(nullptr);
  GameWindow = nullptr;
  ModuleInstance = nullptr;
}

// The real source over the window layer (in memory, without SDL): foreground access
// follows the system focus of the game window.
TEST(SdlKeySourceTest, ForegroundFollowsTheWindowLayer) {
  ASSERT_NE(fake::MakeGameWindow(), nullptr);
  platform::testing::SystemFocus(GameWindow, true);
  EXPECT_TRUE(platform::SdlKeySource()->HasForeground(GameWindow));

  ASSERT_EQ(OpenKeyboard(), 1);
  EXPECT_EQ(KeyboardAcquired, 1);
  // Starting from a control that is set shows that the read really replaced it with nothing held.
  CurrentControls = CF_LEFT;
  ReadKeyboard();
  EXPECT_EQ(CurrentControls, 0u);  // nothing held

  platform::testing::SystemFocus(GameWindow, false);
  EXPECT_FALSE(platform::SdlKeySource()->HasForeground(GameWindow));
  // The same starting value now proves the opposite: it has to survive, because the read gets no
  // state.
  CurrentControls = CF_LEFT;
  ReadKeyboard();  // input lost; acquiring in the background fails
  EXPECT_EQ(KeyboardAcquired, 0);
  EXPECT_EQ(CurrentControls, uint32_t(CF_LEFT));

  platform::testing::SystemFocus(GameWindow, true);
  EXPECT_EQ(ReacquireKeyboard(), 1);
  ReadKeyboard();
  EXPECT_EQ(CurrentControls, 0u);

  // The device is closed before the window it was tied to goes away with ResetWindows.
  CloseKeyboard();
  platform::testing::ResetWindows();
  GameWindow = nullptr;
}

TEST(SdlKeySourceTest, NothingHeldReadsAllZero) {
  BYTE keys[256];
  // The buffer starts with all keys held, so zeros can come from nothing but ReadKeys writing all
  // 256 bytes.
  std::memset(keys, 0x80, sizeof keys);
  platform::SdlKeySource()->ReadKeys(keys);
  for (int k = 0; k < 256; ++k) EXPECT_EQ(keys[k], 0) << k;
}

}  // namespace

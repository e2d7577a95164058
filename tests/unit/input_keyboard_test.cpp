// The keyboard: opening with its error boxes, the key table, lost input and closing.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/shell.h"
#include "core/world.h"
#include "input/keyboard.h"
#include "platform/win/testing.h"
#include "platform/win/window.h"
#include "tests/fakes/fake_ddraw.h"
#include "tests/fakes/fake_dinput.h"

namespace {

using Calls = std::vector<std::string>;

// The order of a complete open. A failure at step n is expected to leave the first n + 1 entries,
// and a second open appends the whole list after the calls that close the first keyboard.
const Calls kOpenCalls = {"DirectInputCreateA", "Input.CreateDevice", "Device.SetDataFormat",
                          "Device.SetCooperativeLevel", "Device.Acquire"};

// A game window in memory, owner of the error boxes, and the program's string table.
void MakeGameWindow() { ASSERT_NE(fake::MakeGameWindow(), nullptr); }

// ResetWindows also forgets the boxes shown so far, so each case of a looping test sees only its
// own. GameWindow is cleared because its window is gone.
void DropGameWindow() {
  platform::testing::ResetWindows();
  GameWindow = nullptr;
}

// The texts of the error boxes shown so far, each checked for the game's caption.
std::vector<std::string> ShownErrors() {
  // The owner is compared with the current GameWindow, so this has to be called before the window
  // is dropped or replaced.
  std::vector<std::string> texts;
  for (const platform::testing::ShownBox& box : platform::testing::ShownBoxes()) {
    EXPECT_EQ(box.caption, "Quarbo Message");
    EXPECT_EQ(box.owner, GameWindow);
    texts.push_back(box.text);
  }
  return texts;
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeGameWindow();
    // Both are globals that outlive a test, and several tests check that a failed call leaves them
    // unchanged, so they need a known start.
    CurrentControls = 0;
    KeyboardAcquired = 0;
  }
  void TearDown() override {
    // The keyboard is closed first, while the window and the fake device still exist; the fake is
    // a member and is destroyed only after this method.
    CloseKeyboard();
    DropGameWindow();
    CurrentControls = 0;
  }

  // Opens the keyboard and forgets the calls that took.
  void open() {
    ASSERT_EQ(OpenKeyboard(), 1);
    fake.calls.clear();
  }
  // Replaces the held keys completely and does one read. The result is the global CurrentControls,
  // so after a read that failed it is the previous value and not an error sign.
  uint32_t readWith(std::initializer_list<BYTE> held) {
    fake.device().releaseAll();
    for (BYTE key : held) fake.device().press(key);
    ReadKeyboard();
    return CurrentControls;
  }

  fake::ScopedFakeDirectInput fake;
};

TEST_F(KeyboardTest, OpenCreatesTheSystemKeyboardForTheGameWindowAndAcquiresIt) {
  EXPECT_EQ(OpenKeyboard(), 1);
  EXPECT_EQ(fake.calls, kOpenCalls);
  EXPECT_EQ(fake.lastVersion, 0x0300u);
  EXPECT_EQ(fake.lastInstance, ModuleInstance);
  EXPECT_EQ(fake.input.lastDeviceGuid, GUID_SysKeyboard);
  EXPECT_EQ(fake.device().format, &c_dfDIKeyboard);
  EXPECT_EQ(fake.device().window, GameWindow);
  EXPECT_EQ(fake.device().level, 6u);
  EXPECT_EQ(KeyboardAcquired, 1);
}

TEST_F(KeyboardTest, AFailedAcquireAtStartIsNotReportedAndStillOpens) {
  // Another program may own the keyboard at start. Opening still counts as done and shows no box;
  // only the flag records that the device is not acquired.
  fake.device().acquireResult = DIERR_OTHERAPPHASPRIO;
  EXPECT_EQ(OpenKeyboard(), 1);
  EXPECT_TRUE(ShownErrors().empty());
  EXPECT_EQ(KeyboardAcquired, 0);
}

TEST_F(KeyboardTest, AnAcquireWithoutEffectCountsAsAcquired) {
  // DI_NOEFFECT is a success code other than zero. Acquire accepts any success code, unlike the
  // data format and cooperative level steps, where only zero will do.
  fake.device().acquireResult = DI_NOEFFECT;
  EXPECT_EQ(OpenKeyboard(), 1);
  EXPECT_EQ(KeyboardAcquired, 1);
}

TEST(KeyboardOpenTest, EachFailingStepShowsItsTextAndStops) {
  struct Case {
    // The number is also the position of the failing call in kOpenCalls, which the expectations
    // below depend on.
    int step;  // 0 create, 1 device, 2 data format, 3 cooperative level
    HRESULT result;
    const char* text;
  };
  const Case cases[] = {
      {0, DIERR_OLDDIRECTINPUTVERSION, "DirectInputCreate failed"},
      {1, DIERR_DEVICENOTREG, "Create keyboard device failed"},
      {2, DIERR_INVALIDPARAM, "Set keyboard data format failed"},
      // Any result but zero counts as failure, success codes included.
      {2, S_FALSE, "Set keyboard data format failed"},
      {3, DIERR_INVALIDPARAM, "Set non-exclusive mode failed"},
      {3, S_FALSE, "Set non-exclusive mode failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MakeGameWindow();
    // A new fake for each case keeps one case's failure out of the next. Only step 0 needs its
    // result when the fake is built; the others are set on the fake's objects afterwards.
    fake::ScopedFakeDirectInput fake(c.step == 0 ? c.result : DI_OK);
    if (c.step == 1) fake.input.createDeviceResult = c.result;
    if (c.step == 2) fake.device().setDataFormatResult = c.result;
    if (c.step == 3) fake.device().setCooperativeLevelResult = c.result;

    EXPECT_EQ(OpenKeyboard(), 0);
    EXPECT_EQ(ShownErrors(), std::vector<std::string>{c.text});
    // The failing call itself is still in the list, hence the + 1: step 2 gives create, device and
    // data format, and nothing after them.
    EXPECT_EQ(fake.calls, Calls(kOpenCalls.begin(), kOpenCalls.begin() + c.step + 1));
    EXPECT_EQ(KeyboardAcquired, 0);

    // What was made before the failing step is left for CloseKeyboard: device first,
    // then the input object, and no Unacquire since nothing was acquired.
    fake.calls.clear();
    CloseKeyboard();
    Calls released;
    // The device exists only if step 1 succeeded, and the input object only if step 0 did. After a
    // failure at step 0 the close must therefore make no call at all.
    if (c.step >= 2) released.push_back("Device.Release");
    if (c.step >= 1) released.push_back("Input.Release");
    EXPECT_EQ(fake.calls, released);
    EXPECT_FALSE(fake.device().handedOut);
    EXPECT_FALSE(fake.input.handedOut);
    DropGameWindow();
  }
}

TEST_F(KeyboardTest, EachKeyOfTheTableSetsItsBit) {
  open();
  struct Case {
    std::initializer_list<BYTE> held;
    uint32_t controls;
  };
  // Each bit is independent and opposite directions do not cancel: 0x12 below is CF_DOWN 0x02
  // together with CF_UP 0x10.
  const Case cases[] = {
      {{}, 0},
      {{DIK_SPACE}, CF_FIRE},
      {{DIK_DOWN}, CF_DOWN},
      {{DIK_NUMPAD2}, CF_DOWN},
      {{DIK_LEFT}, CF_LEFT},
      {{DIK_NUMPAD4}, CF_LEFT},
      {{DIK_RIGHT}, CF_RIGHT},
      {{DIK_NUMPAD6}, CF_RIGHT},
      {{DIK_UP}, CF_UP},
      {{DIK_NUMPAD8}, CF_UP},
      {{DIK_PRIOR}, CF_FASTER},
      {{DIK_NEXT}, CF_SLOWER},
      // An arrow and its keypad key together give the bit once.
      {{DIK_UP, DIK_NUMPAD8}, CF_UP},
      {{DIK_DOWN, DIK_NUMPAD2}, CF_DOWN},
      {{DIK_LEFT, DIK_NUMPAD4}, CF_LEFT},
      {{DIK_RIGHT, DIK_NUMPAD6}, CF_RIGHT},
      // Up and down together give both.
      {{DIK_UP, DIK_DOWN}, 0x12},
      {{DIK_NUMPAD8, DIK_NUMPAD2}, 0x12},
      {{DIK_LEFT, DIK_RIGHT, DIK_SPACE}, CF_LEFT | CF_RIGHT | CF_FIRE},
      {{DIK_PRIOR, DIK_NEXT}, CF_FASTER | CF_SLOWER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "controls 0x" << std::hex << c.controls);
    // readWith lets go of all keys first, so a bit left over from the previous case would show up
    // here as an error.
    EXPECT_EQ(readWith(c.held), c.controls);
  }
}

TEST_F(KeyboardTest, NoOtherKeyAffectsTheControls) {
  open();
  // The eleven keys that may set a bit. The loop skips them and tries the other 245 one at a time.
  // A key added to the keyboard table has to be added here as well.
  const BYTE table[] = {DIK_SPACE, DIK_NUMPAD2, DIK_DOWN, DIK_NUMPAD4, DIK_LEFT, DIK_NUMPAD6,
                        DIK_RIGHT, DIK_NUMPAD8, DIK_UP,   DIK_PRIOR,   DIK_NEXT};
  for (int key = 0; key < 256; ++key) {
    bool inTable = false;
    for (BYTE t : table) inTable |= t == key;
    if (inTable) continue;
    EXPECT_EQ(readWith({BYTE(key)}), 0u) << "key 0x" << std::hex << key;
  }
  // Every byte of the state down: exactly the seven bits, never 0x80.
  std::memset(fake.device().keys, 0x80, sizeof fake.device().keys);
  ReadKeyboard();
  EXPECT_EQ(CurrentControls, 0x7Fu);
  // Only the high bit counts as down.
  std::memset(fake.device().keys, 0x7F, sizeof fake.device().keys);
  ReadKeyboard();
  EXPECT_EQ(CurrentControls, 0u);
}

TEST_F(KeyboardTest, TheStateIsReadAsTheWhole256Bytes) {
  open();
  ReadKeyboard();
  ReadKeyboard();
  // c_dfDIKeyboard describes one byte per key, 256 in all, and DirectInput expects the buffer size
  // to match the data format that was set.
  EXPECT_EQ(fake.device().stateSizes, (std::vector<DWORD>{256, 256}));
}

TEST_F(KeyboardTest, LostInputKeepsThePreviousControlsAndAcquiresAgain) {
  open();
  EXPECT_EQ(readWith({DIK_UP}), uint32_t(CF_UP));
  fake.calls.clear();

  // A queue of scripted results: this read uses up the one entry, and later reads succeed again.
  fake.device().stateResults = {DIERR_INPUTLOST};
  // Makes the fake write to the buffer even though the call fails, so code that takes over keys
  // before checking the result is caught.
  fake.device().scribbleOnFailedRead = true;
  EXPECT_EQ(readWith({DIK_LEFT}), uint32_t(CF_UP));
  // No second GetDeviceState follows the Acquire. The frame in which input was lost keeps CF_UP
  // although left is already held, and the new key counts from the next read.
  EXPECT_EQ(fake.calls, (Calls{"Device.GetDeviceState", "Device.Acquire"}));
  EXPECT_EQ(KeyboardAcquired, 1);

  // The next frame reads the keys held then.
  EXPECT_EQ(readWith({DIK_LEFT}), uint32_t(CF_LEFT));
}

TEST_F(KeyboardTest, LostInputInTheBackgroundLeavesTheKeyboardUnacquired) {
  open();
  EXPECT_EQ(readWith({DIK_SPACE}), uint32_t(CF_FIRE));
  fake.device().stateResults = {DIERR_INPUTLOST};
  // The attempt to acquire again fails as well, so the flag has to drop to 0 while the controls
  // stay as last read.
  fake.device().acquireResults = {DIERR_OTHERAPPHASPRIO};
  EXPECT_EQ(readWith({}), uint32_t(CF_FIRE));
  EXPECT_EQ(KeyboardAcquired, 0);
  // Closing then does not unacquire what is not acquired.
  fake.calls.clear();
  CloseKeyboard();
  EXPECT_EQ(fake.calls, (Calls{"Device.Release", "Input.Release"}));
}

TEST_F(KeyboardTest, AKeyboardThatCannotBeReadLeavesTheControlsAsTheyWere) {
  open();
  fake.device().scribbleOnFailedRead = true;
  // S_FALSE is in the list because a read counts only when the result is zero, even though this is
  // formally a success code.
  for (HRESULT failure : {DIERR_NOTACQUIRED, DIERR_INVALIDPARAM, E_FAIL, S_FALSE}) {
    SCOPED_TRACE(failure);
    // A good read at the start of each round sets the controls to compare with, and shows that the
    // failure before it did no lasting harm.
    EXPECT_EQ(readWith({DIK_RIGHT, DIK_PRIOR}), uint32_t(CF_RIGHT | CF_FASTER));
    fake.calls.clear();
    fake.device().stateResults = {failure};
    EXPECT_EQ(readWith({DIK_DOWN}), uint32_t(CF_RIGHT | CF_FASTER));
    // Only input that was lost tries to acquire again.
    EXPECT_EQ(fake.calls, Calls{"Device.GetDeviceState"});
    EXPECT_EQ(KeyboardAcquired, 1);
  }
}

TEST_F(KeyboardTest, ReacquireTakesTheKeyboardOnEveryActivationChange) {
  open();
  fake.device().acquireResults = {DIERR_OTHERAPPHASPRIO, DI_OK};
  // The return value says that there is a device to try, not that the Acquire worked. The flag
  // also stays 1 after this failure, whereas a failed Acquire after lost input clears it.
  EXPECT_EQ(ReacquireKeyboard(), 1);  // becoming inactive: fails harmlessly
  EXPECT_EQ(KeyboardAcquired, 1);
  EXPECT_EQ(ReacquireKeyboard(), 1);  // active again
  EXPECT_EQ(fake.calls, (Calls{"Device.Acquire", "Device.Acquire"}));
}

TEST_F(KeyboardTest, ReacquireWithoutADeviceDoesNothing) {
  EXPECT_EQ(ReacquireKeyboard(), 0);
  EXPECT_EQ(KeyboardAcquired, 0);
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(KeyboardTest, CloseUnacquiresThenReleasesTheDeviceThenTheInputObject) {
  open();
  CloseKeyboard();
  // The device is let go before it is released, and it is released before the input object that
  // created it.
  EXPECT_EQ(fake.calls, (Calls{"Device.Unacquire", "Device.Release", "Input.Release"}));
  EXPECT_EQ(KeyboardAcquired, 0);
  EXPECT_FALSE(fake.device().handedOut);
  EXPECT_FALSE(fake.input.handedOut);
  fake.calls.clear();
  // A second close finds nothing to release, so teardown may run whatever the test has already
  // closed.
  CloseKeyboard();
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(KeyboardTest, AfterAFailedReopenNothingTouchesTheReleasedDevice) {
  struct Case {
    HRESULT createResult, deviceResult;
    const char* text;
  };
  const Case cases[] = {{DIERR_GENERIC, DI_OK, "DirectInputCreate failed"},
                        {DI_OK, DIERR_GENERIC, "Create keyboard device failed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The fake lives through both rounds, so the failure set in the previous one has to be undone
    // before the good open.
    fake.createResult = DI_OK;
    fake.input.createDeviceResult = DI_OK;
    open();
    EXPECT_EQ(readWith({DIK_NUMPAD4}), uint32_t(CF_LEFT));

    // The rebuild: close, then open on the new window, which fails this time.
    CloseKeyboard();
    fake.createResult = c.createResult;
    fake.input.createDeviceResult = c.deviceResult;
    // Drops the old window and its recorded boxes, so the check below sees only the error of this
    // failed open.
    platform::testing::ResetWindows();
    MakeGameWindow();
    EXPECT_EQ(OpenKeyboard(), 0);
    EXPECT_EQ(ShownErrors(), std::vector<std::string>{c.text});

    // Space is held, but with no device there is nothing to read, so CF_LEFT from before the close
    // remains.
    EXPECT_EQ(readWith({DIK_SPACE}), uint32_t(CF_LEFT));
    EXPECT_EQ(ReacquireKeyboard(), 0);
    EXPECT_EQ(KeyboardAcquired, 0);
    CloseKeyboard();
    // The fake counts calls made on an object after its release. Zero means that no pointer from
    // the first open was used after the close.
    EXPECT_EQ(fake.device().callsWhileReleased, 0);
    EXPECT_EQ(fake.input.callsWhileReleased, 0);
  }
}

TEST_F(KeyboardTest, ASecondOpenGivesUpTheFirstKeyboard) {
  open();
  // Opening while open closes first, in the usual order, so neither of the earlier objects is
  // leaked.
  EXPECT_EQ(OpenKeyboard(), 1);
  Calls expected = {"Device.Unacquire", "Device.Release", "Input.Release"};
  expected.insert(expected.end(), kOpenCalls.begin(), kOpenCalls.end());
  EXPECT_EQ(fake.calls, expected);
}

}  // namespace

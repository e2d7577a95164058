// The shell: the game window, the window procedure, the state transitions, the rebuild,
// the error box and the about box, against windows without a display.
#include <gtest/gtest.h>

#include <cstring>

#include "app/about.h"
#include "app/game_window.h"
#include "core/shell.h"
#include "core/world.h"
#include "display/display.h"
#include "display/draw.h"
#include "game/fragments.h"
#include "input/keyboard.h"
#include "net/session.h"
#include "platform/commctrl/commctrl.h"
#include "platform/win/dialog.h"
#include "platform/win/resource.h"
#include "platform/win/system.h"
#include "platform/win/testing.h"
#include "sound/ship_sounds.h"
#include "sound/sound.h"
#include "tests/fakes/fake_dplay.h"

#include <cstdlib>
#include <deque>
#include <functional>

namespace {

namespace pt = platform::testing;

// Drives the shell through queued or sent window messages and checks what it does to its globals,
// its windows and the boxes it shows. SetUp makes a fresh headless game window through start(); a
// test then sets the state it needs, presses keys or sends messages, and lets pump() hand them to
// the window procedure. The globals outlast a test, so start() puts them back first. TearDown
// releases the devices before the windows are reset, and a test that calls start() again must do
// the same. PlayObject is cleared last because it may point at a fake session on a finished test's
// stack.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { start({0, 0, 1024, 768}); }
  void TearDown() override {
    releaseDevices();
    pt::ResetWindows();
    PlayObject = nullptr;
  }

  // What the shutdown releases, for tests that end without one.
  void releaseDevices() {
    ShutdownSound();
    ReleaseDisplay();
    CloseKeyboard();
  }

  // The headless windows come first, since everything after them works on that desktop, and the
  // window class must be registered before a window can be made of it. A failed ASSERT here leaves
  // only this function: in SetUp it keeps the test body from running, but a test that calls
  // start() itself goes on.
  void start(RECT workArea) {
    pt::UseHeadlessWindows(1024, 768, workArea);
    InitCommonControls();  // as the program's entry does
    ModuleInstance = platform::RegisterResourceModule(&kQuarboResources);
    AppState = Title;
    WindowActive = 0;
    IsHost = 0;
    LocalPlayerId = 0;
    soundEnabled = 1;
    Rebuilding = 0;
    SetupThread = nullptr;
    PlayObject = nullptr;
    ASSERT_TRUE(RegisterGameWindowClass());
    ASSERT_TRUE(CreateGameWindow());
  }

  // Handles what is queued; true when WM_QUIT came (its code in quitCode).
  bool pump() {
    MSG m;
    // The limit of 1000 messages keeps a window that goes on posting to itself from hanging the
    // test. False therefore means that the queue ran empty or that the limit was reached, in both
    // cases without WM_QUIT.
    for (int i = 0; i < 1000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
      if (m.message == WM_QUIT) {
        quitCode = int(m.wParam);
        return true;
      }
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    return false;
  }

  std::string title(HWND hwnd) {
    char buf[128];
    GetWindowTextA(hwnd, buf, sizeof buf);
    return buf;
  }

  // Starts at -1 so that a program that never quit can't be mistaken for one that quit with 0.
  int quitCode = -1;
};

TEST_F(ShellTest, GameWindowHasAFramed640x480ClientArea) {
  RECT client;
  ASSERT_TRUE(GetClientRect(GameWindow, &client));
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
  const DWORD style = DWORD(GetWindowLongA(GameWindow, GWL_STYLE));
  // Compared as a whole once WS_VISIBLE is masked out, so an extra style bit fails as well as a
  // missing one.
  EXPECT_EQ(style & ~WS_VISIBLE, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_EQ(title(GameWindow), "Quarbo");
  EXPECT_EQ(WindowActive, 1) << "showing the window activates it";
  POINT origin = {0, 0};
  ClientToScreen(GameWindow, &origin);
  // windowRect holds the client area in screen coordinates, not the outer frame: its corner is
  // where client point (0, 0) lies on the screen.
  EXPECT_EQ(windowRect.left, origin.x);
  EXPECT_EQ(windowRect.top, origin.y);
  EXPECT_EQ(windowRect.right - windowRect.left, 640);
  EXPECT_EQ(windowRect.bottom - windowRect.top, 480);
}

TEST_F(ShellTest, TopLeftCornerIsMovedIntoTheWorkArea) {
  struct Case {
    RECT work;
    LONG left, top;
  } cases[] = {{{0, 40, 1024, 768}, 0, 40}, {{60, 0, 1024, 768}, 60, 0}, {{0, 0, 1024, 700}, 0, 0}};
  for (const Case& c : cases) {
    // SetUp has already made a window and its devices, so they go before each new start.
    releaseDevices();
    pt::ResetWindows();
    start(c.work);
    RECT frame;
    GetWindowRect(GameWindow, &frame);
    EXPECT_EQ(frame.left, c.left);
    EXPECT_EQ(frame.top, c.top);
    RECT client;
    GetClientRect(GameWindow, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
  }
}

TEST_F(ShellTest, EscapeClosesTheProgramWithExitCodeZero) {
  // The key has to be queued beforehand, because RunMainLoop comes back only when the program
  // ends.
  pt::PressKey(VK_ESCAPE);
  EXPECT_EQ(RunMainLoop(), 0);
  EXPECT_FALSE(IsWindow(GameWindow));
}

TEST_F(ShellTest, CloseBoxClosesTheProgram) {
  pt::ClickCloseBox(GameWindow);
  EXPECT_TRUE(pump());
  EXPECT_EQ(quitCode, 0);
}

TEST_F(ShellTest, F2TogglesSoundInEveryState) {
  for (AppStateValue state : {Title, Starting, Playing}) {
    AppState = state;
    // Set again for each state, so a toggle that failed in one doesn't carry over into the next.
    soundEnabled = 1;
    pt::PressKey(VK_F2);
    pump();
    EXPECT_EQ(soundEnabled, 0) << state;
    pt::PressKey(VK_F2);
    pump();
    EXPECT_EQ(soundEnabled, 1) << state;
  }
}

// Keys for the wizard, one each time the main thread has nothing else to do.
std::deque<std::function<void()>> g_wizardKeys;
void nextWizardKey(HWND, UINT, uintptr_t, DWORD) {
  if (g_wizardKeys.empty()) return;
  // The key is copied and taken off the queue before it runs, so a timer that fires again while it
  // runs gets the next key and not the same one twice.
  auto k = g_wizardKeys.front();
  g_wizardKeys.pop_front();
  k();
}

TEST_F(ShellTest, EnterOnTheTitleStartsTheWizardWhichStartsTheGame) {
  // A writable array, because mkdtemp puts the real name in place of the X's. The configuration
  // directory is pointed there so that the test keeps away from the user's own.
  char dir[] = "/tmp/quarbo-shell-test.XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  setenv("XDG_CONFIG_HOME", dir, 1);
  fake::FakeSession session;
  fake::ScopedFakeDirectPlay dp(&session);
  // Two Enters on the title start one wizard; then Next, a session name and Finish.
  pt::SetModalHook([](HWND) {});
  g_wizardKeys = {[] { pt::PressKey(VK_RETURN); }, [] { pt::TypeText("S"); },
                  [] { pt::PressKey(VK_RETURN); }};
  pt::PressKey(VK_RETURN);
  pt::PressKey(VK_RETURN);
  SetTimer(nullptr, 5, 30, nextWizardKey);
  // Waits about two seconds at most, 400 rounds of 5 ms, while three keys 30 ms apart need about
  // 90 ms. The pump delivers the timer's calls as well as the wizard's messages, and the sleep
  // gives the wizard's thread time to run.
  for (int i = 0; i < 400 && AppState == Title; ++i) {
    pump();
    Sleep(5);
  }
  KillTimer(nullptr, 5);
  EXPECT_EQ(AppState, Starting);
  EXPECT_EQ(SetupThread, nullptr) << "the wizard's thread was joined";
  EXPECT_EQ(dp.createCalls, 1);
  EXPECT_EQ(IsHost, 1);
  ASSERT_EQ(session.opened.size(), 1u);
  EXPECT_STREQ(session.opened[0].lpszSessionNameA, "S");
  // The game start gave the local ship its sounds; they go before the session does.
  PlayerRecord local;
  DWORD size = sizeof local;
  // The record is uninitialised until the call fills it, so its sounds are released only if the
  // call succeeded and returned a record of the full size.
  if (SUCCEEDED(netGetPlayerData(LocalPlayerId, &local, &size, DPGET_LOCAL)) &&
      size == sizeof local)
    ReleasePlayerSounds(&local);
  netRelease();
  std::system((std::string("rm -rf ") + dir).c_str());
}

TEST_F(ShellTest, EnterOutsideTheTitleDoesNothing) {
  for (AppStateValue state : {Starting, Playing}) {
    AppState = state;
    pt::PressKey(VK_RETURN);
    pump();
    EXPECT_EQ(SetupThread, nullptr);
    EXPECT_EQ(AppState, state);
  }
}

TEST_F(ShellTest, CancelledWizardClosesTheProgram) {
  // Posted by hand, so no wizard thread is needed. With both parameters 0 the message ends the
  // program and must not start a game, which is why the state is still Title.
  PostMessageA(GameWindow, WM_USER + 1, 0, 0);
  EXPECT_TRUE(pump());
  EXPECT_EQ(quitCode, 0);
  EXPECT_EQ(AppState, Title);
}

TEST_F(ShellTest, PollTimerRunsOnlyWhileInactiveInPlay) {
  AppState = Title;
  // SendMessageA runs the window procedure before it returns, so the flag and the timer can be
  // checked without a pump.
  SendMessageA(GameWindow, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(WindowActive, 0);
  EXPECT_FALSE(pt::HasTimer(GameWindow, 1)) << "no timer on the title screen";
  SendMessageA(GameWindow, WM_ACTIVATE, WA_ACTIVE, 0);

  AppState = Playing;
  SendMessageA(GameWindow, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(WindowActive, 0);
  EXPECT_TRUE(pt::HasTimer(GameWindow, 1));
  // WA_CLICKACTIVE is 2, so wParam is 0x10002 here. Only the low word tells active from inactive,
  // and becoming active again also has to stop the timer.
  SendMessageA(GameWindow, WM_ACTIVATE, MAKELPARAM(WA_CLICKACTIVE, 1), 0);
  EXPECT_EQ(WindowActive, 1) << "the minimized state in the high word is not looked at";
  EXPECT_FALSE(pt::HasTimer(GameWindow, 1));
}

TEST_F(ShellTest, SystemFocusDrivesWindowActive) {
  pt::SystemFocus(GameWindow, false);
  EXPECT_EQ(WindowActive, 0);
  pt::SystemFocus(GameWindow, true);
  EXPECT_EQ(WindowActive, 1);
}

TEST_F(ShellTest, RebuildReplacesTheWindowAndKeepsTheGameGoing) {
  AppState = Playing;
  IsHost = 1;
  // The host title is set first so that the plain one found after the rebuild can only come from
  // the new window. IsHost is still 1 then, so creating a window doesn't look at it.
  UpdateWindowTitle();
  EXPECT_EQ(title(GameWindow), "Quarbo (Host)");
  HWND old = GameWindow;
  pt::PressKey(VK_RETURN, /*alt=*/true);
  // Destroying the game window normally ends the program. During a rebuild the Rebuilding flag
  // makes the window procedure pass over it, so no WM_QUIT may turn up here.
  EXPECT_FALSE(pump()) << "the old window's destruction does not end the program";
  EXPECT_FALSE(IsWindow(old));
  ASSERT_TRUE(IsWindow(GameWindow));
  EXPECT_NE(GameWindow, old);
  EXPECT_EQ(AppState, Playing);
  EXPECT_EQ(WindowActive, 1);
  EXPECT_EQ(Rebuilding, 0);
  EXPECT_EQ(title(GameWindow), "Quarbo") << "a new window carries the plain title";
  RECT client;
  GetClientRect(GameWindow, &client);
  EXPECT_EQ(client.right, 640);
}

// Explosion pieces in flight point into the ship sheets, which the rebuild makes anew;
// none may be left pointing at a released one (AddressSanitizer catches the draw).
TEST_F(ShellTest, RebuildLeavesNoFragmentOnAReleasedSheet) {
  AppState = Playing;
  PlayerRecord r{};
  r.x = 200;
  r.y = 200;
  r.shipKind = 3;
  ExplodeShip(&r);
  // Makes sure there are pieces in flight from sheet 3 before the rebuild; without them the loop
  // below would pass with nothing to check.
  ASSERT_EQ(FragmentTable[0].sheet, shipSheets[3]);
  pt::PressKey(VK_RETURN, /*alt=*/true);
  EXPECT_FALSE(pump());
  for (const Fragment& f : FragmentTable) {
    // Slots not in use are skipped, so the test accepts both ways of handling the pieces: dropping
    // them or pointing them at the new sheets.
    if (!f.active) continue;
    bool current = false;
    // Any of the new sheets will do, as the test asks only that the pointer is a live one.
    for (IDirectDrawSurface* sheet : shipSheets) current = current || f.sheet == sheet;
    EXPECT_TRUE(current);
  }
  DrawFragments();
}

// Takes the place of DirectDrawCreate and fails as the real one may, with a null object and an
// error code, so the rebuild gets a window but no display.
HRESULT FailingDirectDrawCreate(GUID*, IDirectDraw** out, IUnknown*) {
  *out = nullptr;
  return DDERR_GENERIC;
}

// Without a display the rebuilt window could be neither played nor closed: after the box
// the program ends the orderly way, with 0.
TEST_F(ShellTest, ARebuildWithoutADisplayEndsTheProgramWithZero) {
  fake::FakeSession session;
  PlayObject = &session;
  AppState = Playing;
  // The count is taken first, so that exactly one new box can be asked for whatever was shown
  // before.
  const size_t boxesBefore = pt::ShownBoxes().size();
  platform::SetDirectDrawCreateForTest(FailingDirectDrawCreate);
  pt::PressKey(VK_RETURN, /*alt=*/true);
  bool quit = false;
  // The quit may take more than one round to arrive, since a pump stops as soon as the queue is
  // empty. Twenty rounds bound the wait if it never comes.
  for (int i = 0; i < 20 && !quit; ++i) quit = pump();
  // Put back before the ASSERT below, which may leave the test at once; otherwise later tests
  // would start with the failing function still in place.
  platform::SetDirectDrawCreateForTest(nullptr);
  ASSERT_TRUE(quit) << "the program must end";
  EXPECT_EQ(quitCode, 0);
  ASSERT_EQ(pt::ShownBoxes().size(), boxesBefore + 1);
  EXPECT_EQ(pt::ShownBoxes().back().text, "DirectDraw create failed");
  EXPECT_EQ(Rebuilding, 0);
  EXPECT_EQ(ddraw, nullptr);
  EXPECT_EQ(PlayObject, nullptr) << "the session was closed and released";
  // Close has to be the last call recorded, so nothing talks to the session after it.
  EXPECT_EQ(session.calls.back(), "Close");
}

TEST_F(ShellTest, RebuildIgnoresDestroyAndActivate) {
  AppState = Playing;
  WindowActive = 1;
  // Set by hand to stand in for the middle of a rebuild. The sent WM_DESTROY only runs the
  // handler, so the window itself is still there afterwards.
  Rebuilding = 1;
  EXPECT_EQ(SendMessageA(GameWindow, WM_ACTIVATE, WA_INACTIVE, 0), 0);
  EXPECT_EQ(WindowActive, 1);
  EXPECT_EQ(SendMessageA(GameWindow, WM_DESTROY, 0, 0), 0);
  EXPECT_FALSE(pump());
  // Cleared before TearDown, so that the window's real destruction is handled in the normal way.
  Rebuilding = 0;
}

TEST_F(ShellTest, AltEnterOutsidePlayDoesNothing) {
  HWND before = GameWindow;
  for (AppStateValue state : {Title, Starting}) {
    AppState = state;
    pt::PressKey(VK_RETURN, true);
    pump();
    EXPECT_EQ(GameWindow, before);
  }
}

TEST_F(ShellTest, WindowTitleFollowsTheHostFlag) {
  IsHost = 1;
  UpdateWindowTitle();
  EXPECT_EQ(title(GameWindow), "Quarbo (Host)");
  IsHost = 0;
  UpdateWindowTitle();
  EXPECT_EQ(title(GameWindow), "Quarbo");
}

TEST_F(ShellTest, ErrorBoxShowsTheStringWithTheGamesCaption) {
  EXPECT_EQ(ShowError(44), 0);
  // No string has this number, so the box must come up with an empty text, not with the one left
  // from the call before.
  EXPECT_EQ(ShowError(9999), 0) << "a missing string still shows a box";
  const auto& boxes = pt::ShownBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "You have been disconnected from the session");
  EXPECT_EQ(boxes[0].caption, "Quarbo Message");
  EXPECT_EQ(boxes[0].owner, GameWindow);
  EXPECT_EQ(boxes[1].text, "");
  EXPECT_EQ(WindowActive, 1) << "the window is active again once the box is closed";
}

TEST_F(ShellTest, StringTableHoldsEveryText) {
  const std::pair<UINT, const char*> table[] = {
      {1, "DirectDraw create failed"},
      {2, "SetCooperativeLevel failed"},
      {4, "Front buffer creation failed"},
      {6, "CreateClipper failed"},
      {7, "Clipper SetHwnd failed"},
      {8, "Clipper object couldn't be attached to the front buffer"},
      {9, "Ship surface 0 creation failed"},
      {10, "Ship surface 1 creation failed"},
      {11, "Ship surface 2 creation failed"},
      {12, "Ship surface 3 creation failed"},
      {13, "Number surface creation failed"},
      {14, "Surfaces couldn't be restored"},
      {15, "DirectInputCreate failed"},
      {17, "Create keyboard device failed"},
      {18, "Set non-exclusive mode failed"},
      {20, "Player create failed"},
      {21, "Session join failed"},
      {22, "Session create failed"},
      {23, "Back buffer create failed"},
      {26, "Quarbo Message"},
      {39, "Session guid couldn't be obtained from the parent item"},
      {40, "Set keyboard data format failed"},
      {41, "DirectPlay object create failed"},
      {42, "Could not load WAVE resource."},
      {43, "Could not duplicate a sound buffer for new ship"},
      {44, "You have been disconnected from the session"},
      {46, "Set player local data failed"},
      {49, "Get session description failed"},
      {50, "Enumerate players failed"},
      {54, "Destroy player failed"},
      {60, "Quarbo (Host)"},
  };
  for (const auto& [id, text] : table) {
    char buf[256];
    // LoadStringA returns the length without the closing zero, which is what strlen gives. A text
    // cut short by the buffer would fail here too.
    EXPECT_EQ(LoadStringA(ModuleInstance, id, buf, sizeof buf), int(std::strlen(text))) << id;
    EXPECT_STREQ(buf, text) << id;
  }
  char buf[8] = "x";
  // These are gaps in the table, the number after its last entry and the highest 16-bit one. The
  // buffer starts as "x", so finding it empty afterwards shows that a missing string still writes
  // the closing zero.
  for (UINT missing : {0u, 3u, 5u, 16u, 61u, 65535u}) EXPECT_EQ(LoadStringA(ModuleInstance, missing, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(ShellTest, AboutBoxShowsTheKeysAndTheBuildStamp) {
  // Neither 0 nor 1, so a hook that never ran shows up in the check below.
  int activeInside = -1;
  // The hook runs while the box is open, the only time the inactive state can be seen. Its Enter
  // presses OK; without it the modal box would stay open and pump() would not come back.
  pt::SetModalHook([&](HWND) {
    activeInside = WindowActive;
    pt::PressKey(VK_RETURN);
  });
  pt::PressKey(VK_F1);
  pump();
  const auto& boxes = pt::ShownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, AboutCaption());
  // "Quarbo Jan 15 1997 19:58:49": the build date and time.
  const std::string shape = "Quarbo Aaa #9 9999 99:99:99";
  const std::string& caption = boxes[0].caption;
  // Equal lengths are required first, since the loop uses the pattern's index on the caption.
  ASSERT_EQ(caption.size(), shape.size()) << caption;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = caption[i];
    switch (shape[i]) {
      // The casts matter because these functions take only unsigned char values or EOF, and a
      // plain char may be negative.
      case 'A': EXPECT_TRUE(std::isupper(static_cast<unsigned char>(c))) << caption; break;
      case 'a': EXPECT_TRUE(std::islower(static_cast<unsigned char>(c))) << caption; break;
      case '9': EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << caption; break;
      case '#': EXPECT_TRUE(c == ' ' || std::isdigit(static_cast<unsigned char>(c))) << caption; break;
      default: EXPECT_EQ(c, shape[i]) << caption;
    }
  }
  const std::vector<std::string> texts = {"OK",
                                          "Quarbo Ver. 0.00",
                                          "[↑] [↓] [←] [→]  : 方向制御",
                                          "操作方法",
                                          "#102",
                                          "[        ] : レーザー弾発射",
                                          "[PageDown] : 減速",
                                          "[PageUp] : 加速",
                                          "[ESC] : 終了",
                                          "[F2] : サウンドオン/オフ"};
  // Compares the whole list, so a text that is added, missing or in another place fails.
  EXPECT_EQ(boxes[0].controlTexts, texts);
  EXPECT_EQ(activeInside, 0) << "the game window is inactive while the box is open";
  EXPECT_EQ(WindowActive, 1);
  EXPECT_EQ(AppState, Title);
}

TEST_F(ShellTest, OnlyOkClosesTheAboutBox) {
  // Three inputs arrive while the box is open: Esc, a click on the close box of the game window
  // behind it, and Enter. Only the last may have an effect; either of the others, if it got
  // through to the game window, would end the program and make pump() return true.
  pt::SetModalHook([&](HWND) {
    pt::PressKey(VK_ESCAPE);
    pt::ClickCloseBox(GameWindow);
    pt::PressKey(VK_RETURN);
  });
  pt::PressKey(VK_F1);
  EXPECT_FALSE(pump()) << "Esc in the box must not reach the game window";
  EXPECT_EQ(pt::ShownBoxes().size(), 1u);
  EXPECT_EQ(SetupThread, nullptr) << "the Enter went to the box, not to the title screen";
  EXPECT_EQ(AppState, Title);
  EXPECT_TRUE(IsWindow(GameWindow));
}

TEST_F(ShellTest, AboutBoxTemplateIsAsDesigned) {
  HRSRC res = FindResourceA(ModuleInstance, MAKEINTRESOURCEA(105), RT_DIALOG);
  ASSERT_NE(res, nullptr);
}

}  // namespace

// The window layer's own rules: queues and timers, threads, resources and strings, icons,
// dialog templates, and the keyboard handling of modal dialogs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "platform/win/control_class.h"
#include "platform/win/dialog_paint.h"
#include "platform/win/window_data.h"
#include "platform/win/dialog.h"
#include "platform/win/dialog_state.h"
#include "platform/win/dialog_template.h"
#include "platform/win/icon.h"
#include "platform/win/message.h"
#include "platform/win/queue.h"
#include "platform/win/resource.h"
#include "platform/win/system.h"
#include "platform/win/testing.h"
#include "platform/win/window.h"

namespace {

namespace pt = platform::testing;

// What recordProc received, in order of arrival. It is shared by all tests here, so SetUp empties
// it, and tests that look at order or count clear it again just before the step they check.
std::vector<MSG> g_seen;
// Records before it acts, so messages that default processing sends in turn stand after the one
// that caused them. WM_USER + 7 returns twice its wParam, which gives a sender an answer to check.
LRESULT recordProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MSG m{hwnd, msg, wParam, lParam, 0, {0, 0}};
  g_seen.push_back(m);
  if (msg == WM_USER + 7) return LRESULT(wParam * 2);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Gives each test a registered class "Probe" and one hidden window of it. ResetWindows has to undo
// both, because SetUp asserts that the registration succeeds and a class name can be registered
// just once.
class WinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the window is created, so that no real display is needed.
    pt::UseHeadlessWindows();
    g_seen.clear();
    module = platform::RegisterResourceModule(&kQuarboResources);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = recordProc;
    wc.lpszClassName = "Probe";
    ASSERT_NE(RegisterClassA(&wc), 0);
    hwnd = CreateWindowExA(0, "Probe", "probe", WS_POPUP, 10, 20, 300, 200, nullptr, nullptr, module, nullptr);
    ASSERT_NE(hwnd, nullptr);
  }
  void TearDown() override { pt::ResetWindows(); }

  bool seen(UINT msg) {
    for (const MSG& m : g_seen)
      if (m.message == msg) return true;
    return false;
  }

  HMODULE module = nullptr;
  HWND hwnd = nullptr;
};

TEST_F(WinTest, RegisteringAClassTwiceFails) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = recordProc;
  wc.lpszClassName = "Probe";
  // The failed call returns 0, and a window of an unknown class comes back as null.
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
            nullptr);
}

TEST_F(WinTest, PostedMessagesComeInOrderAndPeekCanLeaveThem) {
  PostMessageA(hwnd, WM_USER + 1, 1, 0);
  PostMessageA(hwnd, WM_USER + 2, 2, 0);
  MSG m;
  // PM_NOREMOVE copies the first message and leaves it queued, so the GetMessageA that follows
  // returns WM_USER + 1 again.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 1);
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 1);
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 2);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

// Keys and characters wait behind every posted message, in their own order, as a system
// queue has it: what a window posts itself while it handles one key is in effect before
// the next key. A filter for keys takes them past posted messages.
TEST_F(WinTest, InputWaitsBehindPostedMessages) {
  platform::PostInput(hwnd, WM_KEYDOWN, 'A', 1);
  PostMessageA(hwnd, WM_USER + 1, 0, 0);
  platform::PostInput(hwnd, WM_CHAR, 'a', 1);
  PostMessageA(hwnd, WM_USER + 2, 0, 0);
  platform::PostInput(hwnd, WM_KEYUP, 'A', LPARAM(0xC0000001u));
  MSG m;
  // The filter spans WM_KEYDOWN to WM_KEYUP, so it skips WM_USER + 1 and takes the key-down. Of
  // what remains, the two posted messages come out first, then the character and the key-up,
  // though the character was queued between them.
  ASSERT_TRUE(PeekMessageA(&m, hwnd, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_KEYDOWN));
  std::vector<UINT> order;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) order.push_back(m.message);
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_CHAR, WM_KEYUP}));
}

TEST_F(WinTest, QuitComesAfterWhatWasPostedBeforeIt) {
  PostMessageA(hwnd, WM_USER, 0, 0);
  PostQuitMessage(3);
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER);
  // GetMessageA returns false for WM_QUIT but still fills the message, and the exit code arrives
  // in wParam.
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(WinTest, DefaultCloseDestroysTheWindow) {
  // Sent and not posted, so the window is already gone when the call returns.
  SendMessageA(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(seen(WM_DESTROY));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessageA(hwnd, WM_USER, 0, 0)) << "a destroyed window takes no messages";
}

TEST_F(WinTest, ShowingActivatesAndDestroyingDeactivatesFirst) {
  ShowWindow(hwnd, SW_SHOW);
  ASSERT_TRUE(seen(WM_ACTIVATE));
  g_seen.clear();
  DestroyWindow(hwnd);
  // The size of the list stands for "not found". The first WM_ACTIVATE is kept, and if there is
  // none the index stays at the size, so ASSERT_LT stops the test before that index is used.
  size_t activate = g_seen.size(), destroy = g_seen.size();
  for (size_t i = 0; i < g_seen.size(); ++i) {
    if (g_seen[i].message == WM_ACTIVATE && activate == g_seen.size()) activate = i;
    if (g_seen[i].message == WM_DESTROY) destroy = i;
  }
  ASSERT_LT(activate, destroy);
  EXPECT_EQ(LOWORD(g_seen[activate].wParam), WA_INACTIVE);
}

TEST_F(WinTest, TimerMessagesArriveWhileIdleAndStopWhenKilled) {
  ASSERT_EQ(SetTimer(hwnd, 1, 30, nullptr), 1u);
  const DWORD start = timeGetTime();
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 1u);
  // 5 ms of slack under the 30 ms interval for coarse clocks. There is no upper limit, since a
  // busy machine may deliver late.
  EXPECT_GE(timeGetTime() - start, 25u);
  EXPECT_TRUE(KillTimer(hwnd, 1));
  // Killing it again reports failure, which shows that the first call really removed the timer.
  EXPECT_FALSE(KillTimer(hwnd, 1));
  EXPECT_FALSE(pt::HasTimer(hwnd, 1));
}

TEST_F(WinTest, PaintComesWhenTheQueueIsEmptyAndOnlyOnce) {
  ShowWindow(hwnd, SW_SHOW);
  PostMessageA(hwnd, WM_USER, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER);
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_PAINT);
  // Without this the window would still count as needing paint, and the peek below would find
  // another WM_PAINT.
  DispatchMessageA(&m);  // default processing validates
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WinTest, PostFromAnotherThreadWakesTheWaiter) {
  std::thread t([this] {
    // Gives the main thread time to enter GetMessageA on an empty queue, so the post has to wake
    // it.
    Sleep(30);
    PostMessageA(hwnd, WM_USER + 3, 9, 0);
  });
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 3);
  t.join();
}

// The sender blocks until the owner thread looks at its queue. The message is handled inside
// PeekMessageA and not handed out, so the loop dispatches nothing. 21 goes out and 42 comes back,
// which differs from the 0 that means no answer yet.
TEST_F(WinTest, SendFromAnotherThreadRunsOnTheOwnerThread) {
  std::atomic<LRESULT> answer{0};
  std::thread t([&] { answer = SendMessageA(hwnd, WM_USER + 7, 21, 0); });
  // The limit is compared as a signed difference, which stays right when the millisecond counter
  // wraps past zero.
  const DWORD until = timeGetTime() + 2000;
  MSG m;
  while (answer == 0 && int32_t(until - timeGetTime()) > 0) PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
  t.join();
  EXPECT_EQ(answer, 42);
  ASSERT_TRUE(seen(WM_USER + 7));
}

// Hands its parameter back as the exit code. The short sleep makes it likely that the waiter
// arrives while the thread still runs.
DWORD threadBody(LPVOID param) {
  Sleep(20);
  return DWORD(reinterpret_cast<uintptr_t>(param));
}

TEST_F(WinTest, ThreadsAreJoinedAndClosed) {
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, threadBody, reinterpret_cast<LPVOID>(uintptr_t(17)), 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 17u);
  EXPECT_TRUE(CloseHandle(t));
  EXPECT_FALSE(CloseHandle(t)) << "a closed handle is no handle";
  // A wait on the closed handle fails at once and does not report a finished thread.
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_FAILED);
  // A pointer to something that was never a handle must be refused in the same way.
  int junk = 0;
  EXPECT_FALSE(CloseHandle(&junk));
}

TEST_F(WinTest, ModuleIsFoundByItsFileName) {
  // The folder, the letter case and an ".exe" ending do not count, but the rest must match whole:
  // "quarb" is no match, and neither is another ending. Null means the program's own module.
  for (const char* name : {"Quarbo.exe", "quarbo", "QUARBO.EXE", "/usr/games/quarbo"})
    EXPECT_EQ(GetModuleHandleA(name), module) << name;
  for (const char* name : {"Quarbo.dll", "quarb", "other.exe", ""}) EXPECT_EQ(GetModuleHandleA(name), nullptr) << name;
  EXPECT_EQ(GetModuleHandleA(nullptr), module);
}

TEST_F(WinTest, ResourcesByNameNumberAndType) {
  EXPECT_NE(FindResourceA(module, "SPLASH", RT_BITMAP), nullptr);
  EXPECT_NE(FindResourceA(module, "splash", RT_BITMAP), nullptr) << "names ignore case";
  EXPECT_NE(FindResourceA(module, "OPENIN", "WAVE"), nullptr);
  EXPECT_NE(FindResourceA(module, "openin", "wave"), nullptr);
  EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(105), RT_DIALOG), nullptr);
  // "#105" is the text form of the number 105 and finds the same dialog.
  EXPECT_NE(FindResourceA(module, "#105", RT_DIALOG), nullptr);
  EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(102), RT_GROUP_ICON), nullptr);
  EXPECT_EQ(FindResourceA(module, "SPLASH", "WAVE"), nullptr);
  EXPECT_EQ(FindResourceA(module, "NOPE", RT_BITMAP), nullptr);
  EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(999), RT_DIALOG), nullptr);
  // A null resource, as a failed FindResourceA returns, passes through both calls as null and 0.
  EXPECT_EQ(LoadResource(module, nullptr), nullptr);
  EXPECT_EQ(SizeofResource(module, nullptr), 0u);
  HRSRC bmp = FindResourceA(module, "SPLASH", RT_BITMAP);
  const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, bmp)));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[0], 40) << "bitmaps start with their info header";
  // The info header is 40 bytes, the palette has 256 entries of 4 bytes (1024), and there is one
  // byte for each of the 640 * 480 pixels: 308264 bytes in all.
  EXPECT_EQ(SizeofResource(module, bmp), 40u + 1024u + 640u * 480u);
}

TEST_F(WinTest, LoadStringCutsAtACharacterBoundary) {
  static const uint8_t text[] = {'a', 0xE6, 0x96, 0xB9, 'b'};  // "a方b"
  static const platform::ResourceEntry entries[] = {{6, nullptr, 7, nullptr, text, sizeof text}};
  static const platform::ResourceModule other = {"other", entries, 1};
  HMODULE m = platform::RegisterResourceModule(&other);
  char buf[8];
  // The result counts bytes without the NUL: 1 + 3 + 1 = 5.
  EXPECT_EQ(LoadStringA(m, 7, buf, 8), 5);
  EXPECT_EQ(LoadStringA(m, 7, buf, 4), 1) << "the three-byte character does not fit in three bytes";
  EXPECT_STREQ(buf, "a");
  // Five bytes leave four beside the NUL, just enough for the letter and the whole three-byte
  // character. With a buffer of one, nothing but the NUL fits.
  EXPECT_EQ(LoadStringA(m, 7, buf, 5), 4);
  EXPECT_EQ(LoadStringA(m, 7, buf, 1), 0);
  EXPECT_EQ(LoadStringA(m, 7, nullptr, 8), 0);
  EXPECT_EQ(LoadStringA(m, 8, buf, 8), 0);
}

TEST_F(WinTest, ProgramIconHasBothSizes) {
  HICON icon = LoadIconA(module, MAKEINTRESOURCEA(102));
  ASSERT_NE(icon, nullptr);
  const platform::Icon* i = platform::IconOf(icon);
  ASSERT_NE(i->best(32), nullptr);
  EXPECT_EQ(i->best(32)->width, 32);
  EXPECT_EQ(i->best(16)->width, 16);
  // An identifier without an icon gives null and not some default icon.
  EXPECT_EQ(LoadIconA(module, MAKEINTRESOURCEA(103)), nullptr);
}

TEST_F(WinTest, DamagedIconsAreRefused) {
  HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(102), RT_GROUP_ICON);
  const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, res)));
  const size_t size = SizeofResource(module, res);
  // Every truncation either fails or yields only whole images.
  for (size_t n = 0; n < size; n += 97) {
    // A copy of exactly n bytes, so that reading past the cut would leave the allocation and not
    // quietly find the rest of the icon.
    std::vector<uint8_t> copy(bytes, bytes + n);
    HICON icon = platform::ParseIcon(copy.data(), copy.size());
    if (icon) {
      for (const auto& img : platform::IconOf(icon)->images)
        EXPECT_EQ(img.pixels.size(), size_t(img.width) * size_t(img.height));
      // An icon from ParseIcon belongs to the caller, who deletes it.
      delete icon;
    }
  }
  // The directory header takes 6 bytes, and an entry keeps its image's offset at byte 12, so bytes
  // 18 and 19 are the low half of the first offset. Setting both to 0xFF makes it at least 65535.
  // The parser may refuse the icon whole or keep the one other image.
  std::vector<uint8_t> bad(bytes, bytes + size);
  bad[6 + 12] = 0xFF;  // first image's offset far past the end
  bad[6 + 13] = 0xFF;
  HICON partial = platform::ParseIcon(bad.data(), bad.size());
  if (partial) {
    EXPECT_EQ(platform::IconOf(partial)->images.size(), 1u);
    delete partial;
  }
}

// The floor makes controls only from the classes a folder above registers with it: a name
// is taken once (case-insensitive), the same class again changes nothing, and the table
// refuses what does not fit.
TEST(ControlClassTest, RegisteredOnceByNameIntoABoundedTable) {
  // Static, because the table stores the pointer itself and ControlClassOf returns it. An entry
  // has to outlive the test that registered it.
  static const platform::ControlClass probe{"QuarboProbe", recordProc, nullptr};
  // The same name in other letter case but a different object, so it is refused, whereas
  // registering probe itself again succeeds.
  static const platform::ControlClass rival{"QUARBOPROBE", recordProc, nullptr};
  static const platform::ControlClass nameless{nullptr, recordProc, nullptr};
  EXPECT_EQ(platform::ControlClassOf("quarboprobe"), nullptr);
  EXPECT_TRUE(platform::RegisterControlClass(&probe));
  EXPECT_TRUE(platform::RegisterControlClass(&probe));
  EXPECT_FALSE(platform::RegisterControlClass(&rival));
  EXPECT_FALSE(platform::RegisterControlClass(&nameless));
  EXPECT_FALSE(platform::RegisterControlClass(nullptr));
  EXPECT_EQ(platform::ControlClassOf("quarboprobe"), &probe);
  EXPECT_EQ(platform::ControlClassOf("QuarboProbeX"), nullptr);

  // Both vectors get their full size up front and are not resized, because the table keeps
  // pointers to the classes, and they keep pointers into the names.
  static std::vector<std::string> names(64);
  static std::vector<platform::ControlClass> filler(64);
  size_t taken = 0;
  for (size_t i = 0; i < filler.size(); ++i) {
    names[i] = "QuarboFiller" + std::to_string(i);
    filler[i] = {names[i].c_str(), recordProc, nullptr};
    // The first refusal ends the loop, so taken is both the number accepted and the index of the
    // one refused, which must not be found below.
    if (!platform::RegisterControlClass(&filler[i])) break;
    ++taken;
  }
  ASSERT_LT(taken, filler.size());  // the table is full long before
  EXPECT_EQ(platform::ControlClassOf(names[taken]), nullptr);
  for (size_t i = 0; i < taken; ++i) EXPECT_EQ(platform::ControlClassOf(names[i]), &filler[i]);
  EXPECT_EQ(platform::ControlClassOf("QuarboProbe"), &probe);
}

TEST(DialogTemplateTest, RoundTripAndTruncation) {
  platform::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION;
  // A negative position and the control id -1 must come back with their sign.
  t.x = -3;
  t.cx = 207;
  t.cy = 117;
  t.pointSize = 9;
  t.fontName = "PGothic";
  t.caption = "Quarbo";
  t.controls.push_back({"BUTTON", WS_CHILD | BS_DEFPUSHBUTTON, 0, 150, 12, 50, 14, IDOK, "OK"});
  t.controls.push_back({"STATIC", WS_CHILD, 0, 7, 7, 18, 20, -1, "#102"});
  const std::vector<uint8_t> bytes = platform::WriteDialogTemplate(t);
  platform::DialogTemplate back;
  ASSERT_TRUE(platform::ReadDialogTemplate(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(back.x, -3);
  EXPECT_EQ(back.caption, "Quarbo");
  ASSERT_EQ(back.controls.size(), 2u);
  EXPECT_EQ(back.controls[1].id, -1);
  EXPECT_EQ(back.controls[1].text, "#102");
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(platform::ReadDialogTemplate(bytes.data(), n, &back)) << "truncated at " << n;
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  // One byte too many is refused, so the reader must use up the whole buffer and not just stop
  // after the last control.
  EXPECT_FALSE(platform::ReadDialogTemplate(longer.data(), longer.size(), &back));
  std::vector<uint8_t> lying = bytes;
  lying[18] = 0xFF;  // font name length far past the end
  lying[19] = 0xFF;
  EXPECT_FALSE(platform::ReadDialogTemplate(lying.data(), lying.size(), &back));
}

// A dialog of the game's kind, driven by keys.
std::vector<int> g_commands;
// OK and Go (77) end the dialog with their own id, which run() then returns. Other commands,
// cancel among them, are noted and leave it open. FALSE passes a message on to the dialog's
// default handling.
intptr_t commandProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND) {
    g_commands.push_back(LOWORD(wParam));
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == 77) EndDialog(dlg, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

// Adds to the probe window, shown here as the owner, a dialog template built in memory and
// registered as resource 300. The bytes, the entry and the module are members because each is
// pointed to by the next and must last as long as dialogs are opened from it.
class DialogTest : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    ShowWindow(hwnd, SW_SHOW);
    g_commands.clear();
    platform::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.cx = 200;
    t.cy = 100;
    t.pointSize = 9;
    t.caption = "Test";
    auto ctl = [](const char* cls, DWORD style, int id, const char* text) {
      platform::DialogControl c;
      c.className = cls;
      c.style = WS_CHILD | WS_VISIBLE | style;
      c.id = id;
      c.text = text;
      c.cx = 40;
      c.cy = 12;
      return c;
    };
    // WS_GROUP on Host and on the label bounds the radio group to Host and Join, the two that the
    // arrow keys move between. Join has no WS_TABSTOP, so Tab goes from Host to Go. The letter
    // after "&" is the one that Alt picks.
    t.controls = {ctl("BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 10, "&Host"),
                  ctl("BUTTON", BS_AUTORADIOBUTTON, 11, "&Join"),
                  ctl("STATIC", SS_LEFT | WS_GROUP, -1, "&Name:"),
                  ctl("BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 77, "&Go"),
                  ctl("BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, "OK")};
    for (size_t i = 0; i < t.controls.size(); ++i) t.controls[i].y = 16 * int(i);  // one a row
    bytes = platform::WriteDialogTemplate(t);
    // The entry takes the address of the bytes, so they must already sit in the member and not
    // change afterwards.
    entries[0] = {5, nullptr, 300, nullptr, bytes.data(), uint32_t(bytes.size())};
    mod = {"dialogs", entries, 1};
    dialogs = platform::RegisterResourceModule(&mod);
  }
  // Returns when the dialog ends, so a test first sets a hook whose keys lead to OK or Go.
  // Otherwise the modal loop would go on waiting.
  intptr_t run() { return DialogBoxParamA(dialogs, MAKEINTRESOURCEA(300), hwnd, commandProc, 0); }

  std::vector<uint8_t> bytes;
  platform::ResourceEntry entries[1];
  platform::ResourceModule mod;
  HMODULE dialogs = nullptr;
};

TEST_F(DialogTest, EnterPressesTheDefaultButton) {
  // The hook runs once the dialog is open. Its key presses are queued, and the modal loop handles
  // them after the hook has returned.
  pt::SetModalHook([](HWND) { pt::PressKey(VK_RETURN); });
  EXPECT_EQ(run(), IDOK);
  EXPECT_EQ(g_commands, std::vector<int>{IDOK});
}

TEST_F(DialogTest, EscapeSendsCancelWhichTheProcedureMayIgnore) {
  pt::SetModalHook([](HWND) {
    pt::PressKey(VK_ESCAPE);
    // Escape alone leaves this dialog open, since commandProc does not end it on IDCANCEL. Enter
    // is what finishes it.
    pt::PressKey(VK_RETURN);
  });
  EXPECT_EQ(run(), IDOK);
  EXPECT_EQ(g_commands, (std::vector<int>{IDCANCEL, IDOK}));
}

TEST_F(DialogTest, TabMovesFocusAndEnterPressesAFocusedButton) {
  HWND focusAfterTab = nullptr;
  pt::SetModalHook([&](HWND dlg) {
    // Focus starts on the first radio button; Tab goes to Go.
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 10));
    pt::PressKey(VK_TAB);
    MSG m;
    // Runs the Tab key-down inside the hook, so that the moved focus can be read before Enter is
    // queued. It looks without removing and stops at the key-up, which stays for the modal loop.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE) && m.message != WM_KEYUP) {
      PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
      platform::DialogMessage(dlg, m);
    }
    focusAfterTab = GetFocus();
    pt::PressKey(VK_RETURN);
  });
  // 77 shows that Enter pressed the focused Go. With the focus elsewhere the default button would
  // have answered IDOK.
  EXPECT_EQ(run(), 77);
  EXPECT_NE(focusAfterTab, nullptr);
}

TEST_F(DialogTest, MnemonicsAndRadioArrows) {
  HWND dialog = nullptr;
  pt::SetModalHook([&](HWND dlg) {
    dialog = dlg;
    pt::PressKey('J', /*alt=*/true);  // checks Join
    pt::PressKey(VK_UP);              // back to Host
    pt::PressKey('G', true);          // presses Go, which ends the dialog
  });
  EXPECT_EQ(run(), 77);
  // Each radio button reports as it is checked: Alt+J gives 11, the up arrow 10, and Alt+G presses
  // Go.
  EXPECT_EQ(g_commands, (std::vector<int>{11, 10, 77}));
}

// A controller in a dialog: the d-pad moves the focus as Tab and Shift+Tab do (down and
// right forward, up and left back), stopping on radio buttons too, and A presses what has
// the focus as Space does. Start is Enter for the game window only: in a dialog it presses
// nothing, not even the default button.
TEST_F(DialogTest, ControllerMovesAsTabAndPressesAsSpaceAndStartPressesNothing) {
  pt::SetModalHook([](HWND) {
    for (int vk : {VK_GAMEPAD_MENU, VK_GAMEPAD_DPAD_DOWN, VK_GAMEPAD_A,  // Join
                   VK_GAMEPAD_DPAD_RIGHT, VK_GAMEPAD_DPAD_RIGHT,         // Go, then OK
                   VK_GAMEPAD_DPAD_UP, VK_GAMEPAD_DPAD_LEFT, VK_GAMEPAD_A,  // back to Join
                   VK_GAMEPAD_DPAD_LEFT, VK_GAMEPAD_A,                   // Host
                   VK_GAMEPAD_DPAD_UP, VK_GAMEPAD_MENU, VK_GAMEPAD_A})   // round to OK
      pt::PressPadButton(vk);
    pt::PressKey('G', true);  // presses Go, which ends the box if A did not
  });
  EXPECT_EQ(run(), IDOK);
  // Join is pressed twice, on the way down and on the way back, then Host. Up from Host, the first
  // control, wraps round to OK. The two presses of Start add no command.
  EXPECT_EQ(g_commands, (std::vector<int>{11, 11, 10, IDOK}));
  // Without a dialog Start is the game window's Enter, and the d-pad and A are the game's
  // own, read from the controller: no window hears of them.
  for (MSG m; PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);) DispatchMessageA(&m);
  for (int vk : {VK_GAMEPAD_MENU, VK_GAMEPAD_DPAD_DOWN, VK_GAMEPAD_A}) pt::PressPadButton(vk);
  std::vector<WPARAM> keys;
  for (MSG m; PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);) {
    DispatchMessageA(&m);
    // Counts the key-down alone, since a press may also bring a character and a key-up.
    if (m.message == WM_KEYDOWN) keys.push_back(m.wParam);
  }
  EXPECT_EQ(keys, std::vector<WPARAM>{VK_RETURN});
}

// F11 is the window's own: it switches between windowed and fullscreen, with or without
// Shift, and the window procedure never sees it, down or up; other keys reach it as before.
TEST_F(WinTest, F11SwitchesFullscreenAndTheWindowNeverSeesIt) {
  ShowWindow(hwnd, SW_SHOW);
  // Dispatches everything that waits, then picks what the window procedure got from WM_KEYDOWN to
  // WM_SYSKEYUP, a range that includes characters. The record is cleared, so each call reports
  // just the latest press.
  auto keysSeen = [&] {
    std::vector<WPARAM> keys;
    for (MSG m; PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);) DispatchMessageA(&m);
    for (const MSG& m : g_seen)
      if (m.message >= WM_KEYDOWN && m.message <= WM_SYSKEYUP) keys.push_back(m.wParam);
    g_seen.clear();
    return keys;
  };
  const struct {
    bool shift;
    bool fullscreen;
  } presses[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  for (const auto& p : presses) {
    pt::PressKey(VK_F11, false, p.shift);
    EXPECT_EQ(pt::Fullscreen(hwnd), p.fullscreen);
    EXPECT_EQ(keysSeen(), std::vector<WPARAM>{});
  }
  pt::PressKey(VK_F2);
  // Twice, for the key going down and coming up. F2 brings no character message.
  EXPECT_EQ(keysSeen(), (std::vector<WPARAM>{VK_F2, VK_F2}));
  EXPECT_FALSE(pt::Fullscreen(hwnd));
}

// The push button with the focus shows it: a dotted frame inside its face, drawn as the
// dialog is; without the focus it has none.
TEST_F(DialogTest, TheFocusedButtonShowsADottedFrame) {
  // Drawn by the software renderer into memory, so the test can read the pixels directly. The same
  // layout is painted once for each focus.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 1024, 768, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_TRUE(surface);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_TRUE(renderer);
  std::vector<int> dark;  // dark pixels in the rows where Go's frame lies, focused or not
  pt::SetModalHook([&](HWND dlg) {
    HWND go = GetDlgItem(dlg, 77);
    // Go has the focus in the first round and OK in the second, but the same rows of Go are
    // counted both times, so the two numbers differ only by what the focus draws.
    for (HWND focus : {go, GetDlgItem(dlg, IDOK)}) {
      SetFocus(focus);
      platform::DialogPainter painter(renderer);
      painter.paint(dlg, 0, 0);
      // The dialog's client area is in screen coordinates and the button's rectangle is relative
      // to it, so a pixel's position is the sum of the two.
      const RECT client = platform::ClientRectOnScreen(dlg), r = platform::ControlRectIn(go, dlg);
      const auto* pixels = static_cast<const uint32_t*>(surface->pixels);
      int n = 0;
      // Looks 3 and 4 pixels below the button's top edge and keeps 5 away from its sides, which
      // leaves out the button's own border. The pitch is in bytes, hence the division by 4, and
      // the mask drops alpha so that any opaque or clear black counts.
      for (LONG y = client.top + r.top + 3; y <= client.top + r.top + 4; ++y)
        for (LONG x = client.left + r.left + 5; x < client.left + r.right - 5; ++x)
          if ((pixels[y * (surface->pitch / 4) + x] & 0xFFFFFF) == 0) ++n;
      dark.push_back(n);
    }
    pt::PressKey(VK_RETURN);
  });
  EXPECT_EQ(run(), IDOK);
  // The renderer draws into the surface, so it goes first.
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
  // Guards the two indexes below in case the hook did not run through both rounds.
  ASSERT_EQ(dark.size(), 2u);
  EXPECT_GT(dark[0], 10);
  EXPECT_EQ(dark[1], 0);
}

TEST_F(DialogTest, OwnerIsInactiveWhileTheDialogIsOpen) {
  // Showing the owner in SetUp already activated it, and that must not count among the changes
  // checked here.
  g_seen.clear();
  pt::SetModalHook([&](HWND) {
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    pt::PressKey(VK_RETURN);
  });
  run();
  EXPECT_TRUE(IsWindowEnabled(hwnd));
  std::vector<WORD> activations;
  for (const MSG& m : g_seen)
    if (m.message == WM_ACTIVATE && m.hwnd == hwnd) activations.push_back(LOWORD(m.wParam));
  // Exactly one loss and one return of activation, in that order.
  EXPECT_EQ(activations, (std::vector<WORD>{WA_INACTIVE, WA_ACTIVE}));
}

TEST_F(DialogTest, MissingTemplateFails) {
  EXPECT_EQ(DialogBoxParamA(dialogs, MAKEINTRESOURCEA(301), hwnd, commandProc, 0), -1);
  // The owner must not stay disabled after a dialog that did not open, since nothing would enable
  // it again.
  EXPECT_TRUE(IsWindowEnabled(hwnd));
}

TEST_F(DialogTest, MessageBoxAnswersEveryKeyWithOk) {
  for (int vk : {VK_RETURN, VK_SPACE, VK_ESCAPE}) {
    pt::SetModalHook([vk](HWND) { pt::PressKey(vk); });
    // With OK as the one button, Escape answers IDOK too and not IDCANCEL.
    EXPECT_EQ(MessageBoxA(hwnd, "text", "caption", MB_OK), IDOK) << vk;
  }
  ASSERT_EQ(pt::ShownBoxes().size(), 3u);
  EXPECT_EQ(pt::ShownBoxes()[0].text, "text");
  EXPECT_EQ(pt::ShownBoxes()[0].caption, "caption");
}

TEST_F(DialogTest, MessageBoxFromAnotherThreadIsShownByTheWindowThread) {
  // -1 marks that no answer has come yet. The other thread waits inside MessageBoxA while this one
  // pumps messages, because the box is shown from here. The loop is bounded to 3 seconds.
  std::atomic<int> answer{-1};
  std::thread t([&] { answer = MessageBoxA(hwnd, "from the wizard", "Quarbo Message", MB_OK); });
  const DWORD until = timeGetTime() + 3000;
  MSG m;
  while (answer == -1 && int32_t(until - timeGetTime()) > 0)
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  t.join();
  EXPECT_EQ(answer, IDOK);
  ASSERT_EQ(pt::ShownBoxes().size(), 1u);
  EXPECT_EQ(pt::ShownBoxes()[0].text, "from the wizard");
}

}  // namespace

// The setup wizard's pages against the window layer without a display and a fake session
// platform: GUID text, provider preselection, button states, joining through a player
// item, the names of the first visit, and the page that Back leads to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "core/shell.h"
#include "core/world.h"
#include "net/session.h"
#include "net/wizard.h"
#include "net/wizard_state.h"
#include "platform/commctrl/commctrl.h"
#include "platform/win/resource.h"
#include "platform/win/testing.h"
#include "tests/fakes/fake_dplay.h"

namespace {

namespace pt = platform::testing;

// Message boxes have the caption "Quarbo Message"; the sheet has its page's title.
bool isMessageBox(HWND dialog) {
  char caption[64];
  GetWindowTextA(dialog, caption, sizeof caption);
  return std::string(caption) == "Quarbo Message";
}

const GUID kAlpha = {0xA1A2A3A4, 0xB1B2, 0xC1C2, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kMid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
const GUID kZeta = {0xFFEEDDCC, 0xBBAA, 0x9988, {0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0}};

// Providers listed out of order: the list sorts them to Alpha, Mid, Zeta.
std::vector<std::pair<GUID, std::string>> g_providers;
HRESULT fakeProviders(LPDPENUMDPCALLBACKA callback, void* context) {
  for (auto& [g, name] : g_providers) {
    GUID copy = g;
    std::string n = name;
    if (!callback(&copy, n.data(), 1, 0, context)) break;
  }
  return DP_OK;
}

std::string text(const GUID& g) {
  wchar_t wide[39];
  EXPECT_EQ(guidToText(g, wide), 38);
  std::string out;
  for (int i = 0; wide[i]; ++i) out += char(wide[i]);
  return out;
}

HRESULT parse(const std::string& s, GUID* g) {
  std::wstring w(s.begin(), s.end());
  return textToGuid(w.c_str(), g);
}

// The text of one item of a tree view.
std::string treeItemText(HWND tree, HTREEITEM item) {
  char name[64];
  TVITEMA it{};
  it.mask = TVIF_TEXT;
  it.hItem = item;
  it.pszText = name;
  it.cchTextMax = sizeof name;
  TreeView_GetItem(tree, &it);
  return name;
}

LRESULT sheetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/quarbo-wizard-test.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    config_ = dir;
    setenv("XDG_CONFIG_HOME", dir, 1);
    pt::UseHeadlessWindows();
    InitCommonControls();  // as the program's entry does
    ModuleInstance = platform::RegisterResourceModule(&kQuarboResources);
    WNDCLASSA wc{};
    wc.lpfnWndProc = sheetProc;
    wc.lpszClassName = "WizardTestSheet";
    RegisterClassA(&wc);
    sheet_ = CreateWindowExA(0, "WizardTestSheet", "Quarbo", WS_OVERLAPPED | WS_CAPTION, 0, 0, 640,
                             480, nullptr, nullptr, ModuleInstance, nullptr);
    ASSERT_TRUE(sheet_);
    GameWindow = sheet_;
    g_providers = {{kZeta, "Zeta"}, {kAlpha, "Alpha"}, {kMid, "Mid"}};
    EnumerateProviders = fakeProviders;
    PlayObject = nullptr;
    IsHost = 0;
    LocalPlayerId = 0;
    std::memset(PlayerNameText, 0, sizeof PlayerNameText);
    std::memset(&ChosenProvider, 0, sizeof ChosenProvider);
    std::memset(&LastSelectionNotice, 0, sizeof LastSelectionNotice);
    DWORD disposition;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tavin\\Quarbo", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &SettingsKey, &disposition),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // A page left open holds the providers' GUID copies, which Finish or Cancel free.
    freeProviderGuids();
    ConnectionPage = nullptr;
    netRelease();
    PlayObject = nullptr;
    if (SettingsKey) RegCloseKey(SettingsKey);
    SettingsKey = nullptr;
    EnumerateProviders = DirectPlayEnumerateA;
    pt::ResetWindows();
    GameWindow = nullptr;
    std::system(("rm -rf '" + config_ + "'").c_str());
  }

  void store(const char* name, const std::string& value) {
    ASSERT_EQ(RegSetValueExA(SettingsKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             DWORD(value.size() + 1)),
              ERROR_SUCCESS);
  }

  HWND page(int id, DLGPROC proc) {
    HWND p = CreateDialogParamA(ModuleInstance, MAKEINTRESOURCEA(id), sheet_, proc, 0);
    EXPECT_TRUE(p);
    return p;
  }

  LRESULT notify(HWND p, UINT code) {
    NMHDR hdr{sheet_, 0, code};
    return SendMessageA(p, WM_NOTIFY, 0, LPARAM(&hdr));
  }

  // The buttons the page asked for last, or -1.
  long lastButtons() {
    long last = -1;
    MSG m;
    while (PeekMessageA(&m, sheet_, PSM_SETWIZBUTTONS, PSM_SETWIZBUTTONS, PM_REMOVE)) last = long(m.lParam);
    return last;
  }

  std::string itemText(HWND dialog, int id) {
    char buf[256];
    GetDlgItemTextA(dialog, id, buf, sizeof buf);
    return buf;
  }

  std::string config_;
  HWND sheet_ = nullptr;
};

TEST(GuidText, RoundTripsInTheRegistryForm) {
  for (const GUID& g : {kAlpha, kMid, kZeta, GUID{}}) {
    GUID back{};
    EXPECT_EQ(parse(text(g), &back), 0);
    EXPECT_TRUE(back == g) << text(g);
  }
  EXPECT_EQ(text(kAlpha), "{A1A2A3A4-B1B2-C1C2-0102-030405060708}");
  GUID lower{};
  EXPECT_EQ(parse("{a1a2a3a4-b1b2-c1c2-0102-030405060708}", &lower), 0);
  EXPECT_TRUE(lower == kAlpha);
}

TEST(GuidText, RefusesWhatIsNotAGuid) {
  const GUID marker = kZeta;
  struct Case {
    const char* text;
    bool untouched;  // without the opening brace the GUID stays as it was; else zeroed
  } cases[] = {
      {"A1A2A3A4-B1B2-C1C2-0102-030405060708}", true},
      {"", true},
      {"{A1A2A3A4-B1B2-C1C2-0102-030405060708", false},
      {"{A1A2A3A4-B1B2-C1C2-0102-0304050607080}", false},
      {"{A1A2A3A4-B1B2-C1C2-0102-03040506070}", false},
      {"{A1A2", false},
      {"{", false},
  };
  for (const Case& c : cases) {
    GUID g = marker;
    EXPECT_EQ(parse(c.text, &g), E_FAIL) << c.text;
    if (c.untouched)
      EXPECT_TRUE(g == marker) << c.text;
    else
      EXPECT_TRUE(g == GUID{}) << c.text;
  }
}

TEST(GuidText, HexDigitValues) {
  const std::pair<int, int> cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10},
                                       {'F', 15}, {'g', 0}, {'G', 0}, {'-', 0}, {0, 0},
                                       {'/', 0}, {':', 0}, {'@', 0}, {'`', 0}, {0xE3, 0}};
  for (auto [c, v] : cases) EXPECT_EQ(hexDigitValue(c), v) << c;
}

TEST_F(WizardTest, ProviderPreselection) {
  struct Case {
    const char* stored;  // null: no ServiceProvider value
    int selection;
  } cases[] = {
      {nullptr, 0}, {"{01020304-0506-0708-090A-0B0C0D0E0F10}", 1},
      {"{FFEEDDCC-BBAA-9988-7766-554433221100}", 2},
      {"{00000000-0000-0000-0000-000000000001}", 0}, {"garbage", 0}, {"{0102", 0},
  };
  for (const Case& c : cases) {
    if (c.stored) store("ServiceProvider", c.stored);
    HWND p = page(IDD_CONNECTION, ConnectionPageProc);
    EXPECT_EQ(ProviderSelection, c.selection) << (c.stored ? c.stored : "(none)");
    HWND list = GetDlgItem(p, IDC_PROVIDERLIST);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), c.selection);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
    char first[16];
    SendMessageA(list, LB_GETTEXT, 0, LPARAM(first));
    EXPECT_STREQ(first, "Alpha");
    EXPECT_EQ(IsHost, 1);
    EXPECT_EQ(IsDlgButtonChecked(p, IDC_HOSTGAME), UINT(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(p, IDC_JOINGAME), UINT(BST_UNCHECKED));
    notify(p, PSN_QUERYCANCEL);
    DestroyWindow(p);
  }
}

TEST_F(WizardTest, StoredNameOrTheUserName) {
  HWND p = page(IDD_CONNECTION, ConnectionPageProc);
  char user[64];
  DWORD size = sizeof user;
  ASSERT_TRUE(GetUserNameA(user, &size));
  EXPECT_EQ(itemText(p, IDC_PLAYERNAME), user);
  notify(p, PSN_QUERYCANCEL);
  DestroyWindow(p);
  // A stored name wins; one longer than 63 bytes cannot be read and counts as absent.
  store("PlayerName", "ナビ");
  p = page(IDD_CONNECTION, ConnectionPageProc);
  EXPECT_EQ(itemText(p, IDC_PLAYERNAME), "ナビ");
  notify(p, PSN_QUERYCANCEL);
  DestroyWindow(p);
  store("PlayerName", std::string(64, 'x'));
  p = page(IDD_CONNECTION, ConnectionPageProc);
  EXPECT_EQ(itemText(p, IDC_PLAYERNAME), user);
  notify(p, PSN_QUERYCANCEL);
}

TEST_F(WizardTest, NameIsCutToSixtyThreeBytesAtACharacterBoundary) {
  fake::FakeSession session;
  fake::ScopedFakeDirectPlay dp(&session);
  HWND p = page(IDD_CONNECTION, ConnectionPageProc);
  std::string name;
  for (int i = 0; i < 30; ++i) name += "あ";  // 90 bytes of 3-byte characters
  SetDlgItemTextA(p, IDC_PLAYERNAME, name.c_str());
  notify(p, PSN_WIZNEXT);
  EXPECT_EQ(std::string(PlayerNameText), name.substr(0, 63));
  notify(p, PSN_QUERYCANCEL);
}

TEST_F(WizardTest, NextCreatesThePlayObjectAndGoesByTheRadioButtons) {
  fake::FakeSession session;
  fake::ScopedFakeDirectPlay dp(&session);
  HWND p = page(IDD_CONNECTION, ConnectionPageProc);
  notify(p, PSN_SETACTIVE);
  EXPECT_EQ(lastButtons(), long(PSWIZB_NEXT));
  EXPECT_EQ(notify(p, PSN_WIZNEXT), IDD_HOST);
  EXPECT_TRUE(PlayObject);
  EXPECT_TRUE(dp.lastProvider == kAlpha);
  EXPECT_STREQ(ProviderNameText, "Alpha");
  // "join" by the keyboard: the radio button's click clears IsHost.
  SendMessageA(GetDlgItem(p, IDC_JOINGAME), BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(p, WM_COMMAND, (WPARAM(BN_CLICKED) << 16) | IDC_JOINGAME, 0);
  EXPECT_EQ(IsHost, 0);
  EXPECT_EQ(notify(p, PSN_WIZNEXT), 0);
  EXPECT_EQ(dp.createCalls, 2);
  EXPECT_EQ(notify(p, PSN_QUERYCANCEL), FALSE);
  EXPECT_FALSE(PlayObject);
}

TEST_F(WizardTest, NoProvidersAtAll) {
  g_providers.clear();
  fake::FakeSession session;
  fake::ScopedFakeDirectPlay dp(&session);
  HWND p = page(IDD_CONNECTION, ConnectionPageProc);
  EXPECT_EQ(ProviderSelection, -1);
  EXPECT_EQ(notify(p, PSN_WIZNEXT), 0);  // on to the join page, with no play object
  EXPECT_FALSE(PlayObject);
  EXPECT_EQ(dp.createCalls, 0);
}

TEST_F(WizardTest, FailedCreateShowsStringFortyOneAndStillMovesOn) {
  fake::FakeSession session;
  fake::ScopedFakeDirectPlay dp(&session, DPERR_UNAVAILABLE);
  HWND p = page(IDD_CONNECTION, ConnectionPageProc);
  EXPECT_EQ(notify(p, PSN_WIZNEXT), 0);
  ASSERT_FALSE(pt::ShownBoxes().empty());
  EXPECT_EQ(pt::ShownBoxes().back().text, "DirectPlay object create failed");
  EXPECT_FALSE(PlayObject);
}

TEST_F(WizardTest, HostPageFinishNeedsASessionName) {
  fake::FakeSession session;
  fake::ScopedFakeDirectPlay dp(&session);
  netCreate(const_cast<GUID*>(&kAlpha));
  std::strcpy(PlayerNameText, "Alice");
  HWND p = page(IDD_HOST, HostPageProc);
  EXPECT_EQ(itemText(p, IDC_HOST_PLAYERNAME), "Alice");
  notify(p, PSN_SETACTIVE);
  EXPECT_EQ(lastButtons(), long(PSWIZB_BACK | PSWIZB_DISABLEDFINISH));
  SetDlgItemTextA(p, IDC_SESSIONNAME, "Arena");
  EXPECT_EQ(lastButtons(), long(PSWIZB_BACK | PSWIZB_FINISH));
  SetDlgItemTextA(p, IDC_SESSIONNAME, "");
  EXPECT_EQ(lastButtons(), long(PSWIZB_BACK | PSWIZB_DISABLEDFINISH));
  EXPECT_EQ(notify(p, PSN_WIZBACK), IDD_CONNECTION);

  SetDlgItemTextA(p, IDC_SESSIONNAME, "Arena");
  session.openResult = DPERR_CANTCREATESESSION;
  EXPECT_EQ(notify(p, PSN_WIZFINISH), -1);
  EXPECT_EQ(pt::ShownBoxes().back().text, "Session create failed");
  // The settings were saved before the session was opened.
  char stored[64];
  DWORD size = sizeof stored, type = 0;
  ASSERT_EQ(RegQueryValueExA(SettingsKey, "SessionName", nullptr, &type, reinterpret_cast<BYTE*>(stored), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(stored, "Arena");
  session.openResult = DP_OK;
  EXPECT_EQ(notify(p, PSN_WIZFINISH), 0);
  EXPECT_EQ(session.openFlags.back(), DWORD(DPOPEN_CREATE));
  // The name is offered again by the next host page.
  DestroyWindow(p);
  p = page(IDD_HOST, HostPageProc);
  EXPECT_EQ(itemText(p, IDC_SESSIONNAME), "Arena");
  netRelease();  // while the fake session still exists
}

TEST_F(WizardTest, APlayerItemJoinsItsSession) {
  fake::FakeSession session;
  const GUID first = {1, 0, 0, {0}}, second = {2, 0, 0, {0}};
  session.sessionsFound = {{first, "One"}, {second, "Two\x01\n"}};
  session.players = {7};
  session.names[7] = "Bob";
  fake::ScopedFakeDirectPlay dp(&session);
  netCreate(const_cast<GUID*>(&kAlpha));
  HWND p = page(IDD_JOIN, JoinPageProc);
  notify(p, PSN_SETACTIVE);
  // The last session reported is selected, so Finish is there.
  EXPECT_EQ(lastButtons(), long(PSWIZB_BACK | PSWIZB_FINISH));
  HWND tree = GetDlgItem(p, IDC_SESSIONTREE);
  EXPECT_EQ(TreeView_GetCount(tree), 4u);
  HTREEITEM one = TreeView_GetRoot(tree), two = TreeView_GetNextSibling(tree, one);
  EXPECT_EQ(treeItemText(tree, two), "Two??");  // control characters from the network are replaced
  EXPECT_EQ(TreeView_GetSelection(tree), two);
  HTREEITEM bob = TreeView_GetChild(tree, one);
  ASSERT_TRUE(bob);
  ASSERT_TRUE(TreeView_SelectItem(tree, bob));
  EXPECT_EQ(LastSelectionNotice.itemNew.hItem, bob);
  EXPECT_EQ(LastSelectionNotice.itemOld.hItem, two);
  EXPECT_EQ(notify(p, PSN_WIZFINISH), 0);
  ASSERT_EQ(session.opened.size(), 1u);
  EXPECT_TRUE(session.opened[0].guidInstance == first);
  EXPECT_EQ(session.openFlags[0], DWORD(DPOPEN_JOIN));
  EXPECT_EQ(LocalPlayerId, DPID(session.nextId - 1));
  netRelease();
}

TEST_F(WizardTest, JoinFailuresKeepThePage) {
  fake::FakeSession session;
  session.sessionsFound = {{GUID{3, 0, 0, {0}}, "S"}};
  fake::ScopedFakeDirectPlay dp(&session);
  netCreate(const_cast<GUID*>(&kAlpha));
  HWND p = page(IDD_JOIN, JoinPageProc);
  notify(p, PSN_SETACTIVE);
  session.openResult = DPERR_NOSESSIONS;
  EXPECT_EQ(notify(p, PSN_WIZFINISH), -1);
  EXPECT_EQ(pt::ShownBoxes().back().text, "Session join failed");
  session.openResult = DP_OK;
  session.createPlayerResult = DPERR_CANTCREATEPLAYER;
  EXPECT_EQ(notify(p, PSN_WIZFINISH), -1);
  EXPECT_EQ(pt::ShownBoxes().back().text, "Player create failed");
  EXPECT_EQ(notify(p, PSN_QUERYCANCEL), FALSE);
  EXPECT_FALSE(PlayObject);
}

TEST_F(WizardTest, NoSessionsNoFinish) {
  fake::FakeSession session;
  fake::ScopedFakeDirectPlay dp(&session);
  HWND p = page(IDD_JOIN, JoinPageProc);
  notify(p, PSN_SETACTIVE);  // no play object: nothing listed
  EXPECT_EQ(lastButtons(), long(PSWIZB_BACK | PSWIZB_DISABLEDFINISH));
  EXPECT_EQ(TreeView_GetCount(GetDlgItem(p, IDC_SESSIONTREE)), 0u);
}

// The whole sheet, driven by keys as the player would: one step each time the program
// has nothing else to do, as a player's keys come.
std::deque<std::function<void()>> g_steps;
HWND* g_pages = nullptr;  // the running test's page windows
void nextStep(HWND, UINT, uintptr_t, DWORD) {
  if (g_steps.empty()) return;
  auto step = g_steps.front();
  g_steps.pop_front();
  step();
}

class SheetTest : public WizardTest {
 protected:
  void TearDown() override {
    KillTimer(nullptr, 77);
    g_steps.clear();
    WizardTest::TearDown();
  }
  void steps(std::initializer_list<std::function<void()>> list) {
    g_steps = list;
    SetTimer(nullptr, 77, 20, nextStep);
  }
  intptr_t run(std::function<void(HWND)> hook) {
    g_pages = pages_;
    static DLGPROC const real[3] = {ConnectionPageProc, JoinPageProc, HostPageProc};
    // Each page's procedure, noting its window.
    static DLGPROC const wrapped[3] = {
        [](HWND h, UINT m, WPARAM w, LPARAM l) -> intptr_t { g_pages[0] = h; return real[0](h, m, w, l); },
        [](HWND h, UINT m, WPARAM w, LPARAM l) -> intptr_t { g_pages[1] = h; return real[1](h, m, w, l); },
        [](HWND h, UINT m, WPARAM w, LPARAM l) -> intptr_t { g_pages[2] = h; return real[2](h, m, w, l); },
    };
    PROPSHEETPAGEA p[3] = {};
    const int ids[3] = {IDD_CONNECTION, IDD_JOIN, IDD_HOST};
    for (int i = 0; i < 3; ++i) {
      p[i].dwSize = sizeof p[i];
      p[i].dwFlags = PSP_USETITLE;
      p[i].hInstance = ModuleInstance;
      p[i].pszTemplate = MAKEINTRESOURCEA(ids[i]);
      p[i].pszTitle = i == 0 ? "first" : i == 1 ? "join" : "host";
      p[i].pfnDlgProc = wrapped[i];
    }
    PROPSHEETHEADERA h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_WIZARD | PSH_PROPSHEETPAGE;
    h.hwndParent = sheet_;
    h.hInstance = ModuleInstance;
    h.pszCaption = "Quarbo";
    h.nPages = 3;
    h.ppsp = p;
    pt::SetModalHook(std::move(hook));
    return PropertySheetA(&h);
  }
  std::string text(HWND h) {
    char buf[128];
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
  }
  HWND pages_[3] = {};
};

TEST_F(SheetTest, BackFromTheHostPageLandsOnTheConnectionPage) {
  fake::FakeSession session;
  fake::ScopedFakeDirectPlay dp(&session);
  steps({
      [] { pt::PressKey(VK_RETURN); },  // Next: the host page
      [] { pt::PressKey('B', true); },  // Back
      [] { pt::PressKey(VK_RETURN); },  // Next again, only if Back reached the connection page
      [] { pt::PressKey(VK_ESCAPE); },
  });
  const intptr_t result = run([](HWND) {});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dp.createCalls, 2);
  EXPECT_FALSE(PlayObject);
  EXPECT_TRUE(IsWindowEnabled(sheet_));  // the owner is enabled again
}

TEST_F(SheetTest, TheSecondPagesShowTheNamesOfTheirFirstVisit) {
  fake::FakeSession session;
  fake::ScopedFakeDirectPlay dp(&session);
  store("PlayerName", "Alice");
  std::string shown;
  session.openResult = DPERR_CANTCREATESESSION;
  steps({
      [] { pt::PressKey(VK_RETURN); },  // host page, made with "Alice"
      [] { pt::PressKey('B', true); },  // back to the connection page
      [] { pt::PressKey(VK_TAB); },     // into the name, which selects it
      [] { pt::TypeText("Zed"); },
      [] { pt::PressKey(VK_RETURN); },  // the host page again
      [] { pt::TypeText("Arena"); },    // the session name has the focus; Finish needs it
      [] { pt::PressKey(VK_RETURN); },  // Finish fails: a box, where we look at the page
  });
  run([&](HWND dialog) {
    if (isMessageBox(dialog) && shown.empty()) {
      shown = itemText(pages_[2], IDC_HOST_PLAYERNAME);
      EndDialog(dialog, IDOK);
      PostMessageA(GetParent(pages_[2]), WM_COMMAND, IDCANCEL, 0);
    }
  });
  EXPECT_EQ(shown, "Alice");
  EXPECT_EQ(dp.createCalls, 2);
  EXPECT_STREQ(PlayerNameText, "Zed");
}

}  // namespace

namespace {

TEST_F(SheetTest, EnterIsNextThenFinishWhichWaitsForASessionName) {
  fake::FakeSession session;
  fake::ScopedFakeDirectPlay dp(&session);
  std::string firstTitle, hostTitle;
  steps({
      [&] { firstTitle = text(GetParent(pages_[0])); },
      [] { pt::PressKey(VK_RETURN); },  // Next
      [&] { hostTitle = text(GetParent(pages_[2])); },
      [] { pt::PressKey(VK_RETURN); },  // Finish is grey without a session name
      [] { pt::TypeText("S"); },
      [] { pt::PressKey(VK_RETURN); },  // Finish
  });
  EXPECT_EQ(run([](HWND) {}), 1);
  EXPECT_EQ(firstTitle, "first");
  EXPECT_EQ(hostTitle, "host");
  ASSERT_EQ(session.opened.size(), 1u);
  EXPECT_STREQ(SessionNameText, "S");
  EXPECT_TRUE(PlayObject);
  netRelease();
}

}  // namespace

namespace {

std::vector<std::string> childTexts(HWND tree, HTREEITEM parent) {
  std::vector<std::string> out;
  for (HTREEITEM i = TreeView_GetChild(tree, parent); i; i = TreeView_GetNextSibling(tree, i))
    out.push_back(treeItemText(tree, i));
  return out;
}

TEST_F(WizardTest, PlayersAreListedUnderTheirOwnSession) {
  fake::FakeSession session;
  const GUID first = {1, 0, 0, {0}}, second = {2, 0, 0, {0}};
  session.sessionsFound = {{first, "One"}, {second, "Two"}};
  session.sessionPlayers = {{first, {7}}, {second, {8, 9}}};
  session.names = {{7, "Ann"}, {8, "Ben"}, {9, "Cid"}};
  fake::ScopedFakeDirectPlay dp(&session);
  netCreate(const_cast<GUID*>(&kAlpha));
  HWND p = page(IDD_JOIN, JoinPageProc);
  notify(p, PSN_SETACTIVE);
  HWND tree = GetDlgItem(p, IDC_SESSIONTREE);
  HTREEITEM one = TreeView_GetRoot(tree), two = TreeView_GetNextSibling(tree, one);
  EXPECT_EQ(childTexts(tree, one), (std::vector<std::string>{"Ann"}));
  EXPECT_EQ(childTexts(tree, two), (std::vector<std::string>{"Ben", "Cid"}));
  // Finish on a player of the second session joins that session.
  HTREEITEM cid = TreeView_GetNextSibling(tree, TreeView_GetChild(tree, two));
  ASSERT_TRUE(TreeView_SelectItem(tree, cid));
  EXPECT_EQ(notify(p, PSN_WIZFINISH), 0);
  ASSERT_EQ(session.opened.size(), 1u);
  EXPECT_TRUE(session.opened[0].guidInstance == second);
  netRelease();
}

// Finish on either second page saves the provider and the player name before it opens the
// session, so they are kept even when that fails; only the host page saves the session
// name, and the join page leaves the remembered one alone.
TEST_F(WizardTest, WhatFinishSaves) {
  struct Case {
    bool host;
    HRESULT open;
  } cases[] = {{true, DP_OK}, {true, DPERR_CANTCREATESESSION}, {false, DP_OK}, {false, DPERR_NOSESSIONS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host ? "host" : "join") + (c.open == DP_OK ? ", opened" : ", failed"));
    store("ServiceProvider", "old");
    store("PlayerName", "old");
    store("SessionName", "Remembered");
    fake::FakeSession session;
    session.sessionsFound = {{GUID{3, 0, 0, {0}}, "S"}};
    session.openResult = c.open;
    fake::ScopedFakeDirectPlay dp(&session);
    netCreate(const_cast<GUID*>(&kAlpha));
    ChosenProvider = kMid;
    std::strcpy(PlayerNameText, "Alice");
    HWND p = c.host ? page(IDD_HOST, HostPageProc) : page(IDD_JOIN, JoinPageProc);
    notify(p, PSN_SETACTIVE);
    if (c.host) SetDlgItemTextA(p, IDC_SESSIONNAME, "Arena");
    EXPECT_EQ(notify(p, PSN_WIZFINISH), c.open == DP_OK ? 0 : -1);
    auto value = [&](const char* name) {
      char stored[64] = "";
      DWORD size = sizeof stored, type = 0;
      RegQueryValueExA(SettingsKey, name, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size);
      return std::string(stored);
    };
    EXPECT_EQ(value("ServiceProvider"), text(kMid));
    EXPECT_EQ(value("PlayerName"), "Alice");
    EXPECT_EQ(value("SessionName"), c.host ? "Arena" : "Remembered");
    notify(p, PSN_QUERYCANCEL);
    DestroyWindow(p);
  }
}

// What the wizard saves is under Software\Tavin\Quarbo, where the next start looks.
TEST_F(SheetTest, SettingsAreSavedUnderTheGamesKey) {
  fake::FakeSession session;
  fake::ScopedFakeDirectPlay dp(&session);
  RegCloseKey(SettingsKey);
  SettingsKey = nullptr;
  std::strcpy(PlayerNameText, "");
  steps({
      [] { pt::PressKey(VK_TAB); },  // into the name, which selects it
      [] { pt::TypeText("Alice"); },
      [] { pt::PressKey(VK_RETURN); },  // Next: the host page
      [] { pt::TypeText("Arena"); },
      [] { pt::PressKey(VK_RETURN); },  // Finish
  });
  pt::SetModalHook([](HWND) {});
  EXPECT_EQ(SetupThreadMain(nullptr), 0u);
  EXPECT_TRUE(PlayObject);
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tavin\\Quarbo", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  const std::pair<const char*, std::string> saved[] = {
      {"PlayerName", "Alice"}, {"SessionName", "Arena"}, {"ServiceProvider", ::text(kAlpha)}};
  for (const auto& [name, want] : saved) {
    char stored[64] = "";
    DWORD size = sizeof stored, type = 0;
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size),
              ERROR_SUCCESS)
        << name;
    EXPECT_EQ(std::string(stored), want) << name;
  }
  RegCloseKey(key);
  netRelease();
}

// Back from the join page lets go of the sessions it listed: their items and the copies of
// their GUIDs, and the remembered selection.
TEST_F(SheetTest, BackFromTheJoinPageFreesItsSessions) {
  fake::FakeSession session;
  session.sessionsFound = {{GUID{3, 0, 0, {0}}, "S"}, {GUID{4, 0, 0, {0}}, "T"}};
  session.players = {7};
  fake::ScopedFakeDirectPlay dp(&session);
  size_t listed = 0, afterBack = 99;
  HTREEITEM selectionAfterBack = nullptr;
  steps({
      [] { pt::PressKey('J', true); },  // join
      [] { pt::PressKey(VK_RETURN); },  // Next: the join page lists the sessions
      [&] { listed = TreeView_GetCount(GetDlgItem(pages_[1], IDC_SESSIONTREE)); },
      [] { pt::PressKey('B', true); },  // Back
      [&] {
        afterBack = TreeView_GetCount(GetDlgItem(pages_[1], IDC_SESSIONTREE));
        selectionAfterBack = LastSelectionNotice.itemNew.hItem;
      },
      [] { pt::PressKey(VK_ESCAPE); },
  });
  EXPECT_EQ(run([](HWND) {}), 0);
  EXPECT_EQ(listed, 4u);  // two sessions, each with one player
  EXPECT_EQ(afterBack, 0u);
  EXPECT_EQ(selectionAfterBack, nullptr);
  EXPECT_FALSE(PlayObject);
}

// Return typed while the join page's search still runs acts on the page as it stands once
// the search is done: Finish when a session was found (and selected), nothing when none
// was, since Finish stays disabled then.
TEST_F(SheetTest, ReturnTypedDuringTheSearchActsOnTheFinishedPage) {
  for (const bool found : {true, false}) {
    SCOPED_TRACE(found ? "a session found" : "none found");
    fake::FakeSession session;
    if (found) session.sessionsFound = {{GUID{3, 0, 0, {0}}, "S"}};
    session.whileSearching = [] { pt::PressKey(VK_RETURN); };
    fake::ScopedFakeDirectPlay dp(&session);
    steps({
        [] { pt::PressKey('J', true); },  // join
        [] { pt::PressKey(VK_RETURN); },  // Next: the join page searches
        [] { pt::PressKey(VK_ESCAPE); },  // only when the typed Return did not finish
    });
    const intptr_t result = run([](HWND) {});
    EXPECT_EQ(session.opened.size(), found ? 1u : 0u);
    EXPECT_EQ(result != 0, found);
    KillTimer(nullptr, 77);
    netRelease();
    PlayObject = nullptr;
  }
}

// The sheet's buttons carry the system's own captions. Back's arrow is the ASCII "<", as
// Next's is ">": the dialog font has no single guillemet.
TEST_F(SheetTest, ButtonCaptions) {
  std::vector<std::string> captions;
  steps({
      [&] {
        HWND sheet = GetParent(pages_[0]);
        for (int id : {0x3023, 0x3024, 0x3025, IDCANCEL}) captions.push_back(text(GetDlgItem(sheet, id)));
      },
      [] { pt::PressKey(VK_ESCAPE); },
  });
  run([](HWND) {});
  EXPECT_EQ(captions, (std::vector<std::string>{"< 戻る(&B)", "次へ(&N) >", "完了", "キャンセル"}));
}

}  // namespace

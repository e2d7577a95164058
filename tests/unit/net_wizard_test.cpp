// The setup wizard's pages against the window layer without a display and a fake session
// platform: GUID text, provider preselection, button states, joining through a player
// item, the players listed under their sessions and what Finish saves.
#include "tests/unit/net_wizard_fixture.h"

namespace {

using namespace wizardtest;  // the fixtures, providers and helpers

// The zero GUID is in the list because a refused text that began with a brace also leaves zeros
// behind. Only the result, 0 here and E_FAIL there, tells the two apart.
TEST(GuidText, RoundTripsInTheRegistryForm) {
  for (const GUID& g : {kAlpha, kMid, kZeta, GUID{}}) {
    GUID back{};
    EXPECT_EQ(parse(text(g), &back), 0);
    EXPECT_TRUE(back == g) << text(g);
  }
  // The last eight bytes of the GUID are split in two: the first two make the fourth group and the
  // other six the fifth, each in memory order.
  EXPECT_EQ(text(kAlpha), "{A1A2A3A4-B1B2-C1C2-0102-030405060708}");
  // Reading takes hex digits of either case, though writing gives capitals.
  GUID lower{};
  EXPECT_EQ(parse("{a1a2a3a4-b1b2-c1c2-0102-030405060708}", &lower), 0);
  EXPECT_TRUE(lower == kAlpha);
}

TEST(GuidText, RefusesWhatIsNotAGuid) {
  const GUID marker = kZeta;
  // The texts go wrong in one place each: no opening brace, nothing at all, no closing brace, one
  // digit too many in the last group (13), one too few (11), an end inside the first group, and a
  // brace alone.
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
    // Each case starts from the marker, so a GUID left as it was can be told from one that was
    // cleared.
    GUID g = marker;
    EXPECT_EQ(parse(c.text, &g), E_FAIL) << c.text;
    if (c.untouched)
      EXPECT_TRUE(g == marker) << c.text;
    else
      EXPECT_TRUE(g == GUID{}) << c.text;
  }
}

// A character that is no hex digit counts as 0, so a caller cannot tell it from '0' by this value.
// The cases include the direct neighbours of the three digit ranges: '/' and ':' around the
// numbers, '@' and 'G' around the capitals, '`' and 'g' around the small letters. 0xE3 stands for
// a byte above ASCII.
TEST(GuidText, HexDigitValues) {
  const std::pair<int, int> cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10},
                                       {'F', 15}, {'g', 0}, {'G', 0}, {'-', 0}, {0, 0},
                                       {'/', 0}, {':', 0}, {'@', 0}, {'`', 0}, {0xE3, 0}};
  for (auto [c, v] : cases) EXPECT_EQ(hexDigitValue(c), v) << c;
}

// A stored GUID selects the row of the provider it names. With no value, a well-formed GUID that
// no provider has, or text that does not parse, the selection falls back to row 0. The null case
// has to come first, since nothing in the loop removes a value once it is stored.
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

// Each page reads the stored name when it is created, so every change to the store needs a new
// page to show its effect.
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
  // 64 letters and the terminating zero take 65 bytes, one letter more than the longest name that
  // is accepted.
  store("PlayerName", std::string(64, 'x'));
  p = page(IDD_CONNECTION, ConnectionPageProc);
  EXPECT_EQ(itemText(p, IDC_PLAYERNAME), user);
  notify(p, PSN_QUERYCANCEL);
}

// 63 bytes hold exactly 21 of the three-byte characters, so the expected prefix ends after a whole
// character. The name is taken from the field when Next is pressed, which also creates a play
// object, hence the fake platform.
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

// The page answers PSN_WIZNEXT with the page to go to: IDD_HOST jumps to the host page, while 0
// lets the sheet go on to the page that follows, the join page.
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
  // BM_SETCHECK only changes the mark and sends the parent no click, so the test sends the
  // BN_CLICKED itself: the code in the high word of wParam, the control's id in the low word.
  SendMessageA(p, WM_COMMAND, (WPARAM(BN_CLICKED) << 16) | IDC_JOINGAME, 0);
  EXPECT_EQ(IsHost, 0);
  EXPECT_EQ(notify(p, PSN_WIZNEXT), 0);
  // Each Next creates a play object anew, even when one exists from an earlier Next.
  EXPECT_EQ(dp.createCalls, 2);
  // FALSE lets the sheet close, and the same notice has released the play object.
  EXPECT_EQ(notify(p, PSN_QUERYCANCEL), FALSE);
  EXPECT_FALSE(PlayObject);
}

// The provider list must be emptied before the page is made, because the page fills its list box
// and picks the selection as it is created. Next answers 0 although a new page starts with the
// host button checked.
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

// The second argument of the fake makes the creation fail. The user sees a box, and the wizard
// goes on to the join page instead of staying.
TEST_F(WizardTest, FailedCreateShowsStringFortyOneAndStillMovesOn) {
  fake::FakeSession session;
  fake::ScopedFakeDirectPlay dp(&session, DPERR_UNAVAILABLE);
  HWND p = page(IDD_CONNECTION, ConnectionPageProc);
  EXPECT_EQ(notify(p, PSN_WIZNEXT), 0);
  // This has to stop the test when no box was shown, since back() on an empty vector is undefined.
  ASSERT_FALSE(pt::ShownBoxes().empty());
  EXPECT_EQ(pt::ShownBoxes().back().text, "DirectPlay object create failed");
  EXPECT_FALSE(PlayObject);
}

TEST_F(WizardTest, HostPageFinishNeedsASessionName) {
  fake::FakeSession session;
  fake::ScopedFakeDirectPlay dp(&session);
  // The page is tested without the connection page before it, so the test does what that page's
  // Next would have done: create the play object and set the player name. The name must be there
  // before the page is made, which copies it into its field.
  netCreate(const_cast<GUID*>(&kAlpha));
  std::strcpy(PlayerNameText, "Alice");
  HWND p = page(IDD_HOST, HostPageProc);
  EXPECT_EQ(itemText(p, IDC_HOST_PLAYERNAME), "Alice");
  notify(p, PSN_SETACTIVE);
  EXPECT_EQ(lastButtons(), long(PSWIZB_BACK | PSWIZB_DISABLEDFINISH));
  // Changing the text is enough to switch Finish on or off; the page needs no new PSN_SETACTIVE
  // for it.
  SetDlgItemTextA(p, IDC_SESSIONNAME, "Arena");
  EXPECT_EQ(lastButtons(), long(PSWIZB_BACK | PSWIZB_FINISH));
  SetDlgItemTextA(p, IDC_SESSIONNAME, "");
  EXPECT_EQ(lastButtons(), long(PSWIZB_BACK | PSWIZB_DISABLEDFINISH));
  // Back names its target because the page before this one in the sheet's order is the join page.
  EXPECT_EQ(notify(p, PSN_WIZBACK), IDD_CONNECTION);

  SetDlgItemTextA(p, IDC_SESSIONNAME, "Arena");
  session.openResult = DPERR_CANTCREATESESSION;
  // -1 keeps the sheet open, so the same page can try again below with the same play object.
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

// A player's item stands for the session it is listed under. The second session is selected at
// first, so joining the first one shows that Finish follows the new selection up to its parent.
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
  // The one player is reported for both sessions: two session items and two player items.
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
  // The fake counts nextId up after giving an id out, so the last player created has the id just
  // below it.
  EXPECT_EQ(LocalPlayerId, DPID(session.nextId - 1));
  netRelease();
}

// Joining takes two steps, opening the session and then creating the player, and each has its own
// message. The second attempt lets the open succeed so that the player step is reached.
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

// Lists the direct children only, in the order the tree shows them, and gives an empty list for an
// item without children.
std::vector<std::string> childTexts(HWND tree, HTREEITEM parent) {
  std::vector<std::string> out;
  for (HTREEITEM i = TreeView_GetChild(tree, parent); i; i = TreeView_GetNextSibling(tree, i))
    out.push_back(treeItemText(tree, i));
  return out;
}

// Here each session has its own players, unlike the shared list in APlayerItemJoinsItsSession, so
// a player put under the wrong session would show up in the texts.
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
    // The stored values outlast a pass of the loop, so each pass sets them back. Otherwise what an
    // earlier pass saved could satisfy the checks of a later one.
    store("ServiceProvider", "old");
    store("PlayerName", "old");
    store("SessionName", "Remembered");
    fake::FakeSession session;
    // The join page needs a session to select, or there would be nothing for Finish to join.
    session.sessionsFound = {{GUID{3, 0, 0, {0}}, "S"}};
    session.openResult = c.open;
    fake::ScopedFakeDirectPlay dp(&session);
    netCreate(const_cast<GUID*>(&kAlpha));
    // This differs from the provider the play object was created with, which shows that the saved
    // value comes from ChosenProvider.
    ChosenProvider = kMid;
    std::strcpy(PlayerNameText, "Alice");
    HWND p = c.host ? page(IDD_HOST, HostPageProc) : page(IDD_JOIN, JoinPageProc);
    notify(p, PSN_SETACTIVE);
    if (c.host) SetDlgItemTextA(p, IDC_SESSIONNAME, "Arena");
    EXPECT_EQ(notify(p, PSN_WIZFINISH), c.open == DP_OK ? 0 : -1);
    // The buffer starts empty, so a value that does not exist reads as "" and fails the
    // comparison.
    auto value = [&](const char* name) {
      char stored[64] = "";
      DWORD size = sizeof stored, type = 0;
      RegQueryValueExA(SettingsKey, name, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size);
      return std::string(stored);
    };
    EXPECT_EQ(value("ServiceProvider"), text(kMid));
    EXPECT_EQ(value("PlayerName"), "Alice");
    EXPECT_EQ(value("SessionName"), c.host ? "Arena" : "Remembered");
    // Cancel releases the play object while this pass's fake session still exists; both fakes go
    // at the end of the loop body.
    notify(p, PSN_QUERYCANCEL);
    DestroyWindow(p);
  }
}

// What the wizard saves is under Software\Tavin\Quarbo, where the next start looks.
}  // namespace

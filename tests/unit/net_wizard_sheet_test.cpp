// The whole wizard sheet driven by keys against the window layer without a display and a
// fake session platform: Enter for Next and Finish, Back to the connection page, the names
// of the first visit, what is saved and freed, keys typed during the search, the captions,
// and the focus and mnemonics on each page.
#include "tests/unit/net_wizard_fixture.h"

namespace {

using namespace wizardtest;  // the fixtures, providers and helpers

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

// Keys as the system has them in the wizard: each page, as it is shown, gives the focus to
// its first control in tab order (the join page's procedure gives it to the tree); Alt and
// a caption's underlined letter moves the focus there and never types the letter, nor does
// Alt with a letter that no caption underlines. A label's letter reaches its page's field
// even where the label comes after it in the template.
TEST_F(SheetTest, PagesGiveTheFocusAndAltMnemonicsTypeNothing) {
  fake::FakeSession session;
  session.sessionsFound = {{GUID{3, 0, 0, {0}}, "S"}};
  fake::ScopedFakeDirectPlay dp(&session);
  store("PlayerName", "Alice");
  store("SessionName", "Arena");
  struct Seen {
    std::string what;
    int focus;  // the control id with the focus, -1 when it is none of the page's
    std::string text;
  };
  std::vector<Seen> seen;
  auto look = [&](const char* what, int page, int textId) {
    return [&seen, what, page, textId, this] {
      int id = -1;
      for (int c : {IDC_PROVIDERLIST, IDC_PLAYERNAME, IDC_SESSIONNAME, IDC_SESSIONTREE})
        if (GetFocus() && GetFocus() == GetDlgItem(pages_[page], c)) id = c;
      seen.push_back({what, id, textId ? itemText(pages_[page], textId) : ""});
    };
  };
  steps({
      look("first page shown", 0, IDC_PLAYERNAME),
      [] { pt::PressKey('N', true); },  // the name's caption
      look("Alt+N", 0, IDC_PLAYERNAME),
      [] { pt::PressKey('Q', true); },  // underlined nowhere
      look("Alt+Q in the name", 0, IDC_PLAYERNAME),
      [] { pt::TypeText("Zed"); },  // Alt+N selected the name: typing replaces it
      look("typed", 0, IDC_PLAYERNAME),
      [] { pt::PressKey(VK_RETURN); },  // Next: the host page
      look("host page shown", 2, IDC_SESSIONNAME),
      [] { pt::PressKey(VK_TAB); },  // to Back, a button: a letter alone is a mnemonic
      [] { pt::PressKey('S'); },       // back to the session name
      look("S on a button", 2, IDC_SESSIONNAME),
      [] { pt::PressKey('B', true); },  // Back
      [] { pt::PressKey('J', true); },  // join
      [] { pt::PressKey(VK_RETURN); },  // Next: the join page
      look("join page shown", 1, 0),
      [] { pt::PressKey(VK_ESCAPE); },
  });
  EXPECT_EQ(run([](HWND) {}), 0);
  const std::vector<std::pair<int, std::string>> want = {
      {IDC_PROVIDERLIST, "Alice"}, {IDC_PLAYERNAME, "Alice"}, {IDC_PLAYERNAME, "Alice"},
      {IDC_PLAYERNAME, "Zed"},     {IDC_SESSIONNAME, "Arena"}, {IDC_SESSIONNAME, "Arena"},
      {IDC_SESSIONTREE, ""}};
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(seen[i].what);
    EXPECT_EQ(seen[i].focus, want[i].first);
    EXPECT_EQ(seen[i].text, want[i].second);
  }
  EXPECT_STREQ(PlayerNameText, "Zed");
}

}  // namespace

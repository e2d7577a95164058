// What the setup wizard's tests share: the window layer without a display, a fake session
// platform with three providers listed out of order, the settings key in a private
// directory, the pages made one by one, and the whole sheet driven by steps of keys.
#pragma once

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

namespace wizardtest {

namespace pt = platform::testing;

// Message boxes have the caption "Quarbo Message"; the sheet has its page's title.
inline bool isMessageBox(HWND dialog) {
  char caption[64];
  GetWindowTextA(dialog, caption, sizeof caption);
  return std::string(caption) == "Quarbo Message";
}

inline const GUID kAlpha = {0xA1A2A3A4, 0xB1B2, 0xC1C2, {1, 2, 3, 4, 5, 6, 7, 8}};
inline const GUID kMid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
inline const GUID kZeta = {0xFFEEDDCC, 0xBBAA, 0x9988, {0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0}};

// Providers listed out of order: the list sorts them to Alpha, Mid, Zeta.
inline std::vector<std::pair<GUID, std::string>> g_providers;
inline HRESULT fakeProviders(LPDPENUMDPCALLBACKA callback, void* context) {
  for (auto& [g, name] : g_providers) {
    GUID copy = g;
    std::string n = name;
    if (!callback(&copy, n.data(), 1, 0, context)) break;
  }
  return DP_OK;
}

inline std::string text(const GUID& g) {
  wchar_t wide[39];
  EXPECT_EQ(guidToText(g, wide), 38);
  std::string out;
  for (int i = 0; wide[i]; ++i) out += char(wide[i]);
  return out;
}

inline HRESULT parse(const std::string& s, GUID* g) {
  std::wstring w(s.begin(), s.end());
  return textToGuid(w.c_str(), g);
}

// The text of one item of a tree view.
inline std::string treeItemText(HWND tree, HTREEITEM item) {
  char name[64];
  TVITEMA it{};
  it.mask = TVIF_TEXT;
  it.hItem = item;
  it.pszText = name;
  it.cchTextMax = sizeof name;
  TreeView_GetItem(tree, &it);
  return name;
}

inline LRESULT sheetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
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

// The whole sheet, driven by keys as the player would: one step each time the program
// has nothing else to do, as a player's keys come.
inline std::deque<std::function<void()>> g_steps;
inline HWND* g_pages = nullptr;  // the running test's page windows
inline void nextStep(HWND, UINT, uintptr_t, DWORD) {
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

}  // namespace wizardtest

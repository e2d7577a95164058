// The host-address prompt of the UDP/IP provider, and the remembered last answer.
#include "platform/dplay/address_prompt.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

#include "platform/commctrl/commctrl.h"
#include "platform/registry/registry.h"

namespace dplay {
namespace {

constexpr int kAddressEdit = 100, kReason = 101;
// The longest address accepted, in bytes; the text buffers add one more for the terminator.
constexpr size_t kMaxAddress = 255;
constexpr const char* kSettingsKey = "Software\\Quarbo\\DirectPlay UDP";
constexpr const char* kSettingsValue = "HostAddress";

// Gives the last accepted address, or an empty string when the key cannot be opened or the value
// is missing, too long or not a REG_SZ. The create call opens an existing key and makes an absent
// one, so a first run gets as far as the query and fails there.
std::string remembered() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return "";
  // PromptProc reads at most 255 bytes from the field, so what remember stores is at most 256 with
  // its terminator and just fits here.
  char text[kMaxAddress + 1] = {};
  DWORD type = 0, size = sizeof text;
  std::string out;
  if (RegQueryValueExA(key, kSettingsValue, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
          ERROR_SUCCESS &&
      type == REG_SZ)
    out = text;
  RegCloseKey(key);
  return out;
}

// A failure here is dropped: PromptProc has already handed the address to the provider, so only
// the next prompt's suggestion is lost.
void remember(const std::string& address) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  // The size of a REG_SZ value counts the terminator, hence the + 1.
  RegSetValueExA(key, kSettingsValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(address.c_str()),
                 DWORD(address.size() + 1));
  RegCloseKey(key);
}

std::string trimmed(const std::string& s) {
  // What is kept is the half-open range [a, b). The second loop stops at a, so a text of blanks
  // alone gives an empty string.
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

// Ends the dialog with 1 once an answer is accepted and with 0 on cancel; the callers tell the two
// apart by that number. A refused address leaves the dialog open with the reason shown.
intptr_t PromptProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, kAddressEdit, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_COMMAND:
      // Cancel changes neither the provider's address nor the remembered one.
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK) {
        char text[kMaxAddress + 1];
        GetDlgItemTextA(dialog, kAddressEdit, text, sizeof text);
        const std::string address = trimmed(text);
        std::string why;
        // A blank answer skips the check, since it is valid: it goes on as "", which tells the
        // provider to ask no particular host, and is remembered as blank too.
        if (!address.empty() && !CheckHostAddress(address, &why)) {
          // Nothing is sent to an address that does not work; the player may mend it.
          SetDlgItemTextA(dialog, kReason, why.c_str());
          return TRUE;
        }
        platform::SetDirectPlayHostAddress(address.c_str());
        remember(address);
        EndDialog(dialog, 1);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

platform::DialogControl control(const char* cls, const char* text, int id, DWORD style, int x, int y,
                                int cx, int cy) {
  platform::DialogControl c;
  c.className = cls;
  c.text = text;
  c.id = id;
  c.style = WS_CHILD | WS_VISIBLE | style;
  c.x = x;
  c.y = y;
  c.cx = cx;
  c.cy = cy;
  return c;
}

// Runs the prompt modally and returns what PromptProc ended it with. `last` reaches WM_INITDIALOG
// as a bare pointer, so it has to live until the call returns, as it does here.
int askHostAddress(HWND owner, const std::string& notice) {
  const std::string last = remembered();
  return int(platform::DialogBoxFromTemplate(HostAddressPrompt(notice), owner, PromptProc,
                                             LPARAM(last.c_str())));
}

}  // namespace

// Splits at the last colon, checks the port and then the host, and only then looks the name up, so
// malformed text costs no network lookup. *why is written on failure only.
bool CheckHostAddress(const std::string& text, std::string* why) {
  std::string host = text;
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    char* end = nullptr;
    const long p = std::strtol(port.c_str(), &end, 10);
    // An empty port ("host:") and trailing characters ("80x") are refused. A number too large for
    // strtol comes back clamped and fails the range test.
    if (port.empty() || *end || p < 1 || p > 65535) {
      *why = "ポート番号が正しくありません: " + port;
      return false;
    }
  }
  // An empty host comes from text such as ":47624", where only the port was typed.
  if (host.empty() || host.size() > kMaxAddress ||
      host.find_first_of(" \t/\\") != std::string::npos) {
    *why = "アドレスが正しくありません: " + text;
    return false;
  }
  addrinfo hints{};
  // Restricts the lookup to IPv4, so a name that has only IPv6 addresses counts as not found.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0 || !list) {
    *why = "ホストが見つかりません: " + host;
    return false;
  }
  // Only whether the name resolves matters here; PromptProc passes on the text itself, not the
  // address found.
  freeaddrinfo(list);
  return true;
}

std::string NoGameAnsweredText(const std::string& address, uint16_t defaultPort) {
  std::string shown = trimmed(address);
  uint16_t port = defaultPort;
  const size_t colon = shown.rfind(':');
  if (colon != std::string::npos) {
    // More lenient than CheckHostAddress, since the number is only shown: "host:0" or "host:x"
    // falls back to defaultPort.
    const long p = std::strtol(shown.c_str() + colon + 1, nullptr, 10);
    if (p >= 1 && p <= 65535) port = uint16_t(p);
  }
  // A long name is cut, on a character's boundary, so that the line keeps to its box.
  constexpr size_t kShownBytes = 40;
  if (shown.size() > kShownBytes) {
    // Leaves room for the three dots: 50 ASCII bytes become 37 and "...", 40 in all. When byte 37
    // is a UTF-8 continuation byte (10xxxxxx), the cut moves back to its lead byte, so that
    // character is dropped whole.
    size_t cut = kShownBytes - 3;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown = shown.substr(0, cut) + "...";
  }
  return shown + " ではゲームが応答しませんでした。アドレスと、ホストのルーターが UDP ポート " +
         std::to_string(port) + " をホストのコンピュータに転送していることを確認してください。";
}

platform::DialogTemplate HostAddressPrompt(const std::string& notice) {
  // The notice's two extra lines push the buttons down.
  const int extra = notice.empty() ? 0 : 16;
  platform::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.caption = "セッションの検索";
  t.pointSize = 9;
  t.cx = 230;
  t.cy = 92 + extra;
  // The kReason line shows the notice at first, and PromptProc later overwrites it with the reason
  // for a refusal. With a notice it is 26 units high instead of 10, ending at 78, and the buttons
  // move from 71 to 87 to stay clear of it.
  t.controls = {
      control("STATIC",
              "参加するコンピュータの IP アドレスまたはホスト名を入力してください"
              "(&A)。空欄のままにすると、ローカル ネットワークを検索します。",
              -1, SS_LEFT, 7, 7, 216, 24),
      control("EDIT", "", kAddressEdit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 34, 216, 13),
      control("STATIC", notice.c_str(), kReason, SS_LEFT, 7, 52, 216, 10 + extra),
      control("BUTTON", "OK", IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, 118, 71 + extra, 50, 14),
      control("BUTTON", "キャンセル", IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, 173, 71 + extra, 50,
              14),
  };
  return t;
}

bool AskHostAddressOnce(bool* asked) {
  // The flag is set before the prompt appears, so a cancelled prompt also counts as asked and the
  // next call returns true without a dialog.
  if (*asked) return true;
  *asked = true;
  // A program without a window (a test peer, a tool) is never asked.
  HWND owner = GetActiveWindow();
  if (!owner) return true;
  return askHostAddress(owner, "") == 1;
}

// Has no asked flag, so it can prompt after every failed search. `address` only feeds the notice;
// the edit field is filled from the remembered value.
PromptAgain AskHostAddressAgain(const std::string& address, uint16_t defaultPort) {
  HWND owner = GetActiveWindow();
  if (!owner) return PromptAgain::NotShown;
  return askHostAddress(owner, NoGameAnsweredText(address, defaultPort)) == 1
             ? PromptAgain::Answered
             : PromptAgain::Cancelled;
}

}  // namespace dplay

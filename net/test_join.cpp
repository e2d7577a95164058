// Test builds only: joins a session as the wizard's join path would, without its pages.
#ifdef QUARBO_TEST_HOOKS

#include "net/test_join.h"

#include <cstdlib>
#include <cstring>

#include "app/shell.h"
#include "game/world.h"
#include "net/session.h"
#include "platform/win/message.h"

namespace {
constexpr size_t kLongestName = 63;
constexpr int kSearches = 10;  // each enumeration takes about a second

// Unset, empty and overlong values all count as absent: 63 characters pass, 64 give null. The
// result points into the environment and must not be freed.
const char* FromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value || std::strlen(value) > kLongestName) return nullptr;
  return value;
}

struct Search {
  const char* name;
  GUID instance;
  bool found;
};

BOOL OnSession(const DPSESSIONDESC2* desc, DWORD*, DWORD flags, void* context) {
  // This test comes first because there is no description on a timeout. Returning FALSE ends the
  // enumeration; TRUE would make it wait for another round.
  if (flags & DPESC_TIMEDOUT) return FALSE;
  auto* search = static_cast<Search*>(context);
  // Once found is set, later sessions of the same name are ignored.
  if (!search->found && desc->lpszSessionNameA &&
      std::strcmp(desc->lpszSessionNameA, search->name) == 0) {
    search->instance = desc->guidInstance;
    search->found = true;
  }
  return TRUE;
}
}  // namespace

bool TestJoinRequested() { return FromEnvironment("QUARBO_TEST_JOIN") != nullptr; }

DWORD TestJoinThreadMain(LPVOID) {
  Search search = {FromEnvironment("QUARBO_TEST_JOIN"), {}, false};
  const char* player = FromEnvironment("QUARBO_TEST_NAME");
  GUID provider = DPSPGUID_TCPIP;
  DPID id = 0;
  // From here `ok` carries the first failure along, and the short-circuits skip the remaining
  // steps.
  bool ok = search.name && SUCCEEDED(netCreate(&provider));
  for (int i = 0; ok && !search.found && i < kSearches; ++i)
    netEnumSessions(0, OnSession, &search, 0);
  ok = ok && search.found && SUCCEEDED(netJoinSession(&search.instance)) &&
       SUCCEEDED(netCreatePlayer(&id, player ? player : "Joiner", nullptr, nullptr, 0));
  if (ok) {
    // Both globals are set before the message is posted, so the window's thread finds them ready
    // when it handles it.
    LocalPlayerId = id;
    IsHost = 0;
  } else {
    netRelease();
  }
  PostMessageA(GameWindow, ok ? WM_USER : WM_USER + 1, 0, 0);
  return 0;
}

#endif

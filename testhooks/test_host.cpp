// Hosts a session as the wizard's host path would, without its pages.
#include "testhooks/test_host.h"

#include <cstdlib>
#include <cstring>

#include "core/shell.h"
#include "core/world.h"
#include "net/session.h"
#include "platform/win/message.h"

namespace {
constexpr size_t kLongestSessionName = 63;

const char* RequestedSession() {
  const char* name = std::getenv("QUARBO_TEST_HOST");
  // Unset, empty and overlong names all count as no request: 63 characters pass, 64 do not.
  if (!name || !*name || std::strlen(name) > kLongestSessionName) return nullptr;
  return name;
}
}  // namespace

bool TestHostRequested() { return RequestedSession() != nullptr; }

DWORD TestHostThreadMain(LPVOID) {
  const char* session = RequestedSession();
  GUID provider = DPSPGUID_TCPIP;
  DPID id = 0;
  // The chain stops at the first failure, so the player is created only in a session that is
  // already hosted, and LocalPlayerId and IsHost change only once all of it succeeded.
  bool ok = session && SUCCEEDED(netCreate(&provider)) && SUCCEEDED(netHostSession(session)) &&
            SUCCEEDED(netCreatePlayer(&id, "Tester", nullptr, nullptr, 0));
  if (ok) {
    LocalPlayerId = id;
    IsHost = 1;
  } else {
    netRelease();
  }
  PostMessageA(GameWindow, ok ? WM_USER : WM_USER + 1, 0, 0);
  return 0;
}

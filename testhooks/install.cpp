// Fills the game's hook table while the test program starts, before WinMain runs. This
// file is linked into the test program as an object of its own, so its constructor always
// runs there; the shipped program does not link it.
#include <cstdlib>

#include "core/test_hooks.h"
#include "platform/dplay/dplay.h"
#include "testhooks/controls_trace.h"
#include "testhooks/state_dump.h"
#include "testhooks/test_host.h"
#include "testhooks/test_spawn.h"

namespace {

void BeforeReceive() {
  ApplyTestFieldOnce();
  ApplyTestSpawnOnce();
}

struct Installer {
  Installer() {
    // QUARBO_TEST_HOST is read once here: Enter on the title then hosts that session.
    if (TestHostRequested()) TestHooks.setupThread = TestHostThreadMain;
    TestHooks.beforeReceive = BeforeReceive;
    TestHooks.afterReceive = DumpStateForTests;
    TestHooks.controlsRead = TraceControls;
    // QUARBO_TEST_LEASE: the router lease asked, in seconds, so a test sees renewals.
    if (const char* lease = std::getenv("QUARBO_TEST_LEASE"))
      platform::SetDirectPlayPortMappingLease(DWORD(std::strtoul(lease, nullptr, 10)));
  }
} installer;

}  // namespace

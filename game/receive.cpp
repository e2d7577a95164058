// The receive pass. It takes messages one at a time into ReceiveBuffer, which only grows,
// to the largest message seen, and is kept between passes, so nothing is allocated in
// steady state. The session service answers a buffer that is too small with the size it
// needs; the pass grows the buffer and asks again. A pass ends after kPassMessages
// messages or kPassMs milliseconds, whichever comes first: under a flood the rest wait
// for the next frame, so that the frames go on.
#include "game/receive.h"

#include <cstdlib>

#include "core/test_hooks.h"
#include "net/session.h"
#include "platform/win/system.h"

void* ReceiveBuffer = nullptr;
DWORD ReceiveBufferCapacity = 0;

namespace {
// Set while a pass runs. A handler may show a box; the box's own message loop runs the
// window timer, whose pass must neither handle messages out of order under the running
// one nor move ReceiveBuffer beneath it.
bool PassRunning = false;
constexpr int kPassMessages = 4096;
constexpr DWORD kPassMs = 5;

// Makes room for `needed` bytes; false (the old buffer kept) when that cannot be done.
bool reserveReceiveBuffer(DWORD needed) {
  if (needed > kMaxReceiveSize) return false;
  if (!ReceiveBuffer) {
    void* block = std::calloc(needed ? needed : 1, 1);
    if (!block) return false;
    ReceiveBuffer = block;
    ReceiveBufferCapacity = needed;
    return true;
  }
  if (ReceiveBufferCapacity >= needed) return true;
  void* grown = std::realloc(ReceiveBuffer, needed);
  if (!grown) return false;
  ReceiveBuffer = grown;
  ReceiveBufferCapacity = needed;
  return true;
}

HRESULT runPass() {
  DWORD size = ReceiveBufferCapacity;
  const DWORD start = timeGetTime();
  for (int taken = 0;; ++taken) {
    if (taken >= kPassMessages || timeGetTime() - start >= kPassMs) return DP_OK;
    DPID from = 0, to = 0;
    const HRESULT hr = netReceive(&from, &to, DPRECEIVE_ALL, ReceiveBuffer, &size);
    if (hr == DPERR_BUFFERTOOSMALL) {
      // `size` now holds the size the waiting message needs; ask again with it.
      if (!reserveReceiveBuffer(size)) return E_OUTOFMEMORY;
      continue;
    }
    if (FAILED(hr)) return hr;  // DPERR_NOMESSAGES ends every pass that drained the queue
    if (size == 0) return DP_OK;
    // The size is not reset to the capacity: a larger message is answered as too big and
    // grows the buffer as above.
    if (size > ReceiveBufferCapacity) return E_FAIL;  // the session broke its word
    if (from == DPID_SYSMSG)
      handleSystemMessage(ReceiveBuffer, size);
    else
      handleGameMessage(ReceiveBuffer, size, from);
  }
}
}  // namespace

HRESULT netPoll() {
  if (PassRunning) return DP_OK;
  if (TestHooks.beforeReceive) TestHooks.beforeReceive();
  PassRunning = true;
  const HRESULT hr = runPass();
  reportHeldDebugLines();
  PassRunning = false;
  if (TestHooks.afterReceive) TestHooks.afterReceive();
  return hr;
}

void freeReceiveBuffer() {
  std::free(ReceiveBuffer);
  ReceiveBuffer = nullptr;
  ReceiveBufferCapacity = 0;
}

// Provider list and object creation.
#include "platform/dplay/dplay.h"
#include "platform/dplay/session/session.h"

#include <algorithm>
#include <cstring>

namespace {
platform::DirectPlayCreateFn g_createOverride = nullptr;

// A writable array, because the callback takes a plain char*.
char g_udpName[] = "Internet UDP/IP (LAN or host address)";
}  // namespace

namespace platform {
void SetDirectPlayCreateForTest(DirectPlayCreateFn create) { g_createOverride = create; }

HRESULT GetDirectPlayTraffic(IDirectPlay2A* object, DirectPlayTraffic* out) {
  // The cast gives null both for a null object and for one of another class, such as a test's
  // replacement, so either ends as DPERR_INVALIDOBJECT.
  auto* session = dynamic_cast<dplay::Session*>(object);
  if (!session || !out) return DPERR_INVALIDOBJECT;
  session->traffic(out);
  return DP_OK;
}

DWORD GetDirectPlayRoutes(IDirectPlay2A* object, char* out, DWORD size) {
  auto* session = dynamic_cast<dplay::Session*>(object);
  const std::string text = session ? session->routes() : std::string();
  if (out && size) {
    // With size 8 and a text of 20 bytes, 7 are copied, out[7] gets the terminator and 20 is
    // returned, which tells the caller how much room the whole needs.
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
  }
  return DWORD(text.size());
}

WORD GetDirectPlayPort(IDirectPlay2A* object) {
  auto* session = dynamic_cast<dplay::Session*>(object);
  return session ? session->port() : 0;
}
}  // namespace platform

HRESULT DirectPlayCreate(GUID* provider, IDirectPlay** out, IUnknown* outer) {
  // Comes before the argument checks, so a replacement receives the arguments untouched.
  if (g_createOverride) return g_createOverride(provider, out, outer);
  if (!out) return DPERR_INVALIDPARAMS;
  *out = nullptr;
  // *out is already null here, so each failure below leaves it null.
  if (!provider || outer) return DPERR_INVALIDPARAMS;
  if (*provider != DPSPGUID_TCPIP) return DPERR_UNAVAILABLE;
  auto* session = new (std::nothrow) dplay::Session();
  if (!session) return DPERR_OUTOFMEMORY;
  *out = session;
  return DP_OK;
}

HRESULT DirectPlayEnumerateA(LPDPENUMDPCALLBACKA callback, void* context) {
  if (!callback) return DPERR_INVALIDPARAMS;
  // The callback takes a non-const GUID*, so it gets a local copy, valid only during the call.
  GUID provider = DPSPGUID_TCPIP;
  callback(&provider, g_udpName, 1, 0, context);
  return DP_OK;
}

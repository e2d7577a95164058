// Provider list and object creation. The networked provider is not built yet: there are
// no providers, and creation reports the provider unavailable.
#include "platform/dplay/dplay.h"

namespace {
platform::DirectPlayCreateFn g_createOverride = nullptr;
}

namespace platform {
void SetDirectPlayCreateForTest(DirectPlayCreateFn create) { g_createOverride = create; }
}  // namespace platform

HRESULT DirectPlayCreate(GUID* provider, IDirectPlay** out, IUnknown* outer) {
  if (g_createOverride) return g_createOverride(provider, out, outer);
  if (out) *out = nullptr;
  return DPERR_UNAVAILABLE;
}

HRESULT DirectPlayEnumerateA(LPDPENUMDPCALLBACKA callback, void*) {
  if (!callback) return DPERR_INVALIDPARAMS;
  return DP_OK;
}

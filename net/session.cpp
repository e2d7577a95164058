/*
 * Wraps a single DirectPlay object and passes the game's session, player and message calls on to
 * it. netCreate has to succeed before the other operations can do anything, and netRelease ends
 * that period by clearing the pointer they all test. Hosting, joining and searching start from the
 * same zeroed description, which carries the application GUID. The session description is a heap
 * block owned here: each netGetSessionDesc replaces it, so pointers into it do not survive the
 * next call or netRelease.
 */
#include "net/session.h"

#include <cstdlib>
#include <cstring>

IDirectPlay2A* PlayObject = nullptr;
DPSESSIONDESC2* SessionDescBuffer = nullptr;
const GUID ApplicationGuid = {
    0xF6482AA0, 0x3878, 0x11D0, {0x9C, 0x47, 0x00, 0x40, 0x26, 0x17, 0x1A, 0x4E}};

namespace {
void freeSessionDesc() {
  std::free(SessionDescBuffer);
  SessionDescBuffer = nullptr;
}

// DirectPlay reads dwSize to recognise the structure version, so it must be set. The zeroed rest
// counts as not specified.
DPSESSIONDESC2 describe() {
  DPSESSIONDESC2 desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  desc.guidApplication = ApplicationGuid;
  return desc;
}
}  // namespace

// DirectPlayCreate yields only the basic interface, so the ANSI version 2 interface is queried
// from it. PlayObject is simply overwritten, so an earlier object has to be released with
// netRelease first.
HRESULT netCreate(GUID* provider) {
  IDirectPlay* created = nullptr;
  const HRESULT hr = DirectPlayCreate(provider, &created, nullptr);
  if (FAILED(hr)) return hr;
  if (!created) return hr;
  const HRESULT query =
      created->QueryInterface(IID_IDirectPlay2A, reinterpret_cast<void**>(&PlayObject));
  if (FAILED(query)) PlayObject = nullptr;
  // The queried interface holds its own reference, so the first one is dropped whether or not the
  // query succeeded.
  created->Release();
  return query;
}

// Leaves the session but keeps the play object, so PlayObject stays set until netRelease.
HRESULT netClose() {
  if (!PlayObject) return E_FAIL;
  return PlayObject->Close();
}

HRESULT netCreatePlayer(DPID* id, const char* shortName, HANDLE event, void* data, DWORD size) {
  if (!PlayObject) return E_FAIL;
  DPNAME name;
  std::memset(&name, 0, sizeof name);
  name.dwSize = sizeof name;
  name.lpszShortNameA = const_cast<char*>(shortName);
  return PlayObject->CreatePlayer(id, &name, event, data, size, 0);
}

HRESULT netDestroyPlayer(DPID id) {
  if (!PlayObject) return E_FAIL;
  return PlayObject->DestroyPlayer(id);
}

HRESULT netEnumPlayers(GUID* session, LPDPENUMPLAYERSCALLBACK2 callback, void* context,
                       DWORD flags) {
  if (!PlayObject) return E_FAIL;
  return PlayObject->EnumPlayers(session, callback, context, flags);
}

HRESULT netEnumSessions(DWORD timeout, LPDPENUMSESSIONSCALLBACK2 callback, void* context,
                        DWORD flags) {
  if (!PlayObject) return E_FAIL;
  DPSESSIONDESC2 desc = describe();
  return PlayObject->EnumSessions(&desc, timeout, callback, context, flags);
}

bool netIsHostPlayer(DPID id) {
  if (!PlayObject) return false;
  DPCAPS caps{};
  caps.dwSize = sizeof caps;
  return SUCCEEDED(PlayObject->GetPlayerCaps(id, &caps, 0)) && (caps.dwFlags & DPCAPS_ISHOST);
}

HRESULT netGetPlayerData(DPID id, void* data, DWORD* size, DWORD flags) {
  if (!PlayObject) return E_FAIL;
  return PlayObject->GetPlayerData(id, data, size, flags);
}

HRESULT netSetPlayerData(DPID id, void* data, DWORD size, DWORD flags) {
  if (!PlayObject) return E_FAIL;
  return PlayObject->SetPlayerData(id, data, size, flags);
}

HRESULT netGetSessionDesc() {
  // Dropping the old block first means that a failure before the new allocation leaves a null
  // pointer, not a stale description.
  freeSessionDesc();
  if (!PlayObject) return E_FAIL;
  DWORD size = 0;
  // Asking with a null buffer is expected to fail with DPERR_BUFFERTOOSMALL and to report the size
  // needed; another result is handed back with no block allocated.
  const HRESULT query = PlayObject->GetSessionDesc(nullptr, &size);
  if (query != DPERR_BUFFERTOOSMALL) return query;
  if (size > kMaxSessionDescSize) return E_OUTOFMEMORY;
  // Never smaller than the record itself, so that readers of its fields stay inside.
  const size_t bytes = size < sizeof(DPSESSIONDESC2) ? sizeof(DPSESSIONDESC2) : size;
  void* block = std::calloc(1, bytes);
  if (!block) return E_OUTOFMEMORY;
  SessionDescBuffer = static_cast<DPSESSIONDESC2*>(block);
  // The block stays in SessionDescBuffer even if this second call fails, so the status has to be
  // checked, not just the pointer.
  return PlayObject->GetSessionDesc(block, &size);
}

HRESULT netHostSession(const char* sessionName) {
  if (!PlayObject) return E_FAIL;
  DPSESSIONDESC2 desc = describe();
  // The session outlives its creator, because another machine takes over as host, and players that
  // drop out abnormally are detected.
  desc.dwFlags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
  // Zero means no limit on the number of players.
  desc.dwMaxPlayers = 0;
  desc.lpszSessionNameA = const_cast<char*>(sessionName);
  return PlayObject->Open(&desc, DPOPEN_CREATE);
}

HRESULT netJoinSession(const GUID* instance) {
  if (!PlayObject) return E_FAIL;
  DPSESSIONDESC2 desc = describe();
  if (instance) desc.guidInstance = *instance;
  return PlayObject->Open(&desc, DPOPEN_JOIN);
}

HRESULT netReceive(DPID* from, DPID* to, DWORD flags, void* data, DWORD* size) {
  if (!PlayObject) return E_FAIL;
  return PlayObject->Receive(from, to, flags, data, size);
}

HRESULT netSend(DPID from, DPID to, DWORD flags, void* data, DWORD size) {
  if (!PlayObject) return E_FAIL;
  return PlayObject->Send(from, to, flags, data, size);
}

HRESULT netRelease() {
  if (!PlayObject) return E_FAIL;
  freeSessionDesc();
  // Release returns the remaining reference count, not a status. As an HRESULT, 0 is S_OK and a
  // small positive count still passes SUCCEEDED.
  const HRESULT hr = HRESULT(PlayObject->Release());
  PlayObject = nullptr;
  return hr;
}

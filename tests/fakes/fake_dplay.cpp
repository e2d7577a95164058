/*
 * Plays a multiplayer session in memory. The creation hook hands out a small object whose
 * QueryInterface leads to the test's own FakeSession; the code under test then works on that
 * session's player table, player data and inbox, and the test reads back the recorded calls and
 * sends. Messages enter through queue and queueDestroy and leave in order through Receive, which
 * keeps a message until the caller offers a large enough buffer. The creation function reaches the
 * current scope through a file-level pointer, so the scope must outlive the creation call.
 */
#include "tests/fakes/fake_dplay.h"

#include <algorithm>
#include <cstring>

namespace fake {
namespace {
ScopedFakeDirectPlay* g_active = nullptr;

HRESULT FakeCreate(GUID* provider, IDirectPlay** out, IUnknown*) {
  if (!g_active) return DPERR_UNAVAILABLE;
  ++g_active->createCalls;
  if (provider) g_active->lastProvider = *provider;
  if (FAILED(g_active->createResult)) return g_active->createResult;
  g_active->created.AddRef();
  *out = &g_active->created;
  return DP_OK;
}
}  // namespace

ScopedFakeDirectPlay::ScopedFakeDirectPlay(FakeSession* session, HRESULT result)
    : created(session), createResult(result) {
  g_active = this;
  // The class starts at one reference, but nobody holds this object until FakeCreate adds the
  // caller's, so a caller that releases what it was given brings the count back to 0.
  created.refs = 0;
  platform::SetDirectPlayCreateForTest(FakeCreate);
}

ScopedFakeDirectPlay::~ScopedFakeDirectPlay() {
  platform::SetDirectPlayCreateForTest(nullptr);
  g_active = nullptr;
}

HRESULT FakeDirectPlay::QueryInterface(REFIID riid, void** out) {
  // The session logs this call and counts the new reference; this object's own count does not
  // change, so the caller has to release both.
  if (riid == IID_IDirectPlay2A) return session_->QueryInterface(riid, out);
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakeSession::QueryInterface(REFIID riid, void** out) {
  calls.push_back("QueryInterface");
  if (FAILED(queryResult) || riid != IID_IDirectPlay2A) {
    *out = nullptr;
    return FAILED(queryResult) ? queryResult : E_NOINTERFACE;
  }
  ++refs;
  *out = static_cast<IDirectPlay2A*>(this);
  return DP_OK;
}

void FakeSession::queue(DPID from, DPID to, const std::vector<uint8_t>& bytes) {
  QueuedMessage m;
  m.from = from;
  m.to = to;
  m.bytes = bytes;
  inbox.push_back(std::move(m));
}

void FakeSession::queueDestroy(DPID id) {
  QueuedMessage m;
  m.from = DPID_SYSMSG;
  m.to = 0;
  m.destroyNotice = true;
  m.destroyedId = id;
  // The local data is copied now, so a SetPlayerData made after this does not alter the queued
  // notice. An id without a record gives a notice with no data.
  auto it = localData.find(id);
  if (it != localData.end()) m.localData = it->second;
  inbox.push_back(std::move(m));
}

void FakeSession::storeRecord(DPID id, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Replaces the whole record, so a shorter write leaves no tail of the longer one before it.
  localData[id].assign(p, p + size);
}

HRESULT FakeSession::Close() {
  calls.push_back("Close");
  return closeResult;
}

HRESULT FakeSession::CreatePlayer(DPID* id, DPNAME* name, HANDLE, void*, DWORD, DWORD) {
  calls.push_back("CreatePlayer");
  if (FAILED(createPlayerResult)) return createPlayerResult;
  *id = nextId++;
  // nextId only rises here, so the id of a destroyed player is not given out again.
  players.push_back(*id);
  if (name && name->lpszShortNameA) names[*id] = name->lpszShortNameA;
  return DP_OK;
}

HRESULT FakeSession::DestroyPlayer(DPID id) {
  calls.push_back("DestroyPlayer");
  if (FAILED(destroyPlayerResult)) return destroyPlayerResult;
  // Only the table entry goes. The name and local data stay, so GetPlayerData still answers for
  // this id, and an unknown id succeeds too.
  players.erase(std::remove(players.begin(), players.end(), id), players.end());
  return DP_OK;
}

HRESULT FakeSession::EnumPlayers(GUID* session, LPDPENUMPLAYERSCALLBACK2 cb, void* ctx,
                                 DWORD flags) {
  calls.push_back("EnumPlayers");
  if (FAILED(enumPlayersResult)) return enumPlayersResult;
  std::vector<DPID> snapshot = players;  // the callback may change the table
  if ((flags & DPENUMPLAYERS_SESSION) && session)
    for (const auto& [instance, ids] : sessionPlayers)
      if (instance == *session) snapshot = ids;
  for (DPID id : snapshot) {
    // The callback gets a pointer into this local copy, so it must copy the name if it wants to
    // keep it after returning.
    std::string n = names.count(id) ? names[id] : std::string();
    DPNAME name = {sizeof(DPNAME), 0, n.data(), nullptr};
    if (!cb(id, DPPLAYERTYPE_PLAYER, &name, 0, ctx)) break;
  }
  return DP_OK;
}

HRESULT FakeSession::EnumSessions(DPSESSIONDESC2*, DWORD, LPDPENUMSESSIONSCALLBACK2 cb, void* ctx,
                                  DWORD) {
  calls.push_back("EnumSessions");
  if (FAILED(enumSessionsResult)) return enumSessionsResult;
  // Called before the loop begins, so the hook may still change sessionsFound.
  if (whileSearching) whileSearching();
  DWORD timeout = 0;
  for (auto& [instance, name] : sessionsFound) {
    DPSESSIONDESC2 d{};
    d.dwSize = sizeof d;
    d.guidInstance = instance;
    std::string n = name;
    d.lpszSessionNameA = n.data();
    // A callback that returns zero ends the search at once, without the time-out notice below.
    if (!cb(&d, &timeout, 0, ctx)) return DP_OK;
  }
  cb(nullptr, &timeout, DPESC_TIMEDOUT, ctx);
  return DP_OK;
}

HRESULT FakeSession::GetPlayerCaps(DPID id, DPCAPS* caps, DWORD) {
  calls.push_back("GetPlayerCaps");
  // The caller must set dwSize beforehand; the structure is then cleared, so the size has to be
  // written again.
  if (!caps || caps->dwSize != sizeof(DPCAPS)) return DPERR_INVALIDPARAMS;
  *caps = DPCAPS{};
  caps->dwSize = sizeof(DPCAPS);
  if (hostPlayers.count(id)) caps->dwFlags |= DPCAPS_ISHOST;
  return DP_OK;
}

HRESULT FakeSession::GetPlayerData(DPID id, void* data, DWORD* size, DWORD) {
  calls.push_back("GetPlayerData");
  if (FAILED(getDataResult)) return getDataResult;
  if (failGetFor.count(id)) return DPERR_INVALIDPLAYER;
  auto it = localData.find(id);
  if (it == localData.end()) {
    *size = 0;
    return DP_OK;
  }
  // Supports the two-step read. For a 12-byte record, a call with size 0 fails and sets the size
  // to 12; a second call with a 12-byte buffer copies the record.
  if (*size < it->second.size()) {
    *size = DWORD(it->second.size());
    return DPERR_BUFFERTOOSMALL;
  }
  if (!it->second.empty()) std::memcpy(data, it->second.data(), it->second.size());
  *size = DWORD(it->second.size());
  return DP_OK;
}

std::vector<uint8_t> FakeSession::sessionDescBytes() const {
  // The fixed structure is followed by the name and its zero byte: for the default name "fake"
  // that is the structure size plus 5.
  std::vector<uint8_t> bytes(sizeof(DPSESSIONDESC2) + sessionName.size() + 1, 0);
  DPSESSIONDESC2 d;
  std::memset(&d, 0, sizeof d);
  d.dwSize = sizeof d;
  d.guidInstance = instance;
  d.dwCurrentPlayers = DWORD(players.size());
  std::memcpy(&bytes[0], &d, sizeof d);
  std::memcpy(&bytes[sizeof d], sessionName.c_str(), sessionName.size() + 1);
  return bytes;
}

HRESULT FakeSession::GetSessionDesc(void* data, DWORD* size) {
  calls.push_back("GetSessionDesc");
  std::vector<uint8_t> bytes = sessionDescBytes();
  if (!data) {
    *size = descReportedSize ? descReportedSize : DWORD(bytes.size());
    return descQueryResult;
  }
  if (FAILED(descReadResult)) return descReadResult;
  if (*size < bytes.size()) {
    *size = DWORD(bytes.size());
    return DPERR_BUFFERTOOSMALL;
  }
  std::memcpy(data, bytes.data(), bytes.size());
  auto* d = static_cast<DPSESSIONDESC2*>(data);
  // Set after the copy because the name must be found in the caller's own buffer; the pointer in
  // the copied block is null.
  d->lpszSessionNameA = static_cast<char*>(data) + sizeof(DPSESSIONDESC2);
  return DP_OK;
}

HRESULT FakeSession::Open(DPSESSIONDESC2* desc, DWORD flags) {
  calls.push_back("Open");
  if (desc) opened.push_back(*desc);
  openFlags.push_back(flags);
  return openResult;
}

HRESULT FakeSession::Receive(DPID* from, DPID* to, DWORD, void* data, DWORD* size) {
  calls.push_back("Receive");
  // Noted before the inbox is looked at, so polls that find nothing are recorded as well.
  receiveSizes.push_back(*size);
  if (inbox.empty()) return DPERR_NOMESSAGES;
  const QueuedMessage& m = inbox.front();
  if (m.destroyNotice) {
    const DWORD need = DWORD(sizeof(DPMSG_DESTROYPLAYERORGROUP) + m.localData.size());
    if (*size < need) {
      *size = need;
      return DPERR_BUFFERTOOSMALL;
    }
    DPMSG_DESTROYPLAYERORGROUP notice;
    std::memset(&notice, 0, sizeof notice);
    notice.dwType = DPSYS_DESTROYPLAYERORGROUP;
    notice.dwPlayerType = DPPLAYERTYPE_PLAYER;
    notice.dpId = m.destroyedId;
    notice.dwLocalDataSize = DWORD(m.localData.size());
    uint8_t* out = static_cast<uint8_t*>(data);
    if (!m.localData.empty()) {
      // Points into the caller's buffer, so it must be set before the record is copied out below.
      // Without local data it stays null.
      notice.lpLocalData = out + sizeof notice;
      std::memcpy(out + sizeof notice, m.localData.data(), m.localData.size());
    }
    std::memcpy(out, &notice, sizeof notice);
    *from = DPID_SYSMSG;
    *to = 0;
    *size = need;
    inbox.pop_front();
    return DP_OK;
  }
  if (*size < m.bytes.size()) {
    *size = DWORD(m.bytes.size());
    return DPERR_BUFFERTOOSMALL;
  }
  if (!m.bytes.empty()) std::memcpy(data, m.bytes.data(), m.bytes.size());
  *from = m.from;
  *to = m.to;
  *size = DWORD(m.bytes.size());
  // The pop destroys the message m refers to, so the outputs are filled in first.
  inbox.pop_front();
  return DP_OK;
}

HRESULT FakeSession::Send(DPID from, DPID to, DWORD flags, void* data, DWORD size) {
  calls.push_back("Send");
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Recorded before the forced result is returned, so a send that fails still appears in the list.
  sent.push_back({from, to, flags, std::vector<uint8_t>(p, p + size)});
  return sendResult;
}

HRESULT FakeSession::SetPlayerData(DPID id, void* data, DWORD size, DWORD) {
  calls.push_back("SetPlayerData");
  if (FAILED(setDataResult)) return setDataResult;
  if (failSetFor.count(id)) return DPERR_INVALIDPLAYER;
  storeRecord(id, data, size);
  return DP_OK;
}

}  // namespace fake

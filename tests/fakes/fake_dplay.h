// A session platform for unit tests: players, per-machine player data, an inbox and a
// record of every call and send. Results can be forced per method.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dplay/dplay.h"

namespace fake {

struct SentMessage {
  DPID from, to;
  DWORD flags;
  std::vector<uint8_t> bytes;
};

struct QueuedMessage {
  DPID from, to;
  std::vector<uint8_t> bytes;
  // For a destroy notice: the record is rebuilt in the caller's buffer with its
  // local-data pointer pointing behind it.
  bool destroyNotice = false;
  std::vector<uint8_t> localData;
  DPID destroyedId = 0;
};

class FakeSession : public IDirectPlay2A {
 public:
  // Forced results; DP_OK by default.
  HRESULT closeResult = DP_OK, createPlayerResult = DP_OK, destroyPlayerResult = DP_OK;
  HRESULT enumPlayersResult = DP_OK, enumSessionsResult = DP_OK, openResult = DP_OK;
  HRESULT sendResult = DP_OK, setDataResult = DP_OK, getDataResult = DP_OK;
  HRESULT queryResult = DP_OK;
  // GetSessionDesc: the size query's answer (DPERR_BUFFERTOOSMALL normally), the size it
  // reports (0 = the real size) and the result of the second call.
  HRESULT descQueryResult = DPERR_BUFFERTOOSMALL;
  DWORD descReportedSize = 0;
  HRESULT descReadResult = DP_OK;
  std::set<DPID> failGetFor, failSetFor;  // ids whose data calls fail
  std::set<DPID> hostPlayers;              // GetPlayerCaps says DPCAPS_ISHOST for these

  std::vector<DPID> players;  // the session's players, in enumeration order
  std::map<DPID, std::string> names;
  std::map<DPID, std::vector<uint8_t>> localData;
  std::string sessionName = "fake";
  // What EnumSessions reports before its time-out notice: instance and name.
  std::vector<std::pair<GUID, std::string>> sessionsFound;
  // Run inside EnumSessions before it reports: what a player does while the search runs.
  std::function<void()> whileSearching;
  // Players of the sessions found, by instance, for EnumPlayers with DPENUMPLAYERS_SESSION;
  // a session not listed here has `players`.
  std::vector<std::pair<GUID, std::vector<DPID>>> sessionPlayers;
  GUID instance = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  DPID nextId = 100;

  std::vector<std::string> calls;  // method names in call order
  std::vector<DWORD> receiveSizes;  // the buffer size each Receive was offered
  std::vector<SentMessage> sent;
  std::deque<QueuedMessage> inbox;
  std::vector<DPSESSIONDESC2> opened;  // descriptions handed to Open
  std::vector<DWORD> openFlags;
  int refs = 1;

  void queue(DPID from, DPID to, const std::vector<uint8_t>& bytes);
  void queueSystem(const std::vector<uint8_t>& bytes) { queue(DPID_SYSMSG, 0, bytes); }
  // A DPSYS_DESTROYPLAYERORGROUP carrying the local data stored here for `id`.
  void queueDestroy(DPID id);
  void storeRecord(DPID id, const void* data, size_t size);

  HRESULT QueryInterface(REFIID riid, void** out) override;
  DWORD AddRef() override { return DWORD(++refs); }
  DWORD Release() override { return DWORD(--refs); }
  HRESULT Close() override;
  HRESULT CreatePlayer(DPID* id, DPNAME* name, HANDLE event, void* data, DWORD size,
                       DWORD flags) override;
  HRESULT DestroyPlayer(DPID id) override;
  HRESULT EnumPlayers(GUID* session, LPDPENUMPLAYERSCALLBACK2 cb, void* ctx, DWORD flags) override;
  HRESULT EnumSessions(DPSESSIONDESC2* desc, DWORD timeout, LPDPENUMSESSIONSCALLBACK2 cb, void* ctx,
                       DWORD flags) override;
  HRESULT GetPlayerCaps(DPID id, DPCAPS* caps, DWORD flags) override;
  HRESULT GetPlayerData(DPID id, void* data, DWORD* size, DWORD flags) override;
  HRESULT GetSessionDesc(void* data, DWORD* size) override;
  HRESULT Open(DPSESSIONDESC2* desc, DWORD flags) override;
  HRESULT Receive(DPID* from, DPID* to, DWORD flags, void* data, DWORD* size) override;
  HRESULT Send(DPID from, DPID to, DWORD flags, void* data, DWORD size) override;
  HRESULT SetPlayerData(DPID id, void* data, DWORD size, DWORD flags) override;

 private:
  std::vector<uint8_t> sessionDescBytes() const;
};

// The object DirectPlayCreate hands out; QueryInterface gives the session.
class FakeDirectPlay : public IDirectPlay {
 public:
  explicit FakeDirectPlay(FakeSession* session) : session_(session) {}
  HRESULT QueryInterface(REFIID riid, void** out) override;
  DWORD AddRef() override { return DWORD(++refs); }
  DWORD Release() override { return DWORD(--refs); }
  int refs = 1;

 private:
  FakeSession* session_;
};

// Installs a DirectPlayCreate that yields `session` (or fails with `createResult`); the
// destructor restores the real one.
class ScopedFakeDirectPlay {
 public:
  explicit ScopedFakeDirectPlay(FakeSession* session, HRESULT createResult = DP_OK);
  ~ScopedFakeDirectPlay();
  FakeDirectPlay created;
  HRESULT createResult;
  GUID lastProvider{};
  int createCalls = 0;
};

}  // namespace fake

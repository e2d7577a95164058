// The IDirectPlay2A methods the game calls.
#include <sys/random.h>

#include <cstdio>
#include <cstring>

#include "platform/dplay/nat/home.h"
#include "platform/dplay/session/session.h"
#include "platform/dplay/text.h"

namespace dplay {
namespace {

// SetPlayerData refuses more than this per player; exactly 65536 bytes still pass.
constexpr DWORD kMaxLocalData = 64 * 1024;
// Bounds the whole join in Open, from the dial until the phase turns Open. The link to the host
// has a shorter deadline of its own for the handshake.
constexpr uint64_t kJoinMs = 30000;
constexpr uint64_t kCreateMs = 10000;
// The longest Close waits for its links to go; what is left by then is dropped without an answer.
constexpr uint64_t kCloseMs = 1000;

// Random bytes stamped as a version 4 GUID: the top four bits of Data3 become 4 and the top two
// bits of Data4[0] become binary 10. A Data3 of 0xABCD turns into 0x4BCD, and a Data4[0] of 0xFF
// into 0xBF.
GUID randomGuid() {
  GUID g{};
  uint8_t b[16]{};
  size_t got = 0;
  // getrandom may hand over fewer bytes than asked for, so each turn goes on where the last one
  // stopped.
  while (got < sizeof b) {
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n <= 0) break;
    got += size_t(n);
  }
  std::memcpy(&g, b, sizeof g);
  g.Data3 = uint16_t((g.Data3 & 0x0FFF) | 0x4000);
  g.Data4[0] = uint8_t((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

}  // namespace

HRESULT Session::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_IDirectPlay2A) {
    *out = static_cast<IDirectPlay2A*>(this);
    // The pointer handed out carries a reference of its own, which the caller gives back with
    // Release.
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

DWORD Session::AddRef() { return ++refs_; }

DWORD Session::Release() {
  // The count is kept in a local because the object, refs_ included, no longer exists after the
  // delete.
  const DWORD left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Puts the per-session state back to that of an idle object; the lock must be held. It only
// forgets links_ and does not touch their ENet peers, so a caller with live links disconnects or
// resets those first. The socket and the port mapper are left alone too: callers stop the mapper
// themselves, after unlocking.
void Session::resetSessionLocked() {
  phase_ = Phase::Idle;
  isHost_ = false;
  lostRaised_ = false;
  application_ = instance_ = GUID{};
  sessionName_.clear();
  sessionFlags_ = maxPlayers_ = 0;
  selfNode_ = hostNode_ = 0;
  nextNode_ = nextPlayer_ = 1;
  links_.clear();
  nodes_.clear();
  players_.clear();
  activePlayers_ = 0;
  ownerPlayers_.clear();
  helloServed_.clear();
  tookOver_ = false;
  silentLosses_.clear();
  inbound_.clear();
  inboundBytes_ = 0;
  inboundFrom_.clear();
  creates_.clear();
  expected_.clear();
  join_ = JoinAttempt{};
  joiningNode_ = 0;
  joinQueue_.clear();
  turns_.clear();
  pendingAdds_.clear();
  deferredCreates_.clear();
  takingOver_ = false;
  helloWaiting_.clear();
  earlyHellos_.clear();
  complaints_.clear();
  tableIncoming_ = false;
  tableEntries_.clear();
  selfSeen_ = 0;
  selfLan_ = selfMapped_ = Endpoint{};
  selfHome_ = 0;
  homes_.clear();
  reported_.clear();
  mapped_.clear();
  pairs_.clear();
  targets_.clear();
  relayBudgets_.clear();
  relayBudget_ = RelayBudget{};
  hostPairs_.clear();
  routes_.clear();
  punches_.clear();
  rs_.secret.fill(0);
  rs_ = ResumeState{};
}

// In a session, as the game sees it: also while this machine finds its way back in.
bool Session::inSessionLocked() const {
  return phase_ == Phase::Open || phase_ == Phase::Lost || rs_.role == Resume::Member;
}

// Leaves the session in two steps: connected links get a goodbye and up to kCloseMs to finish,
// then everything still there is cut off and the state reset. The wait on changed_ gives up the
// mutex, which lets the service thread take finished links out of links_. Closing an idle object
// does nothing and succeeds.
HRESULT Session::Close() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (phase_ == Phase::Idle) return DP_OK;
  closing_ = true;
  portMapper_.cancel();  // its removal at the router runs while the goodbyes do
  for (auto it = links_.begin(); it != links_.end();) {
    if (it->second.connected) {
      enet_peer_disconnect_later(it->first, kDisconnectLeaving);
      ++it;
    } else {
      enet_peer_reset(it->first);  // still dialing: nobody to say goodbye to
      // erase yields the next link, so this branch must not advance the iterator as the other one
      // does.
      it = links_.erase(it);
    }
  }
  if (host_) flushLocked();
  // The service thread sees the goodbyes acknowledged; queued guaranteed messages go first.
  const uint64_t until = nowMs() + kCloseMs;
  while (!links_.empty() && nowMs() < until) changed_.wait_for(lock, std::chrono::milliseconds(5));
  // These peers did not answer in time. They must be reset before resetSessionLocked empties
  // links_, since afterwards nothing here would lead to them.
  for (const auto& [peer, l] : links_) enet_peer_reset(peer);
  resetSessionLocked();
  closing_ = false;
  // The router may take a while to answer; holding the mutex through that would stall the service
  // thread and the game's other calls.
  lock.unlock();
  portMapper_.stop();  // removes the router's forwarding, waiting for the router at most 0.8 s
  return DP_OK;
}

// Creating finishes at once under a single lock. Joining takes several waits: a fresh cookie from
// the host, the router's answer, then the connection and the join itself, which the service thread
// carries forward while this call sleeps on changed_. Flags are compared whole, so a combination
// of create and join, or an extra bit, is refused.
HRESULT Session::Open(DPSESSIONDESC2* desc, DWORD flags) {
  if (!desc || desc->dwSize != sizeof(DPSESSIONDESC2)) return DPERR_INVALIDPARAMS;
  if (flags != DPOPEN_CREATE && flags != DPOPEN_JOIN) return DPERR_INVALIDFLAGS;
  if (flags == DPOPEN_CREATE) {
    const std::string name = cleanName(desc->lpszSessionNameA, kMaxNameBytes);
    std::lock_guard<std::mutex> lock(mutex_);
    if (phase_ != Phase::Idle) return DPERR_ALREADYINITIALIZED;
    if (!ensureSocketLocked()) return DPERR_CANTCREATESESSION;
    resetSessionLocked();
    application_ = desc->guidApplication;
    instance_ = randomGuid();
    sessionName_ = name;
    // Other flags the game passes are dropped here, and GetSessionDesc later reports this reduced
    // set.
    sessionFlags_ = desc->dwFlags &
                    (DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE | DPSESSION_NEWPLAYERSDISABLED);
    maxPlayers_ = desc->dwMaxPlayers;
    // The creator is node 1 and its own host, so numbering for newcomers starts at 2.
    selfNode_ = hostNode_ = 1;
    nextNode_ = 2;
    nextPlayer_ = 1;
    isHost_ = true;
    phase_ = Phase::Open;
    startPortMappingLocked();
    if (providerSettings().portMapping) nudgeGateway();  // for its home network's id
    return DP_OK;
  }
  const std::vector<ENetAddress> targets = enumTargets();
  std::unique_lock<std::mutex> lock(mutex_);
  if (phase_ != Phase::Idle) return DPERR_ALREADYINITIALIZED;
  if (!ensureSocketLocked()) return DPERR_GENERIC;
  const Found* cached = findSessionLocked(desc->guidInstance);
  if (!cached || cached->application != desc->guidApplication) return DPERR_NOSESSIONS;
  // A copy, because the cookie refresh below is given the lock and may let go of it, and the
  // cached entry could change in the meantime.
  const Found seen = *cached;
  // The router is asked while the host is: the join request reports what it granted.
  startPortMappingLocked();
  Found fresh;
  // The phase is checked a second time because another call may have opened a session while this
  // one waited; that case gets its own error code.
  if (!refreshCookieLocked(lock, seen, targets, &fresh) || phase_ != Phase::Idle) {
    const HRESULT error = phase_ != Phase::Idle ? DPERR_ALREADYINITIALIZED : DPERR_NOCONNECTION;
    lock.unlock();
    portMapper_.stop();
    return error;
  }
  const Endpoint mapped = awaitMappingLocked(lock);
  resetSessionLocked();
  application_ = fresh.application;
  instance_ = fresh.instance;
  phase_ = Phase::Joining;
  // Told to machines behind the same router as this one, which cannot use the public one.
  selfLan_ = {localAddressToward(fresh.address.host, fresh.address.port), host_->address.port};
  // Told to machines behind other routers.
  selfMapped_ = mapped;
  // The cookie just obtained goes along with the dial. The host's connectAllowedLocked turns down
  // a connection request whose cookie or token does not verify.
  ENetPeer* peer = dialLocked(fresh.address, fresh.cookie);
  if (!peer) {
    resetSessionLocked();
    lock.unlock();
    portMapper_.stop();
    return DPERR_NOCONNECTION;
  }
  configurePeer(peer);
  Link l;
  // With the timeout doubling from 500 ms, sends go out at about 0, 0.5, 1.5, 3.5 and 7.5 s. Five
  // tries therefore fit into the 10 s below, while a sixth, at 15.5 s, would not.
  l.dialed = true;
  // ENet's handshake starts from a 500 ms round trip and doubles it on each loss.
  l.deadline = nowMs() + 10000;
  links_[peer] = l;
  join_.hostPeer = peer;
  flushLocked();
  const uint64_t until = nowMs() + kJoinMs;
  // Ends when the phase leaves Joining, when the attempt is marked failed, or when time is up.
  // Each wait releases the mutex, without which the service thread could not advance the join.
  while (phase_ == Phase::Joining && join_.stage != JoinAttempt::Failed && nowMs() < until)
    changed_.wait_for(lock, std::chrono::milliseconds(10));
  // The phase alone decides success, so a join completed just as the time ran out still counts.
  if (phase_ == Phase::Open) return DP_OK;
  const HRESULT error = join_.stage == JoinAttempt::Failed ? join_.error : DPERR_NOCONNECTION;
  // Goes through all links, not just the host's. disconnect_now sends its notice at once and does
  // not wait for an acknowledgement, so the records can be cleared right after.
  for (const auto& [p, link] : links_) enet_peer_disconnect_now(p, kDisconnectLeaving);
  resetSessionLocked();
  lock.unlock();
  portMapper_.stop();  // no session to forward to
  return error;
}

// Player ids come from the host, so this files a request in creates_, has it answered either here
// (as host) or by the host's machine, and sleeps until the record is marked ready or failed. It
// gives up after kCreateMs or when the session is no longer open.
HRESULT Session::CreatePlayer(DPID* id, DPNAME* name, HANDLE, void* data, DWORD dataSize,
                              DWORD flags) {
  if (!id || (name && name->dwSize != sizeof(DPNAME)) || (dataSize && !data))
    return DPERR_INVALIDPARAMS;
  // Remote player data would have to travel; the game never gives any.
  if (dataSize) return DPERR_UNSUPPORTED;
  if (flags) return DPERR_INVALIDFLAGS;
  const std::string shortName = cleanName(name ? name->lpszShortNameA : nullptr, kMaxNameBytes);
  std::unique_lock<std::mutex> lock(mutex_);
  if (phase_ == Phase::Lost) return DPERR_CONNECTIONLOST;
  if (phase_ != Phase::Open) return DPERR_NOCONNECTION;
  // Ties the answer to this call. resetSessionLocked leaves the counter running, so a number used
  // in an earlier session does not come back in the next one.
  const uint32_t request = nextRequest_++;
  // The record has to exist before the request is handed on, or an answer would find nothing to
  // fill in.
  creates_[request].name = shortName;
  if (isHost_) {
    // While this machine is taking over as host, the request is parked instead of being allotted
    // an id; the wait below then covers the takeover as well.
    if (takingOver_)
      deferredCreates_.push_back({selfNode_, request, shortName});
    else
      hostAllocateLocked(selfNode_, request, shortName);
  } else {
    sendToNodeLocked(hostNode_, encodeCreatePlayer(request, shortName));
  }
  flushLocked();
  const uint64_t until = nowMs() + kCreateMs;
  for (;;) {
    // Looked up anew on every turn: the mutex is free during the wait, and a session reset then
    // would clear creates_ and leave an old iterator dangling.
    auto c = creates_.find(request);
    if (c == creates_.end() || c->second.ready || c->second.failed || phase_ != Phase::Open ||
        nowMs() >= until)
      break;
    changed_.wait_for(lock, std::chrono::milliseconds(5));
  }
  auto c = creates_.find(request);
  if (c == creates_.end()) return DPERR_CANTCREATEPLAYER;
  const Create done = c->second;
  creates_.erase(c);
  if (done.ready && phase_ == Phase::Open) {
    *id = done.player;
    return DP_OK;
  }
  // An id may have been allotted although the call fails, for instance when time ran out first.
  // The game never learns that id and could not destroy the player, so it is removed here and the
  // others are told.
  if (done.player) {
    erasePlayerLocked(done.player);
    if (phase_ == Phase::Open) {
      sendToAllLocked(encodeIdMessage(kMsgPlayerRemoved, done.player));
      flushLocked();
    }
  }
  return DPERR_CANTCREATEPLAYER;
}

// Only a player of this machine that is not already gone can be destroyed. Outside an open session
// nobody is told and just the local record is dealt with.
HRESULT Session::DestroyPlayer(DPID id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = players_.find(id);
  if (it == players_.end() || !it->second.local || it->second.gone) return DPERR_INVALIDPLAYER;
  if (phase_ == Phase::Open) {
    sendToAllLocked(encodeIdMessage(kMsgPlayerRemoved, id));
    if (isHost_) pendingAdds_.erase(id);
    flushLocked();
  }
  erasePlayerLocked(id);
  return DP_OK;
}

// Copies the matching players under the lock and calls the game back after releasing it. The mutex
// is not recursive, so a callback that calls into this object would otherwise deadlock.
HRESULT Session::EnumPlayers(GUID* session, LPDPENUMPLAYERSCALLBACK2 callback, void* context,
                             DWORD flags) {
  if (!callback) return DPERR_INVALIDPARAMS;
  if (flags & ~(DPENUMPLAYERS_LOCAL | DPENUMPLAYERS_REMOTE | DPENUMPLAYERS_SESSION))
    return DPERR_INVALIDFLAGS;
  struct Entry {
    DPID id;
    std::string name;
    bool local;
  };
  std::vector<Entry> list;
  std::unique_lock<std::mutex> lock(mutex_);
  const bool open = inSessionLocked();
  if (flags & DPENUMPLAYERS_SESSION) {
    if (!session) return DPERR_INVALIDPARAMS;
    // A session this machine is not in: ask its host.
    if (!open || *session != instance_) {
      const GUID instance = *session;
      lock.unlock();
      return enumSessionPlayers(instance, callback, context);
    }
  } else if (!open) {
    return DPERR_NOCONNECTION;
  }
  for (const auto& [id, p] : players_) {
    // Gone players stay in players_ until Receive has delivered their notice, but no longer count
    // as present.
    if (p.gone) continue;
    if ((flags & DPENUMPLAYERS_LOCAL) && !p.local) continue;
    if ((flags & DPENUMPLAYERS_REMOTE) && p.local) continue;
    list.push_back({id, p.name, p.local});
  }
  lock.unlock();
  for (Entry& e : list) {
    DPNAME name{};
    name.dwSize = sizeof name;
    // Points into the snapshot, so the name is valid during the callback and must be copied by a
    // game that wants to keep it.
    name.lpszShortNameA = e.name.data();
    if (!callback(e.id, DPPLAYERTYPE_PLAYER, &name,
                  e.local ? DPENUMPLAYERS_LOCAL : DPENUMPLAYERS_REMOTE, context))
      break;
  }
  return DP_OK;
}

HRESULT Session::GetPlayerCaps(DPID id, DPCAPS* caps, DWORD flags) {
  if (!caps || caps->dwSize != sizeof(DPCAPS)) return DPERR_INVALIDPARAMS;
  if (flags) return DPERR_INVALIDFLAGS;
  const auto lock = callerLock();
  if (!inSessionLocked()) return DPERR_NOCONNECTION;
  auto it = players_.find(id);
  if (it == players_.end() || it->second.gone) return DPERR_INVALIDPLAYER;
  *caps = DPCAPS{};
  caps->dwSize = sizeof(DPCAPS);
  // The host's players are those its machine owns; a lost session has no host.
  if (phase_ == Phase::Open && it->second.owner == hostNode_) caps->dwFlags |= DPCAPS_ISHOST;
  if (it->second.local) caps->dwFlags |= DPPLAYERCAPS_LOCAL;
  // The same limit Send enforces on a single message.
  caps->dwMaxBufferSize = kMaxGamePayload;
  caps->dwMaxPlayers = maxPlayers_;
  return DP_OK;
}

// size is the buffer's capacity on the way in and the data's length on the way out. A call with a
// null or short buffer returns the length needed, for a second try. Unlike GetPlayerCaps, this
// also serves a player marked gone, whose record lasts until its notice is received.
HRESULT Session::GetPlayerData(DPID id, void* data, DWORD* size, DWORD flags) {
  if (!size) return DPERR_INVALIDPARAMS;
  if (flags & ~DPGET_LOCAL) return DPERR_INVALIDFLAGS;
  const auto lock = callerLock();
  auto it = players_.find(id);
  if (it == players_.end()) return DPERR_INVALIDPLAYER;
  // Remote data never travels in this layer: there is none to read.
  const std::vector<uint8_t> none;
  const std::vector<uint8_t>& stored = (flags & DPGET_LOCAL) ? it->second.data : none;
  const DWORD needed = DWORD(stored.size());
  if (needed == 0) {
    *size = 0;
    return DP_OK;
  }
  if (!data || *size < needed) {
    *size = needed;
    return DPERR_BUFFERTOOSMALL;
  }
  std::memcpy(data, stored.data(), needed);
  *size = needed;
  return DP_OK;
}

HRESULT Session::SetPlayerData(DPID id, void* data, DWORD size, DWORD flags) {
  if (size && !data) return DPERR_INVALIDPARAMS;
  if (size > kMaxLocalData) return DPERR_INVALIDPARAMS;
  if (flags & ~DPSET_LOCAL) return DPERR_INVALIDFLAGS;
  // Remote data would have to be sent to every machine; the game stores only local data.
  if (!(flags & DPSET_LOCAL)) return DPERR_UNSUPPORTED;
  const auto lock = callerLock();
  auto it = players_.find(id);
  if (it == players_.end()) return DPERR_INVALIDPLAYER;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Replaces whatever was stored with a copy, so the game may reuse its buffer; a size of 0 clears
  // the data.
  it->second.data.assign(bytes, bytes + size);
  return DP_OK;
}

// Writes the structure followed by the session name into one buffer, with the name pointer aimed
// into that same buffer. For a session called "Duel" the size needed is the structure plus 5
// bytes, the terminator included.
HRESULT Session::GetSessionDesc(void* data, DWORD* size) {
  if (!size) return DPERR_INVALIDPARAMS;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!inSessionLocked()) return DPERR_NOCONNECTION;
  const DWORD needed = DWORD(sizeof(DPSESSIONDESC2) + sessionName_.size() + 1);
  if (!data || *size < needed) {
    *size = needed;
    return DPERR_BUFFERTOOSMALL;
  }
  auto* out = static_cast<uint8_t*>(data);
  char* name = reinterpret_cast<char*>(out + sizeof(DPSESSIONDESC2));
  std::memcpy(name, sessionName_.c_str(), sessionName_.size() + 1);
  // Built in a local and copied over, as the game's buffer need not be aligned for the structure.
  DPSESSIONDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = sessionFlags_;
  d.guidInstance = instance_;
  d.guidApplication = application_;
  d.dwMaxPlayers = maxPlayers_;
  d.dwCurrentPlayers = DWORD(activePlayersLocked());
  d.lpszSessionNameA = name;
  std::memcpy(out, &d, sizeof d);
  *size = needed;
  return DP_OK;
}

// Hands out queued messages in passes. The first call notes how many are waiting, and once that
// many are taken it reports none, even if more have arrived, so a game that reads until the queue
// is empty gets out of its loop. With 3 waiting and 2 arriving meanwhile, three calls succeed, the
// fourth returns DPERR_NOMESSAGES and the fifth starts a pass of 2.
HRESULT Session::Receive(DPID* from, DPID* to, DWORD flags, void* data, DWORD* size) {
  if (!from || !to || !size) return DPERR_INVALIDPARAMS;
  if (flags & ~(DPRECEIVE_ALL | DPRECEIVE_TOPLAYER | DPRECEIVE_FROMPLAYER | DPRECEIVE_PEEK))
    return DPERR_INVALIDFLAGS;
  const auto lock = callerLock();
  if (!passOpen_) {
    passOpen_ = true;
    passLeft_ = inbound_.size();
  }
  auto it = inbound_.begin();
  if (passLeft_ == 0) it = inbound_.end();
  // Without a filter the oldest message is taken. With both filters set, a message has to match
  // both.
  if (!(flags & DPRECEIVE_ALL) && (flags & (DPRECEIVE_TOPLAYER | DPRECEIVE_FROMPLAYER))) {
    for (; it != inbound_.end(); ++it) {
      if ((flags & DPRECEIVE_TOPLAYER) && it->to != *to) continue;
      if ((flags & DPRECEIVE_FROMPLAYER) && it->from != *from) continue;
      break;
    }
  }
  if (it == inbound_.end()) {
    passOpen_ = false;
    return DPERR_NOMESSAGES;
  }
  Inbound& in = *it;
  const Player* player = nullptr;
  // The notice itself carries just the id; the name and local data come from the player's record,
  // if there still is one.
  if (in.kind == Inbound::Destroyed) {
    auto p = players_.find(in.player);
    if (p != players_.end()) player = &p->second;
  }
  DWORD needed = 0;
  switch (in.kind) {
    case Inbound::Game:
      needed = DWORD(in.data.size());
      break;
    case Inbound::Created:
      needed = DWORD(sizeof(DPMSG_CREATEPLAYERORGROUP) + in.name.size() + 1);
      break;
    case Inbound::Destroyed:
      // Local data, name and terminator follow the structure: 10 bytes of data and the name "Ann"
      // add 14 bytes. Without a record only the terminator is added.
      needed = DWORD(sizeof(DPMSG_DESTROYPLAYERORGROUP) +
                     (player ? player->data.size() + player->name.size() : 0) + 1);
      break;
    case Inbound::Lost:
      needed = sizeof(DPMSG_SESSIONLOST);
      break;
    case Inbound::Host:
      needed = sizeof(DPMSG_HOST);
      break;
  }
  // The message stays queued and the pass is not used up, so the game can call again with a larger
  // buffer.
  if (!data || *size < needed) {
    *size = needed;
    return DPERR_BUFFERTOOSMALL;
  }
  auto* out = static_cast<uint8_t*>(data);
  switch (in.kind) {
    case Inbound::Game:
      std::memcpy(out, in.data.data(), in.data.size());
      break;
    case Inbound::Created: {
      char* name = reinterpret_cast<char*>(out + sizeof(DPMSG_CREATEPLAYERORGROUP));
      std::memcpy(name, in.name.c_str(), in.name.size() + 1);
      DPMSG_CREATEPLAYERORGROUP m{};
      m.dwType = DPSYS_CREATEPLAYERORGROUP;
      m.dwPlayerType = DPPLAYERTYPE_PLAYER;
      m.dpId = in.player;
      m.dwCurrentPlayers = in.current;
      m.dpnName.dwSize = sizeof(DPNAME);
      m.dpnName.lpszShortNameA = name;
      std::memcpy(out, &m, sizeof m);
      break;
    }
    case Inbound::Destroyed: {
      DPMSG_DESTROYPLAYERORGROUP m{};
      m.dwType = DPSYS_DESTROYPLAYERORGROUP;
      m.dwPlayerType = DPPLAYERTYPE_PLAYER;
      m.dpId = in.player;
      uint8_t* tail = out + sizeof m;
      // Without local data the pointer stays null and its size 0, and the name follows the
      // structure directly.
      if (player && !player->data.empty()) {
        std::memcpy(tail, player->data.data(), player->data.size());
        m.lpLocalData = tail;
        m.dwLocalDataSize = DWORD(player->data.size());
        tail += player->data.size();
      }
      char* name = reinterpret_cast<char*>(tail);
      if (player)
        std::memcpy(name, player->name.c_str(), player->name.size() + 1);
      else
        *name = 0;
      m.dpnName.dwSize = sizeof(DPNAME);
      m.dpnName.lpszShortNameA = name;
      std::memcpy(out, &m, sizeof m);
      break;
    }
    case Inbound::Lost: {
      DPMSG_SESSIONLOST m{DPSYS_SESSIONLOST};
      std::memcpy(out, &m, sizeof m);
      break;
    }
    case Inbound::Host: {
      DPMSG_HOST m{DPSYS_HOST};
      std::memcpy(out, &m, sizeof m);
      break;
    }
  }
  *from = in.kind == Inbound::Game ? in.from : DPID_SYSMSG;
  *to = in.kind == Inbound::Game ? in.to : 0;
  *size = needed;
  if (!(flags & DPRECEIVE_PEEK)) {
    // A destroyed player stays readable until the game has its notice; one that came back
    // meanwhile stays, with a record of its own from now on.
    if (in.kind == Inbound::Destroyed) {
      auto p = players_.find(in.player);
      if (p != players_.end() && p->second.gone)
        erasePlayerLocked(in.player);
      else if (p != players_.end())
        p->second.data.clear();
    }
    // Comes last because it removes the entry that `in` refers to; everything the caller gets has
    // been copied out by now.
    takeInboundLocked(it);
    --passLeft_;
  }
  return DP_OK;
}

// Players on this machine get the message through the inbound queue, and each other machine
// concerned gets it once. A machine with an entry in pairs_ is tried that way first and falls back
// to its direct link if that fails.
HRESULT Session::Send(DPID from, DPID to, DWORD flags, void* data, DWORD size) {
  // Empty messages are refused here, which the bundle code relies on: it counts messages by their
  // first byte.
  if (!data || size == 0 || size > kMaxGamePayload) return DPERR_INVALIDPARAMS;
  const auto lock = callerLock();
  if (phase_ == Phase::Lost) return DPERR_CONNECTIONLOST;
  if (phase_ != Phase::Open && rs_.role != Resume::Member) return DPERR_NOCONNECTION;
  auto sender = players_.find(from);
  if (sender == players_.end() || !sender->second.local || !sender->second.ready ||
      sender->second.gone)
    return DPERR_INVALIDPLAYER;
  const auto* bytes = static_cast<const uint8_t*>(data);
  auto deliverHere = [&](DPID target) {
    Inbound in;
    in.kind = Inbound::Game;
    in.from = from;
    in.to = target;
    in.data.assign(bytes, bytes + size);
    pushInboundLocked(std::move(in));
  };
  // A set of machines, not players: if one machine owns three of the recipients, it is still sent
  // a single copy.
  std::set<DPID> owners;
  if (to == DPID_ALLPLAYERS) {
    for (const auto& [id, p] : players_) {
      // A broadcast does not come back to its sender, whereas a message addressed to the sender
      // itself is delivered below.
      if (p.gone || id == from) continue;
      if (p.local)
        deliverHere(id);
      else
        owners.insert(p.owner);
    }
  } else {
    auto target = players_.find(to);
    if (target == players_.end() || target->second.gone) return DPERR_INVALIDPLAYER;
    if (target->second.local) {
      deliverHere(to);
      return DP_OK;
    }
    owners.insert(target->second.owner);
  }
  const bool guaranteed = flags & DPSEND_GUARANTEED;
  std::vector<ENetPeer*> peers;
  std::vector<uint8_t> message;  // for machines reached through a relay
  for (DPID owner : owners) {
    if (pairs_.count(owner)) {
      if (message.empty()) {
        message.resize(gameHeaderSize(from, to) + size);
        const size_t h = putGameHeader(message.data(), from, to);
        std::memcpy(message.data() + h, bytes, size);
      }
      if (pairSendLocked(owner, message, guaranteed)) continue;
    }
    auto n = nodes_.find(owner);
    // A machine without a direct link is passed over, and the call still returns DP_OK.
    if (n != nodes_.end()) peers.push_back(n->second);
  }
  if (peers.empty()) {
    flushLocked();
    return DP_OK;
  }
  if (!guaranteed) {
    // Bundles are numbered and repeated per link, so these messages cannot share one packet as the
    // guaranteed ones below do.
    for (ENetPeer* peer : peers) sendUnguaranteedLocked(peer, from, to, bytes, size);
    flushLocked();
    return DP_OK;
  }
  const size_t header = gameHeaderSize(from, to);
  // Given no data, ENet just allocates the space, and header and payload are then written straight
  // into the packet.
  ENetPacket* packet = enet_packet_create(nullptr, header + size, ENET_PACKET_FLAG_RELIABLE);
  if (!packet) return DPERR_OUTOFMEMORY;
  putGameHeader(packet->data, from, to);
  std::memcpy(packet->data + header, bytes, size);
  for (ENetPeer* peer : peers) {
    auto l = links_.find(peer);
    // Counted only when ENet took the packet. Bundles carry this count, and the other end holds
    // their messages until that many guaranteed ones are in; counting one that was never sent
    // would make it wait for nothing.
    if (outgoingRoomLocked(peer) && enet_peer_send(peer, kChannelReliable, packet) == 0 &&
        l != links_.end())
      ++l->second.ug.guaranteedSent;
  }
  // All peers share the packet, and ENet frees it after the last use. Only if no peer accepted it
  // does it still belong to this method.
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
  flushLocked();
  return DP_OK;
}

}  // namespace dplay

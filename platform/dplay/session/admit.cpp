// Who may take one of ENet's peer slots without being a member yet: a connection request's
// cookie or token, the caps per address and in all, and whose place a verified newcomer
// takes when every slot for not-yet-members is held. Runs on the service thread with the
// object's lock held.
#include <arpa/inet.h>

#include <algorithm>
#include <map>

#include "platform/dplay/session/session.h"

namespace dplay {
namespace {

// Machines at one IPv4 address that are not members yet: at most this many in all
// (waiting for their turn to join included), and of those at most kMaxHalfOpenPerAddress
// still in ENet's handshake or yet to send their join request.
constexpr size_t kMaxPendingPerAddress = 8;
constexpr size_t kMaxHalfOpenPerAddress = 3;

}  // namespace

bool Session::connectAllowedLocked(uint32_t data, const ENetAddress& from) {
  if (phase_ != Phase::Open && phase_ != Phase::Joining) return false;
  // Even with a real cookie, one address may hold only a few of ENet's peer slots with
  // connections that are not members yet.
  size_t pending = 0, halfOpen = 0;
  for (size_t i = 0; i < host_->peerCount; ++i) {
    ENetPeer* p = &host_->peers[i];
    if (p->state == ENET_PEER_STATE_DISCONNECTED || p->address.host != from.host) continue;
    auto it = links_.find(p);
    if (it == links_.end() || it->second.awaitingJoin) ++halfOpen;
    if (it == links_.end() || it->second.awaitingJoin || it->second.queued) ++pending;
  }
  if (pending >= kMaxPendingPerAddress || halfOpen >= kMaxHalfOpenPerAddress) return false;
  const uint64_t now = nowMs();
  const bool verified =
      std::any_of(expected_.begin(), expected_.end(),
                  [&](const Expected& e) { return e.token == data && e.deadline > now; }) ||
      (isHost_ && phase_ == Phase::Open &&
       (cookieValid(data, from) || grantedLocked(data, from.host, false))) ||
      (phase_ == Phase::Open && pairTokenLocked(data));
  return verified && makePendingRoomLocked(from);
}

// Keeps the machines that are not members yet, from every address, below kMaxPending. A
// verified arrival takes the place of one whose /24, or whose address, holds more of them
// than the arrival's would with it, so that a source loses only its own surplus: of the
// source holding the most, one still in ENet's handshake or yet to send its join request
// goes first, then one in line for its turn, the newest first. Without such a source it
// takes the place of the oldest still in the handshake or yet to send its join request,
// and with none of those either it is refused: a joiner in line keeps its place against
// newer arrivals. The joiner being let in is a member to the others already and is never
// one of them.
bool Session::makePendingRoomLocked(const ENetAddress& from) {
  struct Pending {
    ENetPeer* peer;
    bool queued;
    uint64_t since;
  };
  std::vector<Pending> pending;
  std::map<uint32_t, size_t> byAddress, byPrefix;
  auto prefix = [](uint32_t networkOrder) { return ntohl(networkOrder) >> 8; };
  for (size_t i = 0; i < host_->peerCount; ++i) {
    ENetPeer* p = &host_->peers[i];
    if (p->state == ENET_PEER_STATE_DISCONNECTED || p->state == ENET_PEER_STATE_ZOMBIE) continue;
    auto it = links_.find(p);
    uint64_t since = 0;
    if (it == links_.end()) {
      auto h = halfOpen_.find(p);
      since = h != halfOpen_.end() && h->second.connectId == p->connectID ? h->second.since
                                                                         : nowMs();
    } else if (!it->second.refused && (it->second.awaitingJoin || it->second.queued)) {
      since = it->second.pendingSince;
    } else {
      continue;
    }
    pending.push_back({p, it != links_.end() && it->second.queued, since});
    ++byAddress[p->address.host];
    ++byPrefix[prefix(p->address.host)];
  }
  if (pending.size() < kMaxPending) return true;
  const size_t mine = byAddress[from.host], mine24 = byPrefix[prefix(from.host)];
  const Pending *victim = nullptr, *oldest = nullptr;
  auto share = [&](const Pending& c) {
    return std::make_pair(byPrefix[prefix(c.peer->address.host)], byAddress[c.peer->address.host]);
  };
  for (const Pending& c : pending) {
    const auto [theirs24, theirs] = share(c);
    if (theirs24 <= mine24 + 1 && theirs <= mine + 1) continue;
    if (victim && share(c) != share(*victim)) {
      if (share(c) > share(*victim)) victim = &c;
    } else if (victim && c.queued != victim->queued) {
      if (!c.queued) victim = &c;
    } else if (!victim || c.since > victim->since) {
      victim = &c;
    }
  }
  // Else the oldest that is still in ENet's handshake or yet to send its join request:
  // one in line is never pushed out by a source holding no more than the arrival's.
  for (const Pending& c : pending)
    if (!c.queued && (!oldest || c.since < oldest->since)) oldest = &c;
  if (!victim) victim = oldest;
  if (!victim) return false;
  ENetPeer* gone = victim->peer;
  halfOpen_.erase(gone);
  if (links_.erase(gone)) {
    joinQueue_.erase(std::remove(joinQueue_.begin(), joinQueue_.end(), gone), joinQueue_.end());
    enet_peer_disconnect_now(gone, kDisconnectRefused);
  } else {
    enet_peer_reset(gone);
  }
  return true;
}

}  // namespace dplay

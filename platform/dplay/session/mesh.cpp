// Links: their events, the messages that travel on them (each kind to its handler, in
// join.cpp, members.cpp, players.cpp and takeover.cpp),
// sending, and the timers. Runs on the service thread with the object's lock held.
#include <algorithm>

#include "platform/dplay/session/session.h"
#include "platform/dplay/session/ids.h"

namespace dplay {
namespace {

constexpr uint64_t kJoinRequestWaitMs = 5000;
// Messages waiting to go to one machine; a link that stays past this is broken.
constexpr size_t kMaxOutgoing = 4096;

}  // namespace

void Session::handleEventLocked(const ENetEvent& ev) {
  switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT:
      onConnectedLocked(ev.peer, ev.data);
      break;
    case ENET_EVENT_TYPE_DISCONNECT:
      onLinkDownLocked(ev.peer, ev.data, true);
      break;
    case ENET_EVENT_TYPE_RECEIVE: {
      auto it = links_.find(ev.peer);
      LinkMessage m;
      if (it != links_.end() && it->second.connected && !it->second.refused && !closing_ &&
          decodeLink(ev.packet->data, ev.packet->dataLength, &m))
        handleMessageLocked(ev.peer, it->second, m, ev.channelID);
      enet_packet_destroy(ev.packet);
      break;
    }
    default:
      break;
  }
}

void Session::onConnectedLocked(ENetPeer* peer, uint32_t data) {
  auto it = links_.find(peer);
  if (closing_ || phase_ == Phase::Idle || phase_ == Phase::Lost) {
    if (it != links_.end()) links_.erase(it);
    enet_peer_disconnect_now(peer, kDisconnectRefused);
    return;
  }
  // Unguaranteed messages are the game's to lose, not ENet's throttle's.
  enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                               ENET_PEER_PACKET_THROTTLE_SCALE, 0);
  if (it != links_.end()) {
    Link& l = it->second;
    l.connected = true;
    l.connectedAt = host_->serviceTime;
    if (phase_ == Phase::Open && pairs_.count(l.node) && !nodes_.count(l.node)) {
      // A relayed pair's own dial came through: what is unacknowledged goes over it, in
      // order, and plain messages follow once it is all acknowledged.
      nodes_[l.node] = peer;
      resendLocked(l.node, pairs_[l.node]);
      return;
    }
    if (phase_ != Phase::Joining) return;
    if (peer == join_.hostPeer) {
      join_.stage = JoinAttempt::Requesting;
      sendLocked(peer, encodeJoinRequest(application_, instance_, selfLan_.host, selfLan_.port,
                                           selfHomeLocked(), selfMapped_.host, selfMapped_.port));
    } else {
      joinMemberConnectedLocked();
    }
    return;
  }
  // Called by another machine: a joiner showing its token, or, at the host, a cookie.
  Link l;
  l.connected = true;
  l.connectedAt = host_->serviceTime;
  const uint64_t now = nowMs();
  auto ex = std::find_if(expected_.begin(), expected_.end(),
                         [&](const Expected& e) { return e.token == data && e.deadline > now; });
  if (ex != expected_.end() && phase_ == Phase::Open && !nodes_.count(ex->node)) {
    l.node = ex->node;
    expected_.erase(ex);
    links_[peer] = l;
    nodes_[l.node] = peer;
    rs_.departed.erase(l.node);
    configurePeer(peer);
    sendResumeKeyLocked(peer, l.node);
    return;
  }
  DPID back = 0;
  if (isHost_ && phase_ == Phase::Open && grantedLocked(data, peer->address.host, true, &back)) {
    // A machine let back in, dialling with the token it was given.
    l.awaitingJoin = true;
    l.resumes = back;
    l.deadline = now + kJoinRequestWaitMs;
    links_[peer] = l;
    configurePeer(peer);
    return;
  }
  if (phase_ == Phase::Open && pairTokenLocked(data)) {
    pairLinkUsedLocked(data, peer, l);
    return;
  }
  if (isHost_ && phase_ == Phase::Open && cookieValid(data, peer->address)) {
    l.awaitingJoin = true;
    l.pendingSince = now;
    l.deadline = now + kJoinRequestWaitMs;
    links_[peer] = l;
    configurePeer(peer);
    return;
  }
  enet_peer_disconnect_now(peer, kDisconnectRefused);
}

// `byEnet`: ENet reports the link gone, at the other end's request or given up by ENet
// itself; otherwise this machine found it silent or overflowed.
void Session::onLinkDownLocked(ENetPeer* peer, uint32_t data, bool byEnet) {
  auto it = links_.find(peer);
  if (it == links_.end()) return;
  const Link l = it->second;
  links_.erase(it);
  if (closing_) return;
  if (l.node && l.connected && phase_ == Phase::Open) rs_.knownAt[l.node] = peer->address;
  joinQueue_.erase(std::remove(joinQueue_.begin(), joinQueue_.end(), peer), joinQueue_.end());
  if (phase_ == Phase::Joining) {
    if (peer == join_.hostPeer)
      joinFailLocked(data == kDisconnectRefused ? DPERR_UNAVAILABLE : DPERR_NOCONNECTION);
    else
      joinDialLostLocked(peer);
    return;
  }
  auto n = nodes_.find(l.node);
  if (l.node == 0 || n == nodes_.end() || n->second != peer) return;
  nodes_.erase(n);
  // Closed by the other end is never a broken link, whatever the data says: a member
  // cannot make this one report it, and so be taken for the machine that is cut off.
  Loss how = Loss::Broken;
  if (byEnet && l.closedByPeer)
    how = data == kDisconnectLeaving   ? Loss::Clean
          : data == kDisconnectRemoved ? Loss::Removed
                                       : Loss::Closed;
  // A relayed pair whose own link broke goes on through its relay.
  if (how == Loss::Broken && pairs_.count(l.node) && l.node != hostNode_ && !nodes_.empty()) return;
  nodeLostLocked(l.node, how);
}

void Session::dropPeerLocked(ENetPeer* peer, uint32_t reason) {
  links_.erase(peer);
  joinQueue_.erase(std::remove(joinQueue_.begin(), joinQueue_.end(), peer), joinQueue_.end());
  enet_peer_disconnect(peer, reason);
}

bool Session::fromHostLocked(const Link& link) const {
  return link.node != 0 && link.node == hostNode_ && !isHost_;
}

void Session::handleMessageLocked(ENetPeer* peer, Link& link, const LinkMessage& m,
                                  uint8_t channel) {
  // Everything but game messages, bundles of them and relayed ones travels reliably and in
  // order; bundles only on a link's unreliable channel, never inside a relayed message.
  if (m.kind != kMsgGame && m.kind != kMsgBundle && m.kind != kMsgRelayThis &&
      m.kind != kMsgRelayed && channel != kChannelReliable)
    return;
  if (m.kind == kMsgBundle && (channel != kChannelUnreliable || !peer)) return;
  using Handler = void (Session::*)(ENetPeer*, Link&, const LinkMessage&);
  static const struct {
    uint8_t kind;
    Handler handler;
  } kHandlers[] = {
      {kMsgGame, &Session::onGameLocked},
      {kMsgBundle, &Session::onBundleLocked},
      // Joining, at the joiner.
      {kMsgJoinAccept, &Session::onJoinAcceptLocked},
      {kMsgJoinRefused, &Session::onJoinRefusedLocked},
      {kMsgMember, &Session::onMemberLocked},
      {kMsgPlayer, &Session::onPlayerLocked},
      // Joining, at the host.
      {kMsgJoinRequest, &Session::hostJoinRequestLocked},
      {kMsgJoined, &Session::onJoinedLocked},
      // Membership.
      {kMsgNewMember, &Session::onNewMemberLocked},
      {kMsgMemberGone, &Session::onMemberGoneLocked},
      {kMsgLinkLost, &Session::onLinkLostLocked},
      {kMsgAreYouThere, &Session::onAreYouThereLocked},
      {kMsgHereIAm, &Session::onHereIAmLocked},
      // Players.
      {kMsgCreatePlayer, &Session::onCreatePlayerLocked},
      {kMsgPlayerAdded, &Session::onPlayerAddedLocked},
      {kMsgPlayerKnown, &Session::onPlayerKnownLocked},
      {kMsgPlayerReady, &Session::onPlayerReadyLocked},
      {kMsgPlayerRemoved, &Session::onPlayerRemovedLocked},
      // A new host and its table.
      {kMsgHelloHost, &Session::onHelloHostLocked},
      {kMsgTableBegin, &Session::onTableBeginLocked},
      {kMsgTableEnd, &Session::onTableEndLocked},
      {kMsgTableApplied, &Session::onTableAppliedLocked},
      // Pairs that cannot reach each other, and relaying for them.
      {kMsgUnreached, &Session::onUnreachedLocked},
      {kMsgPairKey, &Session::onPairKeyLocked},
      {kMsgRelayThis, &Session::onRelayThisLocked},
      {kMsgRelayed, &Session::onRelayedLocked},
      // Resuming after a drop.
      {kMsgResumeSecret, &Session::onResumeSecretLocked},
      {kMsgResumeKey, &Session::onResumeKeyLocked},
      {kMsgResumeAsked, &Session::onResumeAskedLocked},
  };
  for (const auto& h : kHandlers)
    if (h.kind == m.kind) {
      (this->*h.handler)(peer, link, m);
      return;
    }
}

// Counts what waits to go to a machine; past kMaxOutgoing the link is broken (handled
// by timersLocked). ENet's queues are counted exactly only when the estimate is past it.
bool Session::outgoingRoomLocked(ENetPeer* peer) {
  auto it = links_.find(peer);
  if (it == links_.end()) return true;
  Link& l = it->second;
  if (l.overflowed) return false;
  if (++l.outgoing <= kMaxOutgoing) return true;
  l.outgoing =
      enet_list_size(&peer->outgoingCommands) + enet_list_size(&peer->sentReliableCommands) + 1;
  if (l.outgoing <= kMaxOutgoing) return true;
  l.overflowed = true;
  return false;
}

void Session::sendLocked(ENetPeer* peer, const std::vector<uint8_t>& bytes) {
  if (!outgoingRoomLocked(peer)) return;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (!packet) return;
  if (enet_peer_send(peer, kChannelReliable, packet) != 0) enet_packet_destroy(packet);
}

void Session::sendToNodeLocked(DPID node, const std::vector<uint8_t>& bytes) {
  if (pairSendLocked(node, bytes, true)) return;
  auto it = nodes_.find(node);
  if (it != nodes_.end()) sendLocked(it->second, bytes);
}

void Session::sendToAllLocked(const std::vector<uint8_t>& bytes, DPID except) {
  for (const auto& [n, peer] : nodes_)
    if (n != except && !pairSendLocked(n, bytes, true)) sendLocked(peer, bytes);
  for (const auto& [n, p] : pairs_)
    if (n != except && !nodes_.count(n)) pairSendLocked(n, bytes, true);
}

// A keep-alive to a machine this link has sent nothing to for kPingIntervalMs, unless
// something is queued for it anyway. The other end acknowledges it, so each end hears. A
// link that received bundles since its last report sends that report instead (this end
// hears the other one already).
void Session::keepAliveLocked(ENetPeer* peer, Link& link) {
  if (peer->state != ENET_PEER_STATE_CONNECTED || !enet_list_empty(&peer->outgoingCommands) ||
      ENET_TIME_DIFFERENCE(host_->serviceTime, peer->lastSendTime) < kPingIntervalMs)
    return;
  if (link.ug.reportDue && link.node)
    sendBundleLocked(peer, link, nowMs());
  else
    enet_peer_ping(peer);
  ++keepAlivesSent_;
}

void Session::timersLocked() {
  const uint64_t now = nowMs();
  // Silent links: nothing came in for kSilenceMs, though a link with nothing else to carry
  // sends a keep-alive every kPingIntervalMs.
  std::vector<ENetPeer*> broken;
  std::vector<ENetPeer*> refused;
  for (auto& [peer, l] : links_) {
    if (l.refused) continue;
    if (l.overflowed) {
      broken.push_back(peer);
      continue;
    }
    if (!l.connected) {
      if (l.deadline && now > l.deadline) broken.push_back(peer);
      continue;
    }
    uint32_t heard = l.connectedAt;
    if (l.heardAt && ENET_TIME_GREATER(l.heardAt, heard)) heard = l.heardAt;
    if (ENET_TIME_DIFFERENCE(host_->serviceTime, heard) > kSilenceMs)
      broken.push_back(peer);
    else if ((l.awaitingJoin || l.queued) && now > l.deadline)
      refused.push_back(peer);
    else
      keepAliveLocked(peer, l);
  }
  for (ENetPeer* peer : refused) dropPeerLocked(peer, kDisconnectRefused);
  if (!isHost_ && phase_ == Phase::Open && !broken.empty()) {
    // A member that finds a link silent takes those silent for half that time as broken
    // with it: cut off from everybody, it loses them all at once, rather than taking
    // itself for the host in between.
    for (auto& [peer, l] : links_) {
      if (!l.connected || l.refused || !l.node ||
          std::find(broken.begin(), broken.end(), peer) != broken.end())
        continue;
      uint32_t heard = l.connectedAt;
      if (l.heardAt && ENET_TIME_GREATER(l.heardAt, heard)) heard = l.heardAt;
      if (ENET_TIME_DIFFERENCE(host_->serviceTime, heard) > kSilenceMs / 2) broken.push_back(peer);
    }
    const bool all = std::all_of(nodes_.begin(), nodes_.end(), [&](const auto& n) {
      return std::find(broken.begin(), broken.end(), n.second) != broken.end();
    });
    if (all && !nodes_.empty() && resumableLocked()) {
      startResumeLocked(Resume::Member);
      return;
    }
  }
  for (ENetPeer* peer : broken) {
    auto l = links_.find(peer);
    if (l == links_.end()) continue;
    if (l->second.node && l->second.connected) rs_.knownAt[l->second.node] = peer->address;
    // A link given up for what waited on it says nothing of who was cut off.
    overflowLoss_ = l->second.overflowed;
    enet_peer_disconnect_now(peer, 0);
    onLinkDownLocked(peer, 0);
    overflowLoss_ = false;
  }
  resumeTimersLocked(now);
  if (phase_ == Phase::Joining) joinTimersLocked(now);
  if (phase_ != Phase::Open) return;
  expectedTimersLocked(now);
  punchTimersLocked(now);
  pairTimersLocked(now);
  routeLinesLocked(now);
  if (!isHost_) return;
  hostJoinTimersLocked(now);
  complaintTimersLocked(now);
  playerTimersLocked(now);
  takeoverTimersLocked(now);
}

}  // namespace dplay

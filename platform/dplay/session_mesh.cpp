// Links and what travels on them: joining, players, leaving, and the host's duties,
// including taking them over. Runs on the service thread with the object's lock held.
#include <arpa/inet.h>

#include <algorithm>

#include "platform/dplay/broadcast.h"
#include "platform/dplay/host_rule.h"
#include "platform/dplay/session.h"

namespace dplay {
namespace {

// Time a caller with a valid cookie has to send its join request before timersLocked drops it.
constexpr uint64_t kJoinRequestWaitMs = 5000;
// Replaces the request deadline once the joiner is queued, since it may have to wait for others to
// be served first.
constexpr uint64_t kQueuedJoinWaitMs = 30000;
// Time an admitted joiner has to report kMsgJoined. After it the host removes the joiner, so that
// the queue behind it moves on.
constexpr uint64_t kJoinServeMs = 15000;
// A member that has not answered the joiner's call by then counts as a broken link, which fails
// the join.
constexpr uint64_t kDialMs = 10000;
// How long a member honours an announced joiner's token. It outlasts the 15 seconds of
// kJoinServeMs, so a joiner still being served is not turned away for a stale token.
constexpr uint64_t kExpectedJoinerMs = 20000;
// A new player is marked ready after this even if some members have not acknowledged it.
constexpr uint64_t kPlayerAckMs = 8000;
constexpr uint64_t kTakeoverMs = 3000;
// Creates put aside while there is no host to serve them; past this many, new ones are dropped.
constexpr size_t kMaxDeferredCreates = 256;
// Game messages stop at whichever of the two caps, count or bytes, is reached first.
constexpr size_t kMaxInboundMessages = 65536;
constexpr size_t kMaxInboundBytes = 8 * 1024 * 1024;
// Room beyond the caps kept for notices, so that a flood of game messages cannot push
// out the news of players; each notice counts as kNoticeBytes.
constexpr size_t kNoticeReserve = 4096;
// With the reserve, notices can take the byte count 4096 * 64 = 262144 above kMaxInboundBytes.
constexpr size_t kNoticeBytes = 64;
// Messages waiting to go to one machine; a link that stays past this is broken.
constexpr size_t kMaxOutgoing = 4096;
// Losses by silence this close together, of every link the host had: the host is the
// machine that was cut off.
constexpr uint64_t kPartitionWindowMs = 1500;

// Counters move up by at most this much on another machine's word, and never reach
// kIdCeiling: ids 0 and 0xFFFFFFFF are never given out.
constexpr uint32_t kMaxIdStep = 4096;
constexpr uint32_t kIdCeiling = 0x7FFFFFFF;

// Id 0 means "none" throughout: a link without a member, a create without a player, a refused
// request. Ids from the wire pass through here before they become keys.
bool usableId(uint32_t id) { return id != 0 && id < kIdCeiling; }

// A counter at 10 goes to 12 when 12 is seen, stays when 9 is seen, and ignores 5000, which is
// 4990 away and past kMaxIdStep.
void raiseCounter(DPID& counter, uint32_t seen) {
  if (seen > counter && seen - counter <= kMaxIdStep && seen <= kIdCeiling) counter = seen;
}

// A member address worth dialling: IPv4 unicast, not 0/8, multicast, class E or the
// limited broadcast, and not the broadcast address of one of this machine's networks.
bool dialable(uint32_t networkOrder) {
  // Compared in host byte order, so that the top bits are the first octet.
  const uint32_t a = ntohl(networkOrder);
  if ((a >> 24) == 0 || (a >> 28) >= 0xE) return false;
  // An interface whose broadcast address equals its own address does not rule that address out.
  for (const InterfaceAddress& i : listInterfaceAddresses())
    if (i.broadcast && i.broadcast == a && a != i.address) return false;
  return true;
}

}  // namespace

// Takes the counter's value and moves it on, wrapping to 1 below the ceiling. After a wrap the
// lookup in players_ skips ids still held, those of gone players included.
DPID Session::allocPlayerLocked() {
  for (;;) {
    const DPID id = nextPlayer_;
    nextPlayer_ = nextPlayer_ + 1 >= kIdCeiling ? 1 : nextPlayer_ + 1;
    if (usableId(id) && !players_.count(id)) return id;
  }
}

DPID Session::allocNodeLocked() {
  for (;;) {
    const DPID id = nextNode_;
    nextNode_ = nextNode_ + 1 >= kIdCeiling ? 1 : nextNode_ + 1;
    // An id that still owns living players is passed over too, or a new machine would be taken for
    // their owner.
    if (usableId(id) && id != selfNode_ && !nodes_.count(id) && !ownerPlayers_.count(id))
      return id;
  }
}

void Session::handleEventLocked(const ENetEvent& ev) {
  switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT:
      onConnectedLocked(ev.peer, ev.data);
      break;
    case ENET_EVENT_TYPE_DISCONNECT:
      onLinkDownLocked(ev.peer, ev.data);
      break;
    case ENET_EVENT_TYPE_RECEIVE: {
      // Messages count only on a known, connected link that has not been refused. The link must be
      // looked up for each packet, since earlier events may have removed it.
      auto it = links_.find(ev.peer);
      LinkMessage m;
      if (it != links_.end() && it->second.connected && !it->second.refused && !closing_ &&
          decodeLink(ev.packet->data, ev.packet->dataLength, &m))
        handleMessageLocked(ev.peer, it->second, m, ev.channelID);
      // ENet leaves a received packet to the caller, so it is freed here whether or not it was
      // decoded. Handlers must copy what they keep.
      enet_packet_destroy(ev.packet);
      break;
    }
    default:
      break;
  }
}

void Session::onConnectedLocked(ENetPeer* peer, uint32_t data) {
  auto it = links_.find(peer);
  // With no session to join or serve, the connection is closed at once and its link forgotten.
  if (closing_ || phase_ == Phase::Idle || phase_ == Phase::Lost) {
    if (it != links_.end()) links_.erase(it);
    enet_peer_disconnect_now(peer, kDisconnectRefused);
    return;
  }
  // Unguaranteed messages are the game's to lose, not ENet's throttle's.
  enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                               ENET_PEER_PACKET_THROTTLE_SCALE, 0);
  // A link already in links_ is one this machine dialled. While joining, the host's link leads to
  // the join request, and a member's link may be the last one the join was waiting for.
  if (it != links_.end()) {
    Link& l = it->second;
    l.connected = true;
    // Taken from ENet's clock, not nowMs(), because timersLocked compares it with the peer's
    // lastReceiveTime.
    l.connectedAt = host_->serviceTime;
    if (phase_ != Phase::Joining) return;
    if (peer == join_.hostPeer) {
      join_.stage = JoinAttempt::Requesting;
      sendLocked(peer, encodeJoinRequest(application_, instance_));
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
  // The number passed with the connection is the token the host announced for this joiner. It
  // tells which node is calling before any message arrives.
  auto ex = std::find_if(expected_.begin(), expected_.end(),
                         [&](const Expected& e) { return e.token == data && e.deadline > now; });
  if (ex != expected_.end() && phase_ == Phase::Open && !nodes_.count(ex->node)) {
    l.node = ex->node;
    // A token is good for one connection.
    expected_.erase(ex);
    links_[peer] = l;
    nodes_[l.node] = peer;
    configurePeer(peer);
    return;
  }
  // A cookie only earns the right to ask. l.node stays 0 until hostServeJoinsLocked lets the
  // machine in, so it does not count as a member meanwhile.
  if (isHost_ && phase_ == Phase::Open && cookieValid(data, peer->address)) {
    l.awaitingJoin = true;
    l.deadline = now + kJoinRequestWaitMs;
    links_[peer] = l;
    configurePeer(peer);
    return;
  }
  enet_peer_disconnect_now(peer, kDisconnectRefused);
}

void Session::onLinkDownLocked(ENetPeer* peer, uint32_t data) {
  auto it = links_.find(peer);
  // Links taken out by dropPeerLocked or sessionLostLocked end here when ENet reports them later,
  // so their loss is not handled twice.
  if (it == links_.end()) return;
  // A copy, because the erase below destroys the entry and the node is still needed.
  const Link l = it->second;
  links_.erase(it);
  if (closing_) return;
  joinQueue_.erase(std::remove(joinQueue_.begin(), joinQueue_.end(), peer), joinQueue_.end());
  // A join needs the host and all the members it dials, so losing any of these links fails it.
  if (phase_ == Phase::Joining) {
    if (peer == join_.hostPeer)
      joinFailLocked(data == kDisconnectRefused ? DPERR_UNAVAILABLE : DPERR_NOCONNECTION);
    else if (std::any_of(join_.dial.begin(), join_.dial.end(),
                         [&](const JoinAttempt::Member& m) { return m.peer == peer; }))
      joinFailLocked(DPERR_NOCONNECTION);
    return;
  }
  auto n = nodes_.find(l.node);
  // Nothing more to do for a link that was not a member's, or when the node is now reached through
  // another peer.
  if (l.node == 0 || n == nodes_.end() || n->second != peer) return;
  nodes_.erase(n);
  // The reason given by the far end decides the kind of loss. Any other value, such as the 0 that
  // timersLocked passes, counts as broken.
  nodeLostLocked(l.node, data == kDisconnectLeaving   ? Loss::Clean
                         : data == kDisconnectRemoved ? Loss::Removed
                                                      : Loss::Broken);
}

// The link is forgotten at once although ENet finishes the disconnect later. nodes_ is not
// touched, so callers take a member out of it first.
void Session::dropPeerLocked(ENetPeer* peer, uint32_t reason) {
  links_.erase(peer);
  joinQueue_.erase(std::remove(joinQueue_.begin(), joinQueue_.end(), peer), joinQueue_.end());
  enet_peer_disconnect(peer, reason);
}

// The machine is no longer linked (already out of nodes_): its players go, and whoever
// is host now sees to the rest.
void Session::nodeLostLocked(DPID node, Loss how) {
  for (auto& [id, p] : players_)
    if (p.owner == node && !p.gone) markGoneLocked(id);
  expected_.erase(std::remove_if(expected_.begin(), expected_.end(),
                                 [&](const Expected& e) { return e.node == node; }),
                  expected_.end());
  earlyHellos_.erase(node);
  // While joining there are no host's duties and no new host to choose; onLinkDownLocked and the
  // join messages settle what happens.
  if (phase_ != Phase::Open) return;
  if (isHost_ && how == Loss::Broken && !overflowLoss_) {
    // Every link gone silent at once, with more than one other machine: it is this host
    // that was cut off, and the others go on without it.
    const uint64_t now = nowMs();
    // Losses at 10000 and 11200 ms are both still held, and with no links left the session is
    // lost. At 10000 and 11600 the first has aged out, and the host goes on alone.
    silentLosses_.push_back(now);
    while (silentLosses_.front() + kPartitionWindowMs < now) silentLosses_.pop_front();
    if (nodes_.empty() && silentLosses_.size() >= 2) {
      sessionLostLocked();
      return;
    }
  }
  if (isHost_) {
    sendToAllLocked(encodeIdMessage(kMsgMemberGone, node));
    // An unfinished player of the lost machine is forgotten, while other players merely stop
    // waiting for its acknowledgement.
    for (auto it = pendingAdds_.begin(); it != pendingAdds_.end();) {
      if (it->second.owner == node) {
        it = pendingAdds_.erase(it);
        continue;
      }
      it->second.waiting.erase(node);
      ++it;
    }
    // Collected first, because markReadyLocked erases from pendingAdds_.
    std::vector<DPID> ready;
    for (const auto& [id, pa] : pendingAdds_)
      if (pa.waiting.empty()) ready.push_back(id);
    for (DPID id : ready) markReadyLocked(id);
    // Must be cleared before hostServeJoinsLocked, which admits nobody while a joiner is being
    // served.
    if (joiningNode_ == node) joiningNode_ = 0;
    helloWaiting_.erase(node);
    // This hello may have been the last one awaited. Finishing serves the queue itself, and the
    // call below then does nothing if a joiner was let in.
    if (takingOver_ && helloWaiting_.empty()) hostFinishTakeoverLocked();
    hostServeJoinsLocked();
    return;
  }
  if (nodes_.empty()) {
    // The last other machine said goodbye, so this one carries on as host. After any other kind of
    // loss this machine may be the one cut off, and the session ends.
    if (how == Loss::Clean)
      becomeHostLocked();
    else
      sessionLostLocked();
    return;
  }
  if (node == hostNode_ && !(sessionFlags_ & DPSESSION_MIGRATEHOST))
    sessionLostLocked();  // hosted without migration: the session ends with its host
  else if (node == hostNode_)
    hostChangedLocked();
  else if (how == Loss::Broken)
    sendToNodeLocked(hostNode_, encodeIdMessage(kMsgLinkLost, node));
}

void Session::handleMessageLocked(ENetPeer* peer, Link& link, const LinkMessage& m,
                                  uint8_t channel) {
  // Everything but game messages travels reliably and in order.
  if (m.kind != kMsgGame && channel != kChannelReliable) return;
  // Node 0 is ruled out so that a link without a member cannot pass for a host not yet known.
  const bool fromHost = link.node != 0 && link.node == hostNode_ && !isHost_;
  switch (m.kind) {
    case kMsgGame:
      handleGameLocked(link, m);
      return;

    // Joining, at the joiner.
    case kMsgJoinAccept:
      // Accepted once: the stage moves to Receiving below, so a second accept is ignored.
      if (phase_ != Phase::Joining || peer != join_.hostPeer ||
          join_.stage != JoinAttempt::Requesting)
        return;
      if (!usableId(m.node) || !usableId(m.hostNode) || m.node == m.hostNode ||
          !usableId(m.nextNode) || !usableId(m.nextPlayer)) {
        joinFailLocked(DPERR_NOCONNECTION);
        return;
      }
      selfNode_ = m.node;
      hostNode_ = m.hostNode;
      sessionFlags_ = m.flags;
      maxPlayers_ = m.maxPlayers;
      // Taken over without the step limit of raiseCounter, since a joiner starts with its own
      // counters and the host's may be thousands ahead. The range was checked above.
      nextNode_ = std::max(nextNode_, m.nextNode);
      nextPlayer_ = std::max(nextPlayer_, m.nextPlayer);
      sessionName_ = m.name;
      join_.members = m.memberCount;
      join_.players = m.playerCount;
      join_.stage = JoinAttempt::Receiving;
      // From here on the link counts as the host's, so messages such as kMsgPlayerAdded are
      // accepted before the join is complete.
      link.node = hostNode_;
      nodes_[hostNode_] = peer;
      // Without entries to wait for, no later message would start the next step.
      if (join_.members == 0 && join_.players == 0) joinReceivedTableLocked();
      return;
    case kMsgJoinRefused:
      if (phase_ == Phase::Joining && peer == join_.hostPeer) joinFailLocked(DPERR_UNAVAILABLE);
      return;
    case kMsgMember: {
      if (phase_ != Phase::Joining || peer != join_.hostPeer ||
          join_.stage != JoinAttempt::Receiving || join_.membersGot >= join_.members)
        return;
      const bool clash =
          !usableId(m.node) || m.node == selfNode_ || m.node == hostNode_ ||
          std::any_of(join_.dial.begin(), join_.dial.end(),
                      [&](const JoinAttempt::Member& d) { return d.node == m.node; });
      // One unusable entry fails the whole join, since a joiner must be linked to every listed
      // member. An entry without port or token could not be dialled or recognised.
      if (clash || m.port == 0 || m.token == 0 || !dialable(m.address)) {
        joinFailLocked(DPERR_NOCONNECTION);
        return;
      }
      join_.dial.push_back({m.node, ENetAddress{m.address, m.port}, nullptr, false, m.token});
      ++join_.membersGot;
      if (join_.membersGot == join_.members && join_.playersGot == join_.players)
        joinReceivedTableLocked();
      return;
    }
    case kMsgPlayer:
      if (phase_ == Phase::Joining && peer == join_.hostPeer &&
          join_.stage == JoinAttempt::Receiving && join_.playersGot < join_.players) {
        if (usableId(m.player) && !players_.count(m.player) && m.owner != selfNode_ &&
            playerRoomLocked(m.owner))
          addPlayerLocked(m.player, m.owner, m.name, 0, false);
        // Counted even when the player was skipped, or the table would never be complete.
        ++join_.playersGot;
        if (join_.membersGot == join_.members && join_.playersGot == join_.players)
          joinReceivedTableLocked();
      } else if (fromHost && tableIncoming_ && tableEntries_.size() < tableExpected_) {
        // Held back until kMsgTableEnd, when the count can be checked before any player changes.
        tableEntries_.push_back(m);
      }
      return;

    // Joining, at the host.
    case kMsgJoinRequest:
      hostJoinRequestLocked(peer, link, m);
      return;
    case kMsgJoined:
      if (isHost_ && link.node != 0 && link.node == joiningNode_) {
        // The joiner now has its links, so the next machine in the queue can be let in.
        joiningNode_ = 0;
        hostServeJoinsLocked();
      }
      return;

    // Membership, from the host.
    case kMsgNewMember:
      if (!fromHost || phase_ != Phase::Open || !usableId(m.node) || m.node == selfNode_ ||
          nodes_.count(m.node) || expected_.size() >= kMaxMachines)
        return;
      // Every member follows the host's counters, so that whichever takes over later does not give
      // out ids already used.
      raiseCounter(nextNode_, m.node + 1);
      raiseCounter(nextNode_, m.nextNode);
      expected_.push_back({m.node, m.token, nowMs() + kExpectedJoinerMs});
      return;
    case kMsgMemberGone: {
      // The host's own departure is not taken from this message; the end of its link is what
      // counts.
      if (!fromHost || m.node == link.node) return;
      // The host has removed this machine, so for it the session is over.
      if (m.node == selfNode_) {
        if (phase_ == Phase::Open) sessionLostLocked();
        return;
      }
      expected_.erase(std::remove_if(expected_.begin(), expected_.end(),
                                     [&](const Expected& e) { return e.node == m.node; }),
                      expected_.end());
      if (phase_ == Phase::Joining) {
        auto d = std::find_if(join_.dial.begin(), join_.dial.end(),
                              [&](const JoinAttempt::Member& x) { return x.node == m.node; });
        if (d != join_.dial.end()) {
          // There is a peer only once dialling has begun; before that the member is merely struck
          // off the list.
          if (d->peer) {
            nodes_.erase(m.node);
            dropPeerLocked(d->peer, kDisconnectRemoved);
          }
          join_.dial.erase(d);
          // Both counts go down together, so the test for a complete list still works: 3 of 4
          // received becomes 2 of 3.
          if (join_.members) --join_.members;
          if (join_.membersGot) --join_.membersGot;
          std::vector<DPID> theirs;
          for (const auto& [id, p] : players_)
            if (p.owner == m.node) theirs.push_back(id);
          // Erased outright instead of marked gone, so that no Destroyed notice is queued.
          for (DPID id : theirs) erasePlayerLocked(id);
          // The departed member may have been the only one not yet connected.
          if (join_.stage == JoinAttempt::Dialing) joinMemberConnectedLocked();
        }
        return;
      }
      auto n = nodes_.find(m.node);
      if (n == nodes_.end()) return;
      ENetPeer* gone = n->second;
      // Out of nodes_ before nodeLostLocked runs, which takes an empty nodes_ to mean that nobody
      // is left.
      nodes_.erase(n);
      dropPeerLocked(gone, kDisconnectRemoved);
      nodeLostLocked(m.node, Loss::Removed);
      return;
    }
    case kMsgLinkLost:
      // Judged later: the reporter may itself be the machine that is cut off.
      if (!isHost_ || phase_ != Phase::Open || m.node == selfNode_ || m.node == link.node) return;
      if (!nodes_.count(m.node) || complaints_.size() >= kMaxMachines) return;
      // One second beyond the silence timersLocked allows. If the reporter or the machine it names
      // is also cut off from the host, its link should be gone before the complaint comes due.
      complaints_.push_back({link.node, m.node, nowMs() + kSilenceMs + 1000});
      return;

    // Players.
    case kMsgCreatePlayer:
      // A joiner cannot create players until its kMsgJoined has arrived.
      if (phase_ != Phase::Open || link.node == 0 || link.node == joiningNode_) return;
      if (!isHost_ || takingOver_) {
        // Not host yet in this machine's eyes: kept for when it is.
        if (deferredCreates_.size() < kMaxDeferredCreates)
          deferredCreates_.push_back({link.node, m.request, m.name});
        return;
      }
      hostAllocateLocked(link.node, m.request, m.name);
      return;
    case kMsgPlayerAdded: {
      if (!fromHost || (phase_ != Phase::Open && phase_ != Phase::Joining)) return;
      if (!usableId(m.player) || !usableId(m.owner)) return;
      raiseCounter(nextPlayer_, m.player + 1);
      raiseCounter(nextPlayer_, m.nextPlayer);
      auto known = players_.find(m.player);
      if (known != players_.end()) {
        // The host may announce a player again after a host change. Acknowledging it again keeps
        // the host from waiting for this machine until the deadline.
        if (known->second.owner == m.owner && !known->second.gone)
          sendLocked(peer, encodeIdMessage(kMsgPlayerKnown, m.player));
        return;
      }
      if (!playerRoomLocked(m.owner)) return;
      if (m.owner == selfNode_) {
        auto c = creates_.find(m.request);
        if (c == creates_.end() || c->second.ready || c->second.failed || c->second.player) {
          // A player this machine did not ask for, or no longer wants.
          sendToAllLocked(encodeIdMessage(kMsgPlayerRemoved, m.player));
          return;
        }
        c->second.player = m.player;
        // The name comes from this machine's own request, and no Created notice is queued for a
        // player of its own.
        addPlayerLocked(m.player, selfNode_, c->second.name, m.request, false);
      } else {
        addPlayerLocked(m.player, m.owner, m.name, m.request, true);
      }
      sendLocked(peer, encodeIdMessage(kMsgPlayerKnown, m.player));
      return;
    }
    case kMsgPlayerKnown:
      if (isHost_ && link.node) hostPlayerKnownLocked(m.player, link.node);
      return;
    case kMsgPlayerReady: {
      if (!fromHost) return;
      for (auto& [r, c] : creates_) {
        // Requests already settled stay as they are, so a repeated answer changes nothing.
        if (r != m.request || c.ready || c.failed) continue;
        // Player 0 is the host's refusal, sent by hostAllocateLocked when there is no room.
        if (m.player == 0) {
          c.failed = true;
        } else if (c.player == m.player) {
          auto p = players_.find(m.player);
          if (p == players_.end()) continue;
          c.ready = true;
          p->second.ready = true;
        }
      }
      return;
    }
    case kMsgPlayerRemoved: {
      auto it = players_.find(m.player);
      // No other machine can remove a player that lives here. Remote players go on the word of
      // their owner or of the host.
      if (it == players_.end() || it->second.gone || it->second.local) return;
      if (it->second.owner != link.node && !fromHost) return;
      markGoneLocked(m.player);
      // A player that left before all had acknowledged it needs no ready message.
      if (isHost_) pendingAdds_.erase(m.player);
      return;
    }

    // A new host and its table.
    case kMsgHelloHost:
      // Only a machine that has taken over, or is about to, hears this, once a member.
      if (phase_ != Phase::Open || link.node == 0 || link.node == hostNode_) return;
      // The sender knew of the host's loss before this machine did. becomeHostLocked uses the
      // stored counters and sends the table then.
      if (!isHost_) {
        earlyHellos_[link.node] = {m.nextNode, m.nextPlayer};
        return;
      }
      if (!tookOver_ || helloServed_.count(link.node)) return;
      helloServed_.insert(link.node);
      if (takingOver_) {
        raiseCounter(nextNode_, m.nextNode);
        raiseCounter(nextPlayer_, m.nextPlayer);
      }
      hostSendTableLocked(link.node);
      helloWaiting_.erase(link.node);
      if (takingOver_ && helloWaiting_.empty()) hostFinishTakeoverLocked();
      return;
    case kMsgTableBegin:
      if (!fromHost || phase_ != Phase::Open) return;
      tableIncoming_ = true;
      tableExpected_ = m.playerCount;
      // A new begin throws away whatever an earlier unfinished table had brought.
      tableEntries_.clear();
      return;
    case kMsgTableEnd:
      if (!fromHost || !tableIncoming_) return;
      raiseCounter(nextNode_, m.nextNode);
      raiseCounter(nextPlayer_, m.nextPlayer);
      // A table with missing entries would make living players look gone, so it is applied whole
      // or not at all.
      if (tableEntries_.size() == tableExpected_) {
        applyTableLocked();
      } else {
        tableIncoming_ = false;
        tableEntries_.clear();
      }
      return;
    case kMsgTableApplied: {
      if (!isHost_ || link.node == 0) return;
      std::vector<DPID> ready;
      // One answer to the table stands in for separate kMsgPlayerKnown messages: the node is taken
      // off every pending player.
      for (auto& [id, pa] : pendingAdds_) {
        pa.waiting.erase(link.node);
        if (pa.waiting.empty()) ready.push_back(id);
      }
      for (DPID id : ready) markReadyLocked(id);
      return;
    }
    default:
      return;
  }
}

void Session::handleGameLocked(Link& link, const LinkMessage& m) {
  if (phase_ != Phase::Open && phase_ != Phase::Joining) return;
  // The sender is the machine at the other end of the link, whatever the id says.
  auto s = players_.find(m.from);
  if (s == players_.end() || s->second.gone || s->second.local || s->second.owner != link.node)
    return;
  auto deliver = [&](DPID to) {
    Inbound in;
    in.kind = Inbound::Game;
    in.from = m.from;
    in.to = to;
    // A copy for each receiving player, since the payload is not the inbox's to keep.
    in.data.assign(m.payload, m.payload + m.payloadSize);
    pushInboundLocked(std::move(in));
  };
  // Addressed to 0, a message goes to all living players on this machine.
  if (m.to == 0) {
    for (const auto& [id, p] : players_)
      if (p.local && !p.gone) deliver(id);
    return;
  }
  auto t = players_.find(m.to);
  if (t != players_.end() && t->second.local && !t->second.gone) deliver(m.to);
}

void Session::hostJoinRequestLocked(ENetPeer* peer, Link& link, const LinkMessage& m) {
  // awaitingJoin is set only for callers with a valid cookie, and queued keeps a repeated request
  // from taking a second place in line.
  if (!isHost_ || phase_ != Phase::Open || !link.awaitingJoin || link.queued) return;
  uint8_t refuse = 0;
  if (m.version != kProtocolVersion)
    refuse = kRefuseVersion;
  else if (m.application != application_ || m.instance != instance_)
    refuse = kRefuseNoSession;
  if (refuse) {
    refuseJoinLocked(peer, link, refuse);
    return;
  }
  link.queued = true;
  link.deadline = nowMs() + kQueuedJoinWaitMs;
  joinQueue_.push_back(peer);
  hostServeJoinsLocked();
}

void Session::refuseJoinLocked(ENetPeer* peer, Link& link, uint8_t reason) {
  sendLocked(peer, encodeJoinRefused(reason));
  link.refused = true;
  link.queued = false;
  link.awaitingJoin = false;
  // ENet sends what is queued before it closes, so the refusal still gets through. The link stays
  // in links_ until then, and its refused flag makes handleEventLocked and timersLocked pass over
  // it.
  enet_peer_disconnect_later(peer, kDisconnectRefused);
}

// Lets the next waiting joiner in: the members hear of it, it gets the member list and
// the player table. One at a time, so every joiner sees a complete mesh.
void Session::hostServeJoinsLocked() {
  if (!isHost_ || phase_ != Phase::Open || takingOver_ || joiningNode_) return;
  while (!joinQueue_.empty()) {
    ENetPeer* peer = joinQueue_.front();
    joinQueue_.pop_front();
    auto it = links_.find(peer);
    // A peer in the queue may have lost its link or its place since it was put there.
    if (it == links_.end() || !it->second.queued) continue;
    Link& l = it->second;
    if (sessionFlags_ & DPSESSION_NEWPLAYERSDISABLED) {
      refuseJoinLocked(peer, l, kRefuseClosed);
      continue;
    }
    // nodes_ holds only the other machines, hence the 1 added for this host.
    if ((maxPlayers_ && activePlayersLocked() >= maxPlayers_) ||
        activePlayersLocked() >= kMaxPlayers || nodes_.size() + 1 >= kMaxMachines) {
      refuseJoinLocked(peer, l, kRefuseFull);
      continue;
    }
    const DPID node = allocNodeLocked();
    l.node = node;
    l.awaitingJoin = false;
    l.queued = false;
    // A token for each member the joiner dials: no member can pass for it with another.
    std::map<DPID, uint32_t> tokens;
    // The members are told first, so that the tokens are on their way before the joiner can begin
    // to dial.
    for (const auto& [n, p] : nodes_) {
      tokens[n] = randomToken();
      sendLocked(p, encodeNewMember(node, tokens[n], nextNode_));
    }
    // The two counts must match the entries sent below, because the joiner starts dialling when
    // exactly that many have come.
    sendLocked(peer, encodeJoinAccept(node, selfNode_, 0, sessionFlags_, maxPlayers_, nextNode_,
                                      nextPlayer_, uint16_t(nodes_.size()),
                                      uint16_t(activePlayersLocked()), sessionName_));
    for (const auto& [n, p] : nodes_)
      sendLocked(peer, encodeMember(n, p->address.host, p->address.port, tokens[n]));
    for (const auto& [id, p] : players_)
      if (!p.gone) sendLocked(peer, encodePlayer(id, p.owner, p.name));
    // Added only after the lists have gone, so the joiner is not told to dial itself.
    nodes_[node] = peer;
    joiningNode_ = node;
    joiningDeadline_ = nowMs() + kJoinServeMs;
    return;
  }
}

void Session::hostAllocateLocked(DPID owner, uint32_t request, const std::string& name) {
  // Asked again after a host change: the player this host already knows for it.
  DPID id = 0;
  // Request 0 is no match, since players learnt from a table carry it and would all look alike.
  for (const auto& [pid, p] : players_)
    if (!p.gone && p.owner == owner && p.request == request && request != 0) id = pid;
  if (!id) {
    // A local request is failed directly, while a remote owner hears of it as player 0.
    if ((maxPlayers_ && activePlayersLocked() >= maxPlayers_) || !playerRoomLocked(owner)) {
      if (owner == selfNode_) {
        auto c = creates_.find(request);
        if (c != creates_.end()) c->second.failed = true;
      } else {
        sendToNodeLocked(owner, encodePlayerReady(0, request));
      }
      return;
    }
    if (owner == selfNode_) {
      auto c = creates_.find(request);
      // The request was withdrawn or already has a player, so no id is used up.
      if (c == creates_.end() || c->second.player) return;
      id = allocPlayerLocked();
      c->second.player = id;
    } else {
      id = allocPlayerLocked();
    }
    addPlayerLocked(id, owner, name, request, owner != selfNode_);
  }
  // Built afresh for a known player too, so a repeated request is announced to everyone and
  // acknowledged again.
  PendingAdd pa;
  pa.owner = owner;
  pa.request = request;
  pa.deadline = nowMs() + kPlayerAckMs;
  const Player& p = players_[id];
  const std::vector<uint8_t> msg = encodePlayerAdded(id, owner, request, nextPlayer_, p.name);
  for (const auto& [n, peer] : nodes_) {
    sendLocked(peer, msg);
    // The owner is told but not waited for. With machines A, B and C besides the host, a player of
    // A waits for B and C.
    if (n != owner) pa.waiting.insert(n);
  }
  // With no other machine to hear of it, the player can be used at once.
  if (pa.waiting.empty())
    markReadyLocked(id);
  else
    pendingAdds_[id] = pa;
}

void Session::hostPlayerKnownLocked(DPID player, DPID node) {
  auto it = pendingAdds_.find(player);
  if (it == pendingAdds_.end()) return;
  it->second.waiting.erase(node);
  if (it->second.waiting.empty()) markReadyLocked(player);
}

void Session::markReadyLocked(DPID player) {
  // Reached by the last acknowledgement, the loss of a machine or the deadline. Erasing the entry
  // first keeps the deadline from firing for it again.
  pendingAdds_.erase(player);
  auto it = players_.find(player);
  if (it == players_.end() || it->second.gone) return;
  Player& p = it->second;
  // An own player is marked directly; another machine waits for kMsgPlayerReady before its create
  // completes.
  if (p.owner == selfNode_) {
    p.ready = true;
    auto c = creates_.find(p.request);
    if (c != creates_.end() && c->second.player == player) c->second.ready = true;
  } else {
    sendToNodeLocked(p.owner, encodePlayerReady(player, p.request));
  }
}

void Session::hostSendTableLocked(DPID node) {
  sendToNodeLocked(node, encodeTableBegin(uint16_t(activePlayersLocked())));
  for (const auto& [id, p] : players_)
    if (!p.gone) sendToNodeLocked(node, encodePlayer(id, p.owner, p.name));
  sendToNodeLocked(node, encodeTableEnd(nextNode_, nextPlayer_));
}

void Session::hostFinishTakeoverLocked() {
  // Cleared first, because hostServeJoinsLocked returns while a takeover is running.
  takingOver_ = false;
  helloWaiting_.clear();
  std::deque<CreateAsk> asks;
  asks.swap(deferredCreates_);
  for (const CreateAsk& a : asks)
    if (a.owner == selfNode_ || nodes_.count(a.owner))
      hostAllocateLocked(a.owner, a.request, a.name);
  hostServeJoinsLocked();
}

void Session::joinReceivedTableLocked() {
  join_.stage = JoinAttempt::Dialing;
  const uint64_t now = nowMs();
  for (JoinAttempt::Member& m : join_.dial) {
    // The token travels as the connection's data, where the member's onConnectedLocked looks it up
    // among the joiners it expects.
    ENetPeer* peer = enet_host_connect(host_, &m.address, kChannelCount, m.token);
    if (peer && !rememberKeyLocked(peer->connectID, m.token)) {
      // A peer that cannot be used is given back to ENet without a word to the far end.
      enet_peer_reset(peer);
      peer = nullptr;
    }
    if (!peer) {
      joinFailLocked(DPERR_NOCONNECTION);
      return;
    }
    configurePeer(peer);
    m.peer = peer;
    Link l;
    l.node = m.node;
    l.dialed = true;
    l.deadline = now + kDialMs;
    links_[peer] = l;
  }
  // With no members to dial, this completes the join at once: the host's link is the only one
  // needed.
  joinMemberConnectedLocked();
}

void Session::joinMemberConnectedLocked() {
  if (join_.stage != JoinAttempt::Dialing) return;
  for (JoinAttempt::Member& m : join_.dial) {
    if (m.connected || !m.peer) continue;
    auto it = links_.find(m.peer);
    if (it == links_.end() || !it->second.connected) continue;
    m.connected = true;
    // A dialled member enters nodes_ here, so it is not sent anything as a member before its link
    // is up.
    nodes_[m.node] = m.peer;
  }
  if (std::all_of(join_.dial.begin(), join_.dial.end(),
                  [](const JoinAttempt::Member& m) { return m.connected; })) {
    // Tells the host that the mesh is complete, which frees it to admit the next joiner.
    sendLocked(join_.hostPeer, encodeBare(kMsgJoined));
    join_.stage = JoinAttempt::Done;
    phase_ = Phase::Open;
  }
}

void Session::joinFailLocked(HRESULT error) {
  // The first error is the one kept, and a join that is done can no longer fail.
  if (join_.stage == JoinAttempt::Done || join_.stage == JoinAttempt::Failed) return;
  join_.stage = JoinAttempt::Failed;
  join_.error = error;
}

void Session::addPlayerLocked(DPID id, DPID owner, const std::string& name, uint32_t request,
                              bool notify) {
  // An earlier entry under this id, gone or not, is taken out first so that the counts stay right.
  erasePlayerLocked(id);
  Player p;
  p.owner = owner;
  p.name = name;
  p.request = request;
  p.local = owner == selfNode_;
  players_[id] = std::move(p);
  ++activePlayers_;
  ++ownerPlayers_[owner];
  if (usableId(id + 1)) raiseCounter(nextPlayer_, id + 1);
  // Queued after the player is stored, since the notice reads the name and the number of players.
  if (notify) queueNoticeLocked(Inbound::Created, id);
}

void Session::countGoneLocked(const Player& p) {
  --activePlayers_;
  auto o = ownerPlayers_.find(p.owner);
  // The entry goes at zero because allocNodeLocked takes its mere presence to mean that the id is
  // in use.
  if (o != ownerPlayers_.end() && --o->second == 0) ownerPlayers_.erase(o);
}

void Session::erasePlayerLocked(DPID id) {
  auto it = players_.find(id);
  if (it == players_.end()) return;
  // A gone player was already taken off the counts by markGoneLocked.
  if (!it->second.gone) countGoneLocked(it->second);
  players_.erase(it);
}

bool Session::playerRoomLocked(DPID owner) const {
  if (activePlayers_ >= kMaxPlayers) return false;
  auto o = ownerPlayers_.find(owner);
  return o == ownerPlayers_.end() || o->second < kMaxPlayersPerMachine;
}

void Session::markGoneLocked(DPID id) {
  auto it = players_.find(id);
  if (it == players_.end() || it->second.gone) return;
  // The entry stays, flagged, while its notice waits. If the inbox is full, queueNoticeLocked
  // erases it instead, so no reference to it may be used after this call.
  it->second.gone = true;
  countGoneLocked(it->second);
  queueNoticeLocked(Inbound::Destroyed, id);
}

void Session::becomeHostLocked() {
  isHost_ = true;
  hostNode_ = selfNode_;
  queueNoticeLocked(Inbound::Host);
  pendingAdds_.clear();
  joinQueue_.clear();
  joiningNode_ = 0;
  expected_.clear();
  tableIncoming_ = false;
  // This machine's own players still waiting on the old host are given out here.
  for (auto& [r, c] : creates_) {
    if (c.ready || c.failed) continue;
    if (c.player) {
      erasePlayerLocked(c.player);
      c.player = 0;
    }
    // Put aside like the requests of other machines, so that no id is given out before the hellos
    // have raised the counters.
    if (deferredCreates_.size() < kMaxDeferredCreates)
      deferredCreates_.push_back({selfNode_, r, c.name});
  }
  helloWaiting_.clear();
  helloServed_.clear();
  tookOver_ = true;
  for (const auto& [n, p] : nodes_) {
    auto early = earlyHellos_.find(n);
    if (early != earlyHellos_.end()) {
      raiseCounter(nextNode_, early->second.first);
      raiseCounter(nextPlayer_, early->second.second);
      helloServed_.insert(n);
      hostSendTableLocked(n);
    } else {
      helloWaiting_.insert(n);
    }
  }
  earlyHellos_.clear();
  takingOver_ = true;
  takeoverDeadline_ = nowMs() + kTakeoverMs;
  // The last survivor has nobody to wait for and serves its own creates straight away.
  if (helloWaiting_.empty()) hostFinishTakeoverLocked();
}

// The host is gone and others remain: all survivors pick the same machine.
void Session::hostChangedLocked() {
  std::vector<MachineRank> ranks;
  auto lowest = [&](DPID node) {
    for (const auto& [id, p] : players_)
      if (p.owner == node && !p.gone) return id;
    return DPID(0);
  };
  ranks.push_back({selfNode_, lowest(selfNode_)});
  for (const auto& [n, peer] : nodes_) ranks.push_back({n, lowest(n)});
  // No vote is exchanged. The machines agree only as far as they hold the same members and
  // players.
  const DPID chosen = pickHost(ranks);
  hostNode_ = chosen;
  expected_.clear();
  tableIncoming_ = false;
  if (chosen == selfNode_) {
    becomeHostLocked();
    return;
  }
  sendToNodeLocked(chosen, encodeHelloHost(nextNode_, nextPlayer_));
  for (auto& [r, c] : creates_) {
    if (c.ready || c.failed) continue;
    if (c.player) {
      erasePlayerLocked(c.player);
      c.player = 0;
    }
    // The request number stays the same, which lets the new host recognise a player it already
    // knows for it.
    sendToNodeLocked(chosen, encodeCreatePlayer(r, c.name));
  }
}

void Session::applyTableLocked() {
  std::set<DPID> listed;
  for (const LinkMessage& e : tableEntries_) {
    if (!usableId(e.player)) continue;
    listed.insert(e.player);
    if (!players_.count(e.player) && e.owner != selfNode_ && playerRoomLocked(e.owner))
      addPlayerLocked(e.player, e.owner, e.name, 0, true);
  }
  // Collected before marking, because markGoneLocked can erase a player when the inbox is full and
  // would upset the loop.
  std::vector<DPID> stale;
  for (const auto& [id, p] : players_)
    if (!p.gone && !p.local && !listed.count(id)) stale.push_back(id);
  for (DPID id : stale) markGoneLocked(id);
  tableEntries_.clear();
  tableIncoming_ = false;
  sendToNodeLocked(hostNode_, encodeBare(kMsgTableApplied));
}

void Session::sessionLostLocked() {
  std::vector<ENetPeer*> peers;
  for (const auto& [peer, l] : links_) peers.push_back(peer);
  // Both maps are emptied before the peers are closed, so nothing can be sent to them or looked up
  // meanwhile.
  links_.clear();
  nodes_.clear();
  for (ENetPeer* p : peers) enet_peer_disconnect_now(p, kDisconnectLeaving);
  std::vector<DPID> remote;
  for (const auto& [id, p] : players_)
    if (!p.local && !p.gone) remote.push_back(id);
  for (DPID id : remote) markGoneLocked(id);
  for (auto& [r, c] : creates_)
    if (!c.ready) c.failed = true;
  expected_.clear();
  pendingAdds_.clear();
  deferredCreates_.clear();
  joinQueue_.clear();
  joiningNode_ = 0;
  takingOver_ = false;
  isHost_ = false;
  phase_ = Phase::Lost;
  // The loss is announced once, however many ways lead here.
  if (!lostRaised_) {
    lostRaised_ = true;
    queueNoticeLocked(Inbound::Lost);
  }
}

void Session::queueNoticeLocked(Inbound::Kind kind, DPID player) {
  // Notices count against the caps too, with some room of their own above them; the
  // loss of the session and a new host always get in (each comes once a host change).
  const bool always = kind == Inbound::Lost || kind == Inbound::Host;
  if (!always && (inbound_.size() >= kMaxInboundMessages + kNoticeReserve ||
                  inboundBytes_ + kNoticeBytes > kMaxInboundBytes + kNoticeReserve * kNoticeBytes)) {
    // Nobody will read of it: a player gone goes now.
    if (kind == Inbound::Destroyed) erasePlayerLocked(player);
    return;
  }
  Inbound in;
  in.kind = kind;
  in.player = player;
  in.cost = kNoticeBytes;
  // Name and player count are taken now, as they may have changed by the time the notice is read.
  if (kind == Inbound::Created) {
    in.name = players_[player].name;
    in.current = DWORD(activePlayersLocked());
  }
  inboundBytes_ += in.cost;
  inbound_.push_back(std::move(in));
}

void Session::pushInboundLocked(Inbound&& in) {
  // A machine that never reads its messages must not be made to hold them without end.
  if (inbound_.size() >= kMaxInboundMessages || inboundBytes_ + in.data.size() > kMaxInboundBytes)
    return;
  // Games pay for their bytes, notices a flat kNoticeBytes.
  in.cost = in.data.size();
  inboundBytes_ += in.cost;
  inbound_.push_back(std::move(in));
}

size_t Session::activePlayersLocked() const { return activePlayers_; }

// Counts what waits to go to a machine; past kMaxOutgoing the link is broken (handled
// by timersLocked). ENet's queues are counted exactly only when the estimate is past it.
bool Session::outgoingRoomLocked(ENetPeer* peer) {
  auto it = links_.find(peer);
  if (it == links_.end()) return true;
  Link& l = it->second;
  if (l.overflowed) return false;
  // The running estimate only grows here, so the real count is taken just when it passes the cap.
  // If ENet's lists then hold 10 commands, it starts again from 11, the new message included.
  if (++l.outgoing <= kMaxOutgoing) return true;
  l.outgoing = enet_list_size(&peer->outgoingCommands) +
               enet_list_size(&peer->sentReliableCommands) + 1;
  if (l.outgoing <= kMaxOutgoing) return true;
  // Once set, nothing more is sent on the link, and timersLocked breaks it on its next run.
  l.overflowed = true;
  return false;
}

void Session::sendLocked(ENetPeer* peer, const std::vector<uint8_t>& bytes) {
  if (!outgoingRoomLocked(peer)) return;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (!packet) return;
  // ENet takes the packet over only when the send succeeds; otherwise it must be freed here.
  if (enet_peer_send(peer, kChannelReliable, packet) != 0) enet_packet_destroy(packet);
}

void Session::sendToNodeLocked(DPID node, const std::vector<uint8_t>& bytes) {
  auto it = nodes_.find(node);
  if (it != nodes_.end()) sendLocked(it->second, bytes);
}

void Session::sendToAllLocked(const std::vector<uint8_t>& bytes, DPID except) {
  for (const auto& [n, peer] : nodes_)
    if (n != except) sendLocked(peer, bytes);
}

void Session::timersLocked() {
  const uint64_t now = nowMs();
  // Silent links: nothing acknowledged for kSilenceMs although ENet pings every 250 ms.
  std::vector<ENetPeer*> broken;
  // Links are gathered first and closed after the loop, since closing them changes links_.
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
    // Starting from the connection time gives a new link the full silence limit before its first
    // packet. ENet's comparison macros cope with its clock wrapping.
    uint32_t heard = l.connectedAt;
    if (peer->lastReceiveTime && ENET_TIME_GREATER(peer->lastReceiveTime, heard))
      heard = peer->lastReceiveTime;
    if (ENET_TIME_DIFFERENCE(host_->serviceTime, heard) > kSilenceMs)
      broken.push_back(peer);
    else if ((l.awaitingJoin || l.queued) && now > l.deadline)
      refused.push_back(peer);
  }
  // These links never became members, so no players or host's duties hang on them.
  for (ENetPeer* peer : refused) dropPeerLocked(peer, kDisconnectRefused);
  for (ENetPeer* peer : broken) {
    auto l = links_.find(peer);
    // Handling an earlier link may have ended the session and cleared the others.
    if (l == links_.end()) continue;
    // A link given up for what waited on it says nothing of who was cut off.
    overflowLoss_ = l->second.overflowed;
    enet_peer_disconnect_now(peer, 0);
    // enet_peer_disconnect_now raises no event on this side, so the loss is passed on by hand.
    onLinkDownLocked(peer, 0);
    overflowLoss_ = false;
  }
  // The losses above may have ended the session; what follows is for an open one.
  if (phase_ != Phase::Open) return;
  expected_.erase(std::remove_if(expected_.begin(), expected_.end(),
                                 [&](const Expected& e) { return e.deadline <= now; }),
                  expected_.end());
  if (!isHost_) return;
  if (joiningNode_ && now > joiningDeadline_) {
    const DPID node = joiningNode_;
    auto n = nodes_.find(node);
    if (n != nodes_.end()) {
      ENetPeer* peer = n->second;
      nodes_.erase(n);
      dropPeerLocked(peer, kDisconnectRemoved);
      // The members are told to forget the joiner, and this also clears joiningNode_ and serves
      // the queue.
      nodeLostLocked(node, Loss::Removed);
    }
    joiningNode_ = 0;
    hostServeJoinsLocked();
  }
  // Two members that still cannot reach each other while both reach the host: the one
  // that complained leaves, so that no member can have another removed.
  for (size_t i = 0; i < complaints_.size();) {
    const Complaint c = complaints_[i];
    if (now < c.due) {
      ++i;
      continue;
    }
    complaints_.erase(complaints_.begin() + long(i));
    auto r = nodes_.find(c.reporter);
    // The complaint stands only while the host still reaches both machines; if either has gone,
    // the matter has settled itself.
    if (r == nodes_.end() || !nodes_.count(c.lost)) continue;
    ENetPeer* peer = r->second;
    nodes_.erase(r);
    dropPeerLocked(peer, kDisconnectRemoved);
    nodeLostLocked(c.reporter, Loss::Removed);
  }
  std::vector<DPID> late;
  for (const auto& [id, pa] : pendingAdds_)
    if (now > pa.deadline) late.push_back(id);
  // A member that does not acknowledge delays a new player by kPlayerAckMs at most.
  for (DPID id : late) markReadyLocked(id);
  if (takingOver_ && now > takeoverDeadline_) hostFinishTakeoverLocked();
}

}  // namespace dplay

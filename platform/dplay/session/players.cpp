// Players: game messages between them, and their creation, acknowledgement and removal,
// with the host handing out ids; the notices the game reads of them. Runs on the
// service thread with the object's lock held.
#include <algorithm>

#include "platform/dplay/session/session.h"
#include "platform/dplay/session/ids.h"

namespace dplay {
namespace {

constexpr uint64_t kPlayerAckMs = 8000;
constexpr size_t kMaxInboundMessages = 65536;
constexpr size_t kMaxInboundBytes = 8 * 1024 * 1024;
// What one other machine may have waiting: a member's flood fills its own share and
// is dropped there, while the others' messages still get in.
constexpr size_t kMaxInboundPerMachine = 4096;
constexpr size_t kMaxInboundBytesPerMachine = 1024 * 1024;
// Room beyond the caps kept for notices, so that a flood of game messages cannot push
// out the news of players; each notice counts as kNoticeBytes.
constexpr size_t kNoticeReserve = 4096;
constexpr size_t kNoticeBytes = 64;

}  // namespace

DPID Session::allocPlayerLocked() {
  for (;;) {
    const DPID id = nextPlayer_;
    nextPlayer_ = nextPlayer_ + 1 >= kIdCeiling ? 1 : nextPlayer_ + 1;
    if (usableId(id) && !players_.count(id)) return id;
  }
}

void Session::onGameLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  deliverGameLocked(link, m.from, m.to, m.payload, m.payloadSize);
  ++link.ug.guaranteedIn;
  releaseHeldLocked(link);
}

void Session::deliverGameLocked(const Link& link, DPID from, DPID to, const uint8_t* data,
                                size_t size) {
  if (phase_ != Phase::Open && phase_ != Phase::Joining) return;
  // The sender is the machine at the other end of the link, whatever the id says.
  auto s = players_.find(from);
  if (s == players_.end() || s->second.gone || s->second.local || s->second.owner != link.node)
    return;
  auto deliver = [&](DPID target) {
    Inbound in;
    in.kind = Inbound::Game;
    in.from = from;
    in.to = target;
    in.node = link.node;
    in.data.assign(data, data + size);
    pushInboundLocked(std::move(in));
  };
  if (to == 0) {
    for (const auto& [id, p] : players_)
      if (p.local && !p.gone) deliver(id);
    return;
  }
  auto t = players_.find(to);
  if (t != players_.end() && t->second.local && !t->second.gone) deliver(to);
}

void Session::onCreatePlayerLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  if (phase_ != Phase::Open || link.node == 0 || link.node == joiningNode_) return;
  if (!isHost_ || takingOver_) {
    // Not host yet in this machine's eyes: kept for when it is.
    if (deferredCreates_.size() < kMaxDeferredCreates)
      deferredCreates_.push_back({link.node, m.request, m.name});
    return;
  }
  hostAllocateLocked(link.node, m.request, m.name);
}

void Session::onPlayerAddedLocked(ENetPeer* peer, Link& link, const LinkMessage& m) {
  if (!fromHostLocked(link) || (phase_ != Phase::Open && phase_ != Phase::Joining)) return;
  if (!usableId(m.player) || !usableId(m.owner)) return;
  raiseCounter(nextPlayer_, m.player + 1);
  raiseCounter(nextPlayer_, m.nextPlayer);
  auto known = players_.find(m.player);
  if (known != players_.end() && (!known->second.gone || known->second.owner != m.owner)) {
    if (known->second.owner == m.owner)
      replyLocked(peer, link, encodeIdMessage(kMsgPlayerKnown, m.player));
    return;
  }
  // A player gone whose machine came back: its id is its own again.
  if (!playerRoomLocked(m.owner)) return;
  if (m.owner == selfNode_) {
    auto c = creates_.find(m.request);
    if (c == creates_.end() || c->second.ready || c->second.failed || c->second.player) {
      // A player this machine did not ask for, or no longer wants.
      sendToAllLocked(encodeIdMessage(kMsgPlayerRemoved, m.player));
      return;
    }
    c->second.player = m.player;
    addPlayerLocked(m.player, selfNode_, c->second.name, m.request, false);
  } else {
    addPlayerLocked(m.player, m.owner, m.name, m.request, true);
  }
  replyLocked(peer, link, encodeIdMessage(kMsgPlayerKnown, m.player));
}

void Session::onPlayerKnownLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  if (isHost_ && link.node) hostPlayerKnownLocked(m.player, link.node);
}

void Session::onPlayerReadyLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  if (!fromHostLocked(link)) return;
  for (auto& [r, c] : creates_) {
    if (r != m.request || c.ready || c.failed) continue;
    if (m.player == 0) {
      c.failed = true;
    } else if (c.player == m.player) {
      auto p = players_.find(m.player);
      if (p == players_.end()) continue;
      c.ready = true;
      p->second.ready = true;
    }
  }
}

void Session::onPlayerRemovedLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  auto it = players_.find(m.player);
  if (it == players_.end() || it->second.gone || it->second.local) return;
  if (it->second.owner != link.node && !fromHostLocked(link)) return;
  markGoneLocked(m.player);
  if (isHost_) pendingAdds_.erase(m.player);
}

void Session::hostAllocateLocked(DPID owner, uint32_t request, const std::string& name) {
  // Asked again after a host change: the player this host already knows for it.
  DPID id = 0;
  for (const auto& [pid, p] : players_)
    if (!p.gone && p.owner == owner && p.request == request && request != 0) id = pid;
  if (!id) {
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
      if (c == creates_.end() || c->second.player) return;
      id = allocPlayerLocked();
      c->second.player = id;
    } else {
      id = allocPlayerLocked();
    }
    addPlayerLocked(id, owner, name, request, owner != selfNode_);
  }
  hostAnnounceLocked(id, owner, request);
}

// Tells every machine of a player this host holds, and waits for them to know it.
void Session::hostAnnounceLocked(DPID id, DPID owner, uint32_t request) {
  PendingAdd pa;
  pa.owner = owner;
  pa.request = request;
  pa.deadline = nowMs() + kPlayerAckMs;
  const Player& p = players_[id];
  const std::vector<uint8_t> msg = encodePlayerAdded(id, owner, request, nextPlayer_, p.name);
  for (const auto& [n, peer] : nodes_) {
    sendToNodeLocked(n, msg);
    if (n != owner) pa.waiting.insert(n);
  }
  for (const auto& [n, pair] : pairs_)
    if (!nodes_.count(n)) {
      sendToNodeLocked(n, msg);
      if (n != owner) pa.waiting.insert(n);
    }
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
  pendingAdds_.erase(player);
  auto it = players_.find(player);
  if (it == players_.end() || it->second.gone) return;
  Player& p = it->second;
  if (p.owner == selfNode_) {
    p.ready = true;
    auto c = creates_.find(p.request);
    if (c != creates_.end() && c->second.player == player) c->second.ready = true;
  } else {
    sendToNodeLocked(p.owner, encodePlayerReady(player, p.request));
  }
}

void Session::addPlayerLocked(DPID id, DPID owner, const std::string& name, uint32_t request,
                              bool notify) {
  // A player back before the game read of its leaving: that notice still carries the
  // record it had (see Receive).
  std::vector<uint8_t> kept;
  auto old = players_.find(id);
  if (old != players_.end() && old->second.gone && old->second.owner == owner)
    kept = std::move(old->second.data);
  erasePlayerLocked(id);
  Player p;
  p.data = std::move(kept);
  p.owner = owner;
  p.name = name;
  p.request = request;
  p.local = owner == selfNode_;
  players_[id] = std::move(p);
  ++activePlayers_;
  ++ownerPlayers_[owner];
  if (usableId(id + 1)) raiseCounter(nextPlayer_, id + 1);
  if (notify) queueNoticeLocked(Inbound::Created, id);
}

void Session::countGoneLocked(const Player& p) {
  --activePlayers_;
  auto o = ownerPlayers_.find(p.owner);
  if (o != ownerPlayers_.end() && --o->second == 0) ownerPlayers_.erase(o);
}

void Session::erasePlayerLocked(DPID id) {
  auto it = players_.find(id);
  if (it == players_.end()) return;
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
  it->second.gone = true;
  countGoneLocked(it->second);
  queueNoticeLocked(Inbound::Destroyed, id);
}

void Session::queueNoticeLocked(Inbound::Kind kind, DPID player) {
  // Notices count against the caps too, with some room of their own above them; the
  // loss of the session and a new host always get in (each comes once a host change).
  const bool always = kind == Inbound::Lost || kind == Inbound::Host;
  if (!always &&
      (inbound_.size() >= kMaxInboundMessages + kNoticeReserve ||
       inboundBytes_ + kNoticeBytes > kMaxInboundBytes + kNoticeReserve * kNoticeBytes)) {
    // Nobody will read of it: a player gone goes now.
    if (kind == Inbound::Destroyed) erasePlayerLocked(player);
    return;
  }
  Inbound in;
  in.kind = kind;
  in.player = player;
  in.cost = kNoticeBytes;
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
  in.cost = in.data.size();
  if (in.node) {
    Waiting& w = inboundFrom_[in.node];
    if (w.messages >= kMaxInboundPerMachine || w.bytes + in.cost > kMaxInboundBytesPerMachine)
      return;
    ++w.messages;
    w.bytes += in.cost;
  }
  inboundBytes_ += in.cost;
  inbound_.push_back(std::move(in));
}

void Session::takeInboundLocked(std::deque<Inbound>::iterator it) {
  inboundBytes_ -= it->cost;
  if (it->node) {
    auto w = inboundFrom_.find(it->node);
    if (w != inboundFrom_.end() && --w->second.messages == 0)
      inboundFrom_.erase(w);
    else if (w != inboundFrom_.end())
      w->second.bytes -= it->cost;
  }
  inbound_.erase(it);
}

size_t Session::activePlayersLocked() const { return activePlayers_; }

// Players every machine has not acknowledged in time are ready all the same.
void Session::playerTimersLocked(uint64_t now) {
  std::vector<DPID> late;
  for (const auto& [id, pa] : pendingAdds_)
    if (now > pa.deadline) late.push_back(id);
  for (DPID id : late) markReadyLocked(id);
}

}  // namespace dplay

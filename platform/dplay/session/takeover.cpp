// Taking over as host: who takes over, the members' hellos with their counters, and the
// player table the new host sends them. Runs on the service thread with the object's
// lock held.
#include "platform/dplay/session/host_rule.h"
#include "platform/dplay/session/session.h"
#include "platform/dplay/session/ids.h"

namespace dplay {
namespace {

// Longest wait for the other members' hellos. takeoverTimersLocked ends the takeover after it, so
// one silent member cannot hold up the creates and joins put aside.
constexpr uint64_t kTakeoverMs = 3000;

}  // namespace

// Drops what was pending under the old host, then splits the members into those whose hello came
// early, which get the table now, and those still to be heard. Creates wait in deferredCreates_
// until hostFinishTakeoverLocked, when the counters have been raised by the hellos that came.
void Session::becomeHostLocked() {
  isHost_ = true;
  hostNode_ = selfNode_;
  queueNoticeLocked(Inbound::Host);
  pendingAdds_.clear();
  joinQueue_.clear();
  joiningNode_ = rs_.joiningBack = 0;
  expected_.clear();
  tableIncoming_ = false;
  // This machine's own players still waiting on the old host are given out here.
  for (auto& [r, c] : creates_) {
    if (c.ready || c.failed) continue;
    if (c.player) {
      // hostAllocateLocked gives out no id while c.player is set, so the old host's id must go
      // before the request is queued again.
      erasePlayerLocked(c.player);
      c.player = 0;
    }
    if (deferredCreates_.size() < kMaxDeferredCreates)
      deferredCreates_.push_back({selfNode_, r, c.name});
  }
  helloWaiting_.clear();
  helloServed_.clear();
  tookOver_ = true;
  for (const auto& [n, p] : nodes_) {
    auto early = earlyHellos_.find(n);
    if (early != earlyHellos_.end()) {
      // Raised before the table goes, because the message that ends it carries these counters.
      raiseCounter(nextNode_, early->second.first);
      raiseCounter(nextPlayer_, early->second.second);
      helloServed_.insert(n);
      hostSendTableLocked(n);
    } else {
      helloWaiting_.insert(n);
    }
  }
  // Machines known only from pairs_ are waited for as well, unless they were served above.
  for (const auto& [n, pair] : pairs_)
    if (!nodes_.count(n) && !helloServed_.count(n)) helloWaiting_.insert(n);
  earlyHellos_.clear();
  takingOver_ = true;
  takeoverDeadline_ = nowMs() + kTakeoverMs;
  if (helloWaiting_.empty()) hostFinishTakeoverLocked();
}

// The host is gone and others remain: all survivors pick the same machine.
void Session::hostChangedLocked() {
  std::vector<MachineRank> ranks;
  // The first living player found for the machine, or 0 when it has none.
  auto lowest = [&](DPID node) {
    for (const auto& [id, p] : players_)
      if (p.owner == node && !p.gone) return id;
    return DPID(0);
  };
  ranks.push_back({selfNode_, lowest(selfNode_)});
  for (const auto& [n, peer] : nodes_) ranks.push_back({n, lowest(n)});
  for (const auto& [n, pair] : pairs_)
    if (!nodes_.count(n)) ranks.push_back({n, lowest(n)});
  const DPID chosen = pickHost(ranks);
  hostNode_ = chosen;
  expected_.clear();
  tableIncoming_ = false;
  if (chosen == selfNode_) {
    becomeHostLocked();
    return;
  }
  // The counters let the new host move its own past ids it has not heard of, so that it does not
  // give them out twice.
  sendToNodeLocked(chosen, encodeHelloHost(nextNode_, nextPlayer_));
  for (auto& [r, c] : creates_) {
    if (c.ready || c.failed) continue;
    if (c.player) {
      erasePlayerLocked(c.player);
      c.player = 0;
    }
    sendToNodeLocked(chosen, encodeCreatePlayer(r, c.name));
  }
}

void Session::applyTableLocked() {
  std::set<DPID> listed;
  // A listed id counts as listed even when there is no room to add it. This machine's own players
  // are neither added from the table nor removed by it.
  for (const LinkMessage& e : tableEntries_) {
    if (!usableId(e.player)) continue;
    listed.insert(e.player);
    if (!players_.count(e.player) && e.owner != selfNode_ && playerRoomLocked(e.owner))
      addPlayerLocked(e.player, e.owner, e.name, 0, true);
  }
  std::vector<DPID> stale;
  for (const auto& [id, p] : players_)
    if (!p.gone && !p.local && !listed.count(id)) stale.push_back(id);
  for (DPID id : stale) markGoneLocked(id);
  tableEntries_.clear();
  tableIncoming_ = false;
  sendToNodeLocked(hostNode_, encodeBare(kMsgTableApplied));
}

void Session::hostSendTableLocked(DPID node) {
  // The count must equal the entries that follow, since onTableEndLocked drops a table whose size
  // differs.
  sendToNodeLocked(node, encodeTableBegin(uint16_t(activePlayersLocked())));
  for (const auto& [id, p] : players_)
    if (!p.gone) sendToNodeLocked(node, encodePlayer(id, p.owner, p.name));
  sendToNodeLocked(node, encodeTableEnd(nextNode_, nextPlayer_));
}

void Session::hostFinishTakeoverLocked() {
  takingOver_ = false;
  helloWaiting_.clear();
  std::deque<CreateAsk> asks;
  asks.swap(deferredCreates_);
  // Asks from machines that have left since they asked are dropped.
  for (const CreateAsk& a : asks)
    if (a.owner == selfNode_ || nodes_.count(a.owner) || pairs_.count(a.owner))
      hostAllocateLocked(a.owner, a.request, a.name);
  hostServeJoinsLocked();
}

void Session::onHelloHostLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  // Only a machine that has taken over, or is about to, hears this, once a member.
  if (phase_ != Phase::Open || link.node == 0 || link.node == hostNode_) return;
  if (!isHost_) {
    // The sender noticed the host's loss first. Its counters are kept for becomeHostLocked; a
    // second hello replaces them.
    earlyHellos_[link.node] = {m.nextNode, m.nextPlayer};
    return;
  }
  // A host that did not take over has no table to send, and a member is served once.
  if (!tookOver_ || helloServed_.count(link.node)) return;
  helloServed_.insert(link.node);
  // After the deadline a late hello still gets the table but no longer moves the counters.
  if (takingOver_) {
    raiseCounter(nextNode_, m.nextNode);
    raiseCounter(nextPlayer_, m.nextPlayer);
  }
  hostSendTableLocked(link.node);
  helloWaiting_.erase(link.node);
  if (takingOver_ && helloWaiting_.empty()) hostFinishTakeoverLocked();
}

void Session::onTableBeginLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  if (!fromHostLocked(link) || phase_ != Phase::Open) return;
  tableIncoming_ = true;
  tableExpected_ = m.playerCount;
  tableEntries_.clear();
}

void Session::tableEntryLocked(const Link& link, const LinkMessage& m) {
  if (fromHostLocked(link) && tableIncoming_ && tableEntries_.size() < tableExpected_)
    tableEntries_.push_back(m);
}

void Session::onTableEndLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  if (!fromHostLocked(link) || !tableIncoming_) return;
  raiseCounter(nextNode_, m.nextNode);
  raiseCounter(nextPlayer_, m.nextPlayer);
  if (tableEntries_.size() == tableExpected_) {
    applyTableLocked();
  } else {
    // An incomplete table changes no players, and no kMsgTableApplied goes back.
    tableIncoming_ = false;
    tableEntries_.clear();
  }
}

void Session::onTableAppliedLocked(ENetPeer*, Link& link, const LinkMessage&) {
  if (!isHost_ || link.node == 0) return;
  std::vector<DPID> ready;
  for (auto& [id, pa] : pendingAdds_) {
    pa.waiting.erase(link.node);
    if (pa.waiting.empty()) ready.push_back(id);
  }
  for (DPID id : ready) markReadyLocked(id);
}

void Session::takeoverTimersLocked(uint64_t now) {
  if (takingOver_ && now > takeoverDeadline_) hostFinishTakeoverLocked();
}

}  // namespace dplay

// Membership: machines the host announces or removes, links members report broken,
// and what a machine does when another is no longer linked, up to losing the session.
// Runs on the service thread with the object's lock held.
#include <algorithm>

#include "platform/dplay/session.h"
#include "platform/dplay/session_ids.h"

namespace dplay {
namespace {

constexpr uint64_t kExpectedJoinerMs = 20000;
// Losses by silence this close together, of every link the host had: the host is the
// machine that was cut off.
constexpr uint64_t kPartitionWindowMs = 1500;

}  // namespace

// The machine is no longer linked (already out of nodes_): its players go, and whoever
// is host now sees to the rest.
void Session::nodeLostLocked(DPID node, Loss how) {
  for (auto& [id, p] : players_)
    if (p.owner == node && !p.gone) markGoneLocked(id);
  expected_.erase(std::remove_if(expected_.begin(), expected_.end(),
                                 [&](const Expected& e) { return e.node == node; }),
                  expected_.end());
  earlyHellos_.erase(node);
  reported_.erase(node);
  if (phase_ != Phase::Open) return;
  if (isHost_ && how == Loss::Broken && !overflowLoss_) {
    // Every link gone silent at once, with more than one other machine: it is this host
    // that was cut off, and the others go on without it.
    const uint64_t now = nowMs();
    silentLosses_.push_back(now);
    while (silentLosses_.front() + kPartitionWindowMs < now) silentLosses_.pop_front();
    if (nodes_.empty() && silentLosses_.size() >= 2) {
      sessionLostLocked();
      return;
    }
  }
  if (isHost_) {
    sendToAllLocked(encodeIdMessage(kMsgMemberGone, node));
    for (auto it = pendingAdds_.begin(); it != pendingAdds_.end();) {
      if (it->second.owner == node) {
        it = pendingAdds_.erase(it);
        continue;
      }
      it->second.waiting.erase(node);
      ++it;
    }
    std::vector<DPID> ready;
    for (const auto& [id, pa] : pendingAdds_)
      if (pa.waiting.empty()) ready.push_back(id);
    for (DPID id : ready) markReadyLocked(id);
    if (joiningNode_ == node) joiningNode_ = 0;
    helloWaiting_.erase(node);
    if (takingOver_ && helloWaiting_.empty()) hostFinishTakeoverLocked();
    hostServeJoinsLocked();
    return;
  }
  if (nodes_.empty()) {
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

void Session::onNewMemberLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  if (!fromHostLocked(link) || phase_ != Phase::Open || !usableId(m.node) || m.node == selfNode_ ||
      nodes_.count(m.node) || expected_.size() >= kMaxMachines)
    return;
  raiseCounter(nextNode_, m.node + 1);
  raiseCounter(nextNode_, m.nextNode);
  expected_.push_back({m.node, m.token, nowMs() + kExpectedJoinerMs});
  const Endpoint lan{m.lanAddress, m.lanPort};
  if (lan.port != 0 && dialable(lan.host)) reported_[m.node] = lan;
  startPunchLocked(m.node, chooseAddress(selfSeen_, {m.address, m.port}, lan));
}

void Session::onMemberGoneLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  if (!fromHostLocked(link) || m.node == link.node) return;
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
      if (d->peer) {
        nodes_.erase(m.node);
        dropPeerLocked(d->peer, kDisconnectRemoved);
      }
      join_.dial.erase(d);
      if (join_.members) --join_.members;
      if (join_.membersGot) --join_.membersGot;
      std::vector<DPID> theirs;
      for (const auto& [id, p] : players_)
        if (p.owner == m.node) theirs.push_back(id);
      for (DPID id : theirs) erasePlayerLocked(id);
      if (join_.stage == JoinAttempt::Dialing) joinMemberConnectedLocked();
    }
    return;
  }
  auto n = nodes_.find(m.node);
  if (n == nodes_.end()) return;
  ENetPeer* gone = n->second;
  nodes_.erase(n);
  dropPeerLocked(gone, kDisconnectRemoved);
  nodeLostLocked(m.node, Loss::Removed);
}

void Session::onLinkLostLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  // Judged later: the reporter may itself be the machine that is cut off.
  if (!isHost_ || phase_ != Phase::Open || m.node == selfNode_ || m.node == link.node) return;
  if (!nodes_.count(m.node) || complaints_.size() >= kMaxMachines) return;
  complaints_.push_back({link.node, m.node, nowMs() + kSilenceMs + 1000});
}

void Session::expectedTimersLocked(uint64_t now) {
  expected_.erase(std::remove_if(expected_.begin(), expected_.end(),
                                 [&](const Expected& e) { return e.deadline <= now; }),
                  expected_.end());
}

// Two members that still cannot reach each other while both reach the host: the one
// that complained leaves, so that no member can have another removed.
void Session::complaintTimersLocked(uint64_t now) {
  for (size_t i = 0; i < complaints_.size();) {
    const Complaint c = complaints_[i];
    if (now < c.due) {
      ++i;
      continue;
    }
    complaints_.erase(complaints_.begin() + long(i));
    auto r = nodes_.find(c.reporter);
    if (r == nodes_.end() || !nodes_.count(c.lost)) continue;
    ENetPeer* peer = r->second;
    nodes_.erase(r);
    dropPeerLocked(peer, kDisconnectRemoved);
    nodeLostLocked(c.reporter, Loss::Removed);
  }
}

void Session::sessionLostLocked() {
  std::vector<ENetPeer*> peers;
  for (const auto& [peer, l] : links_) peers.push_back(peer);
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
  if (!lostRaised_) {
    lostRaised_ = true;
    queueNoticeLocked(Inbound::Lost);
  }
}

}  // namespace dplay

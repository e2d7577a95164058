// Membership: machines the host announces or removes, links members report broken,
// and what a machine does when another is no longer linked, up to losing the session.
// Runs on the service thread with the object's lock held.
#include <algorithm>

#include "platform/dplay/nat/member_dial.h"
#include "platform/dplay/session/session.h"
#include "platform/dplay/session/ids.h"

namespace dplay {
namespace {

constexpr uint64_t kExpectedJoinerMs = 20000;
// Losses by silence this close together, of every link the host had, soon after the
// host itself could not send: the host is the machine that was cut off.
constexpr uint64_t kPartitionWindowMs = 1500;

}  // namespace

// The machine is no longer linked (already out of nodes_): its players go, and whoever
// is host now sees to the rest.
void Session::nodeLostLocked(DPID node, Loss how) {
  departLocked(node, how);
  for (auto& [id, p] : players_)
    if (p.owner == node && !p.gone) markGoneLocked(id);
  expected_.erase(std::remove_if(expected_.begin(), expected_.end(),
                                 [&](const Expected& e) { return e.node == node; }),
                  expected_.end());
  earlyHellos_.erase(node);
  reported_.erase(node);
  mapped_.erase(node);
  pairs_.erase(node);
  targets_.erase(node);
  homes_.erase(node);
  routes_.erase(node);
  for (auto it = hostPairs_.begin(); it != hostPairs_.end();)
    it = it->first == node || it->second == node ? hostPairs_.erase(it) : std::next(it);
  for (auto it = relayBudgets_.begin(); it != relayBudgets_.end();)
    it = it->first.first == node || it->first.second == node ? relayBudgets_.erase(it)
                                                             : std::next(it);
  if (phase_ != Phase::Open) return;
  if (isHost_ && (how == Loss::Broken || how == Loss::Closed) && !overflowLoss_) {
    // Every link gone at once, with more than one other machine, just after this host
    // stood still or could not send: it is this host that was cut off, and the others
    // go on without it. Without that evidence, members that fall silent together (or
    // hang up together) are the ones gone, and the session stays.
    const uint64_t now = nowMs();
    silentLosses_.push_back(now);
    while (silentLosses_.front() + kPartitionWindowMs < now) silentLosses_.pop_front();
    if (nodes_.empty() && silentLosses_.size() >= 2 && cutOffLocked(now)) {
      sessionLostLocked();
      return;
    }
    // Without such evidence, it asks the machines it lost whether they went on under
    // another host; it hosts on meanwhile.
    if (nodes_.empty() && how == Loss::Broken && rs_.role == Resume::None)
      startResumeLocked(Resume::Host);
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
    if (joiningNode_ == node) joiningNode_ = rs_.joiningBack = 0;
    helloWaiting_.erase(node);
    if (takingOver_ && helloWaiting_.empty()) hostFinishTakeoverLocked();
    hostServeJoinsLocked();
    return;
  }
  if (node == hostNode_ && (how == Loss::Removed || how == Loss::Closed)) {
    // The host closed this machine's link without leaving: removed, whoever else it
    // still reaches. It does not take the host's place.
    sessionLostLocked();
    return;
  }
  if (nodes_.empty()) {
    if (how == Loss::Clean)
      becomeHostLocked();
    else if (how == Loss::Broken && resumableLocked())
      startResumeLocked(Resume::Member);  // no notice: it tries to find its way back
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
  // Closed or removed by a member: that member's doing, not reported.
}

bool Session::cutOffLocked(uint64_t now) {
  return outboundFailedAt_ && now <= outboundFailedAt_ + kSilenceMs + kPartitionWindowMs;
}

void Session::onNewMemberLocked(ENetPeer* peer, Link& link, const LinkMessage& m) {
  if (!fromHostLocked(link) || phase_ != Phase::Open || !usableId(m.node) || m.node == selfNode_ ||
      nodes_.count(m.node) || expected_.size() >= kMaxMachines)
    return;
  raiseCounter(nextNode_, m.node + 1);
  raiseCounter(nextNode_, m.nextNode);
  expected_.push_back({m.node, m.token, nowMs() + kExpectedJoinerMs});
  const Endpoint lan{m.lanAddress, m.lanPort}, mapped{m.mappedAddress, m.mappedPort};
  if (lan.port != 0 && dialable(lan.host)) reported_[m.node] = lan;
  if (mapped.port != 0 && dialable(mapped.host)) mapped_[m.node] = mapped;
  if (m.home) homes_[m.node] = m.home;
  const Endpoint to =
      memberTarget(selfSeen_, {m.address, m.port}, lan, peer->address.host,
                   listInterfaceAddresses(), sessionPorts(),
                   Homes{selfHomeLocked(), m.home, homes_.count(hostNode_) ? homes_[hostNode_] : 0},
                   mapped);
  if (to.port) targets_[m.node] = to;
  startPunchLocked(m.node, to);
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
      nodes_.erase(m.node);
      for (ENetPeer* p : {d->peer, d->fallbackPeer})
        if (p) dropPeerLocked(p, kDisconnectRemoved);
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
  if (n == nodes_.end()) {
    // One reached only through a relay goes too.
    if (pairs_.count(m.node)) nodeLostLocked(m.node, Loss::Removed);
    return;
  }
  ENetPeer* gone = n->second;
  nodes_.erase(n);
  dropPeerLocked(gone, kDisconnectRemoved);
  nodeLostLocked(m.node, Loss::Removed);
}

// A member's word against another's: the host asks the machine reported lost for a sign
// of life over its own link, and judges later.
void Session::onLinkLostLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  if (!isHost_ || phase_ != Phase::Open || m.node == selfNode_ || m.node == link.node) return;
  if (!nodes_.count(m.node) || complaints_.size() >= kMaxMachines) return;
  for (const Complaint& c : complaints_)
    if (c.reporter == link.node && c.lost == m.node) return;
  complaints_.push_back({link.node, m.node, nowMs() + kSilenceMs + 1000, false});
  sendToNodeLocked(m.node, encodeIdMessage(kMsgAreYouThere, link.node));
}

void Session::onAreYouThereLocked(ENetPeer* peer, Link& link, const LinkMessage& m) {
  if (fromHostLocked(link) && phase_ == Phase::Open)
    sendLocked(peer, encodeIdMessage(kMsgHereIAm, m.node));
}

void Session::onHereIAmLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  if (!isHost_ || link.node == 0) return;
  for (Complaint& c : complaints_)
    if (c.lost == link.node && c.reporter == m.node) c.answered = true;
}

void Session::expectedTimersLocked(uint64_t now) {
  expected_.erase(std::remove_if(expected_.begin(), expected_.end(),
                                 [&](const Expected& e) { return e.deadline <= now; }),
                  expected_.end());
}

// A machine reported lost that gave no sign of life over its link to the host is removed.
// One that answered stays, and so does the one that reported it: the host cannot tell
// which of two live members broke their link, so that neither can have the other removed
// by breaking it; the two go on without seeing each other.
void Session::complaintTimersLocked(uint64_t now) {
  for (size_t i = 0; i < complaints_.size();) {
    const Complaint c = complaints_[i];
    if (now < c.due) {
      ++i;
      continue;
    }
    complaints_.erase(complaints_.begin() + long(i));
    auto lost = nodes_.find(c.lost);
    if (lost == nodes_.end() || c.answered) continue;
    ENetPeer* peer = lost->second;
    nodes_.erase(lost);
    dropPeerLocked(peer, kDisconnectRemoved);
    nodeLostLocked(c.lost, Loss::Removed);
  }
}

// No longer linked to anybody: the other machines' players are gone, and so are this
// machine's own that were still waiting for the host.
void Session::dropRemotePlayersLocked() {
  std::vector<DPID> remote;
  for (const auto& [id, p] : players_)
    if (!p.local && !p.gone) remote.push_back(id);
  for (DPID id : remote) markGoneLocked(id);
  for (auto& [r, c] : creates_)
    if (!c.ready) c.failed = true;
}

void Session::sessionLostLocked() {
  std::vector<ENetPeer*> peers;
  for (const auto& [peer, l] : links_) peers.push_back(peer);
  links_.clear();
  nodes_.clear();
  for (ENetPeer* p : peers) enet_peer_disconnect_now(p, kDisconnectLeaving);
  dropRemotePlayersLocked();
  expected_.clear();
  pendingAdds_.clear();
  deferredCreates_.clear();
  joinQueue_.clear();
  joiningNode_ = 0;
  takingOver_ = false;
  isHost_ = false;
  rs_.role = Resume::None;
  rs_.dialing = false;
  phase_ = Phase::Lost;
  if (!lostRaised_) {
    lostRaised_ = true;
    queueNoticeLocked(Inbound::Lost);
  }
}

}  // namespace dplay

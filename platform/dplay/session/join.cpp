// Joining: the joiner's side (the host's answer, the member list and player table, then
// dialling every member) and the host's (queueing join requests and letting one joiner
// in at a time). Runs on the service thread with the object's lock held.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "platform/dplay/wire/broadcast.h"
#include "platform/dplay/nat/home.h"
#include "platform/dplay/nat/member_dial.h"
#include "platform/dplay/session/session.h"
#include "platform/dplay/session/ids.h"

namespace dplay {
namespace {

constexpr uint64_t kQueuedJoinWaitMs = 30000;
// A joiner let in has this long to say "joined"; only kJoinTurnMs while another waits,
// so that one that never says it cannot hold the others up for long.
constexpr uint64_t kJoinServeMs = 15000;
constexpr uint64_t kJoinTurnMs = 1500;
constexpr uint64_t kDialMs = 10000;
// A member's first address silent this long: where the host sees it is dialled as well.
constexpr uint64_t kFallbackDialMs = 1500;
// Addresses whose joiners were let in lately, remembered for the order of turns.
constexpr size_t kTurnsRemembered = 64;

}  // namespace

// This machine's home network, read again while not known: the gateway may have been
// talked to only since.
uint32_t Session::selfHomeLocked() {
  if (!selfHome_) selfHome_ = homeId(instance_);
  return selfHome_;
}

DPID Session::allocNodeLocked() {
  for (;;) {
    const DPID id = nextNode_;
    nextNode_ = nextNode_ + 1 >= kIdCeiling ? 1 : nextNode_ + 1;
    if (usableId(id) && id != selfNode_ && !nodes_.count(id) && !ownerPlayers_.count(id)) return id;
  }
}

// At the joiner.

void Session::onJoinAcceptLocked(ENetPeer* peer, Link& link, const LinkMessage& m) {
  if (phase_ != Phase::Joining || peer != join_.hostPeer || join_.stage != JoinAttempt::Requesting)
    return;
  if (!usableId(m.node) || !usableId(m.hostNode) || m.node == m.hostNode || !usableId(m.nextNode) ||
      !usableId(m.nextPlayer) || m.memberCount > memberDialLimit(m.maxPlayers, kMaxMachines) ||
      (rs_.role == Resume::Member && m.node != selfNode_)) {
    joinFailLocked(DPERR_NOCONNECTION);
    return;
  }
  selfNode_ = m.node;
  hostNode_ = m.hostNode;
  if (m.home) homes_[hostNode_] = m.home;
  selfSeen_ = dialable(m.address) ? m.address : 0;
  sessionFlags_ = m.flags;
  maxPlayers_ = m.maxPlayers;
  nextNode_ = std::max(nextNode_, m.nextNode);
  nextPlayer_ = std::max(nextPlayer_, m.nextPlayer);
  sessionName_ = m.name;
  join_.members = m.memberCount;
  join_.players = m.playerCount;
  join_.stage = JoinAttempt::Receiving;
  link.node = hostNode_;
  nodes_[hostNode_] = peer;
  if (join_.members == 0 && join_.players == 0) joinReceivedTableLocked();
}

void Session::onJoinRefusedLocked(ENetPeer* peer, Link&, const LinkMessage&) {
  if (phase_ == Phase::Joining && peer == join_.hostPeer) joinFailLocked(DPERR_UNAVAILABLE);
}

void Session::onMemberLocked(ENetPeer* peer, Link&, const LinkMessage& m) {
  if (phase_ != Phase::Joining || peer != join_.hostPeer || join_.stage != JoinAttempt::Receiving ||
      join_.membersGot >= join_.members)
    return;
  const bool clash = !usableId(m.node) || m.node == selfNode_ || m.node == hostNode_ ||
                     std::any_of(join_.dial.begin(), join_.dial.end(),
                                 [&](const JoinAttempt::Member& d) { return d.node == m.node; });
  const Endpoint lan{m.lanAddress, m.lanPort}, mapped{m.mappedAddress, m.mappedPort};
  const std::vector<InterfaceAddress> interfaces = listInterfaceAddresses();
  const Homes homes{selfHomeLocked(), m.home, homes_.count(hostNode_) ? homes_[hostNode_] : 0};
  const Endpoint to = memberTarget(selfSeen_, {m.address, m.port}, lan, peer->address.host,
                                   interfaces, sessionPorts(), homes, mapped);
  // Where the host sees it, for a member dialled at its LAN address or its mapping: either
  // may be false, and the host's view of the member is its own.
  const Endpoint seen = memberTarget(0, {m.address, m.port}, {}, peer->address.host, interfaces,
                                     sessionPorts(), homes);
  if (clash || to.port == 0 || m.token == 0) {
    joinFailLocked(DPERR_NOCONNECTION);
    return;
  }
  if (lan.port != 0 && dialable(lan.host)) reported_[m.node] = lan;
  if (mapped.port != 0 && dialable(mapped.host)) mapped_[m.node] = mapped;
  if (m.home) homes_[m.node] = m.home;
  targets_[m.node] = to;
  join_.dial.push_back({m.node, ENetAddress{to.host, to.port}, nullptr, false, m.token, false});
  if (seen.host != to.host || seen.port != to.port)
    join_.dial.back().fallback = ENetAddress{seen.host, seen.port};
  ++join_.membersGot;
  if (join_.membersGot == join_.members && join_.playersGot == join_.players)
    joinReceivedTableLocked();
}

// A player of the table a joiner receives, or of the table a new host sends.
void Session::onPlayerLocked(ENetPeer* peer, Link& link, const LinkMessage& m) {
  if (phase_ == Phase::Joining && peer == join_.hostPeer && join_.stage == JoinAttempt::Receiving &&
      join_.playersGot < join_.players) {
    // Coming back, the others' players are news to the game again.
    if (usableId(m.player) && !players_.count(m.player) && m.owner != selfNode_ &&
        playerRoomLocked(m.owner))
      addPlayerLocked(m.player, m.owner, m.name, 0, rs_.role == Resume::Member);
    ++join_.playersGot;
    if (join_.membersGot == join_.members && join_.playersGot == join_.players)
      joinReceivedTableLocked();
  } else {
    tableEntryLocked(link, m);
  }
}

void Session::joinReceivedTableLocked() {
  join_.stage = JoinAttempt::Dialing;
  const uint64_t now = nowMs();
  for (JoinAttempt::Member& m : join_.dial) {
    m.peer = dialNodeLocked(m.address, m.node, m.token, now + kDialMs);
    if (!m.peer) {
      joinFailLocked(DPERR_NOCONNECTION);
      return;
    }
    m.dialledAt = now;
  }
  joinMemberConnectedLocked();
}

// A member whose first address has not answered for a while is dialled where the host
// sees it as well; the first of the two links to come up is kept.
void Session::joinTimersLocked(uint64_t now) {
  if (join_.stage != JoinAttempt::Dialing) return;
  for (JoinAttempt::Member& m : join_.dial) {
    if (m.connected || m.unreached || m.fallbackDialled || m.fallback.port == 0 ||
        now < m.dialledAt + kFallbackDialMs)
      continue;
    m.fallbackDialled = true;
    m.fallbackPeer = dialNodeLocked(m.fallback, m.node, m.token, now + kDialMs);
  }
}

// A dial of this joiner's gave up: the member's other dial goes on, or is made now; with
// neither, this machine cannot reach the member, the join goes on, and the host pairs
// the two.
void Session::joinDialLostLocked(ENetPeer* peer) {
  for (JoinAttempt::Member& m : join_.dial) {
    if (m.connected || m.unreached || (m.peer != peer && m.fallbackPeer != peer)) continue;
    (m.peer == peer ? m.peer : m.fallbackPeer) = nullptr;
    if (!m.peer && !m.fallbackPeer && m.fallback.port && !m.fallbackDialled) {
      m.fallbackDialled = true;
      m.fallbackPeer = dialNodeLocked(m.fallback, m.node, m.token, nowMs() + kDialMs);
    }
    if (!m.peer && !m.fallbackPeer) m.unreached = true;
  }
  joinMemberConnectedLocked();
}

// A member's punch came from another port of the address this machine dials it at: its
// router maps it there. The dial moves there, once per member.
void Session::punchedFromLocked(DPID node, const ENetAddress& from) {
  for (JoinAttempt::Member& m : join_.dial) {
    if (m.node != node || m.connected || m.unreached || m.redialed || !m.peer ||
        m.address.host != from.host || m.address.port == from.port)
      continue;
    ENetPeer* peer = dialLocked(from, m.token);
    if (!peer) return;
    configurePeer(peer);
    Link l = links_[m.peer];
    links_.erase(m.peer);
    enet_peer_reset(m.peer);
    links_[peer] = l;
    m.peer = peer;
    m.address = from;
    m.redialed = true;
    targets_[node] = {from.host, from.port};
    return;
  }
}

void Session::joinMemberConnectedLocked() {
  if (join_.stage != JoinAttempt::Dialing) return;
  for (JoinAttempt::Member& m : join_.dial) {
    for (ENetPeer* p : {m.peer, m.fallbackPeer}) {
      auto it = p ? links_.find(p) : links_.end();
      if (m.connected || m.unreached || it == links_.end() || !it->second.connected) continue;
      m.connected = true;
      nodes_[m.node] = p;
      ENetPeer* other = p == m.peer ? m.fallbackPeer : m.peer;
      if (other) dropPeerLocked(other, kDisconnectLeaving);
      if (p == m.fallbackPeer) targets_[m.node] = Endpoint{m.fallback.host, m.fallback.port};
      m.peer = p;
      m.fallbackPeer = nullptr;
    }
  }
  if (std::all_of(join_.dial.begin(), join_.dial.end(),
                  [](const JoinAttempt::Member& m) { return m.connected || m.unreached; })) {
    // The host hears of every member this machine could not reach before "joined".
    for (const JoinAttempt::Member& m : join_.dial)
      if (m.unreached) sendLocked(join_.hostPeer, encodeIdMessage(kMsgUnreached, m.node));
    sendLocked(join_.hostPeer, encodeBare(kMsgJoined));
    join_.stage = JoinAttempt::Done;
    phase_ = Phase::Open;
    for (const auto& [n, p] : nodes_) sendResumeKeyLocked(p, n);
    // Back in, with the players the host lists.
    rs_.role = Resume::None;
    rs_.dialing = false;
  }
}

void Session::joinFailLocked(HRESULT error) {
  if (join_.stage == JoinAttempt::Done || join_.stage == JoinAttempt::Failed) return;
  join_.stage = JoinAttempt::Failed;
  join_.error = error;
}

// At the host.

void Session::hostJoinRequestLocked(ENetPeer* peer, Link& link, const LinkMessage& m) {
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
  // Its own LAN address, passed on to machines behind the same router; checked like any.
  if (m.lanPort != 0 && dialable(m.lanAddress)) link.lan = {m.lanAddress, m.lanPort};
  // And the port its router forwards to it, passed on to machines behind other routers.
  if (m.mappedPort != 0 && dialable(m.mappedAddress))
    link.mapped = {m.mappedAddress, m.mappedPort};
  link.home = m.home;
  // Waiting for its turn now, no longer half-open: it counts against its address's
  // pending machines, not its half-open ones.
  link.awaitingJoin = false;
  link.queued = true;
  link.pendingSince = nowMs();
  link.deadline = link.pendingSince + kQueuedJoinWaitMs;
  joinQueue_.push_back(peer);
  hostServeJoinsLocked();
}

void Session::refuseJoinLocked(ENetPeer* peer, Link& link, uint8_t reason) {
  sendLocked(peer, encodeJoinRefused(reason));
  link.refused = true;
  link.queued = false;
  link.awaitingJoin = false;
  enet_peer_disconnect_later(peer, kDisconnectRefused);
}

// When the /24 of the address of `peer`, and the address itself, last had a turn; 0 when
// not lately.
std::pair<uint64_t, uint64_t> Session::lastTurnLocked(const ENetPeer* peer) const {
  std::pair<uint64_t, uint64_t> at{0, 0};
  const uint32_t prefix = ntohl(peer->address.host) >> 8;
  for (const auto& [address, when] : turns_) {
    if (ntohl(address) >> 8 == prefix) at.first = std::max(at.first, when);
    if (address == peer->address.host) at.second = std::max(at.second, when);
  }
  return at;
}

// Lets the next waiting joiner in: the members hear of it, it gets the member list and
// the player table. One at a time, so every joiner sees a complete mesh. The next is the
// one waiting whose /24, then whose address, had its last turn longest ago, so that many
// joiners from one network or one address take turns with the others rather than before
// them.
void Session::hostServeJoinsLocked() {
  if (!isHost_ || phase_ != Phase::Open || takingOver_ || joiningNode_) return;
  while (!joinQueue_.empty()) {
    auto next = joinQueue_.begin();
    for (auto q = joinQueue_.begin(); q != joinQueue_.end(); ++q)
      if (lastTurnLocked(*q) < lastTurnLocked(*next)) next = q;
    ENetPeer* peer = *next;
    joinQueue_.erase(next);
    auto it = links_.find(peer);
    if (it == links_.end() || !it->second.queued) continue;
    Link& l = it->second;
    // A machine let back in is no newcomer: only room for its players counts.
    const bool back = l.resumes != 0;
    if (back && (!letBackLocked(l.resumes) || nodes_.count(l.resumes))) {
      refuseJoinLocked(peer, l, kRefuseNoSession);
      continue;
    }
    if (!back && (sessionFlags_ & DPSESSION_NEWPLAYERSDISABLED)) {
      refuseJoinLocked(peer, l, kRefuseClosed);
      continue;
    }
    const size_t adding = back ? rs_.departed[l.resumes].players.size() : 1;
    if ((maxPlayers_ && activePlayersLocked() + adding > maxPlayers_) ||
        activePlayersLocked() + adding > kMaxPlayers || nodes_.size() + 1 >= kMaxMachines) {
      refuseJoinLocked(peer, l, kRefuseFull);
      continue;
    }
    const DPID node = back ? l.resumes : allocNodeLocked();
    l.node = node;
    l.awaitingJoin = false;
    l.queued = false;
    // A token for each member the joiner dials: no member can pass for it with another.
    // Each member gets both of the joiner's addresses, so that it can open its router.
    std::map<DPID, uint32_t> tokens;
    for (const auto& [n, p] : nodes_) {
      tokens[n] = randomToken();
      sendLocked(p, encodeNewMember(node, tokens[n], nextNode_, peer->address.host,
                                    peer->address.port, l.lan.host, l.lan.port, l.home,
                                    l.mapped.host, l.mapped.port));
    }
    if (l.lan.port) reported_[node] = l.lan;
    if (l.mapped.port) mapped_[node] = l.mapped;
    if (l.home) homes_[node] = l.home;
    sendLocked(peer, encodeJoinAccept(node, selfNode_, peer->address.host, sessionFlags_,
                                      maxPlayers_, nextNode_, nextPlayer_, uint16_t(nodes_.size()),
                                      uint16_t(activePlayersLocked()), sessionName_,
                                      selfHomeLocked()));
    if (!back) {
      // Its secret for coming back after a drop: this host keeps no copy.
      ResumeKey secret;
      for (size_t i = 0; i < secret.size(); i += 8) {
        const uint64_t r = randomNonce();
        std::memcpy(secret.data() + i, &r, 8);
      }
      sendLocked(peer, encodeKeyMessage(kMsgResumeSecret, secret.data()));
      secret.fill(0);
    }
    for (const auto& [n, p] : nodes_) {
      const Endpoint lan = reportedLocked(n), mapped = mappedLocked(n);
      auto home = homes_.find(n);
      sendLocked(peer, encodeMember(n, p->address.host, p->address.port, tokens[n], lan.host,
                                    lan.port, home == homes_.end() ? 0 : home->second,
                                    mapped.host, mapped.port));
    }
    for (const auto& [id, p] : players_)
      if (!p.gone) sendLocked(peer, encodePlayer(id, p.owner, p.name));
    nodes_[node] = peer;
    joiningNode_ = node;
    rs_.joiningBack = back ? node : 0;
    joiningSince_ = nowMs();
    joiningDeadline_ = joiningSince_ + kJoinServeMs;
    turns_.push_back({peer->address.host, joiningSince_});
    if (turns_.size() > kTurnsRemembered) turns_.pop_front();
    return;
  }
}

void Session::onJoinedLocked(ENetPeer*, Link& link, const LinkMessage&) {
  if (isHost_ && link.node != 0 && link.node == joiningNode_) {
    if (rs_.joiningBack == link.node) hostRestorePlayersLocked(link.node);
    joiningNode_ = rs_.joiningBack = 0;
    hostServeJoinsLocked();
  }
}

// At the host: a joiner could not link to a member. Both get a key for their pair.
void Session::onUnreachedLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  if (!isHost_ || phase_ != Phase::Open || link.node == 0 || link.node != joiningNode_ ||
      m.node == link.node || m.node == selfNode_ || !nodes_.count(m.node))
    return;
  const auto key = std::minmax(link.node, m.node);
  if (hostPairs_.count(key) || hostPairs_.size() >= kMaxMachines * kMaxMachines) return;
  hostPairs_.insert(key);
  uint8_t k[kPairKeyBytes];
  for (size_t i = 0; i < kPairKeyBytes; i += 4) {
    const uint32_t t = randomToken();
    std::memcpy(k + i, &t, 4);
  }
  sendToNodeLocked(link.node, encodePairKey(m.node, k));
  sendToNodeLocked(m.node, encodePairKey(link.node, k));
}

// A joiner let in that has not said "joined" in time leaves; the time is short while
// another joiner waits.
void Session::hostJoinTimersLocked(uint64_t now) {
  if (!joiningNode_) return;
  const bool others = std::any_of(joinQueue_.begin(), joinQueue_.end(), [&](ENetPeer* p) {
    auto l = links_.find(p);
    return l != links_.end() && l->second.queued;
  });
  if (now <= joiningDeadline_ && !(others && now > joiningSince_ + kJoinTurnMs)) return;
  // The slot is free before the joiner goes: its loss lets exactly one next joiner in,
  // with a turn of its own.
  const DPID node = joiningNode_;
  joiningNode_ = rs_.joiningBack = 0;
  auto n = nodes_.find(node);
  if (n == nodes_.end()) {
    hostServeJoinsLocked();
    return;
  }
  ENetPeer* peer = n->second;
  nodes_.erase(n);
  dropPeerLocked(peer, kDisconnectRemoved);
  nodeLostLocked(node, Loss::Removed);
}

}  // namespace dplay

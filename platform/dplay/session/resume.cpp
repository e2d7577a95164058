// Resuming after a drop. A member that lost every link keeps its players and its game,
// and for kResumeMs asks the machines it knew to let it back in: the host answers with a
// challenge, another member passes the request on to its host, which answers the asker
// itself. The answer proves that the machine holds its secret without sending it; the
// host then lets it dial with a token, it joins as a newcomer does under its own node id,
// and its players come back with their ids. A host that lost every member asks the same
// machines whether they went on under another host, and loses the session if they did.
// Runs on the service thread with the object's lock held.
#include <algorithm>
#include <cstring>

#include "platform/dplay/session/session.h"

namespace dplay {
namespace {

constexpr uint64_t kResumeMs = 60000;
constexpr uint64_t kResumeEveryMs = 500;
constexpr uint64_t kResumeDialMs = 10000;
constexpr uint64_t kChallengeMs = 5000;
constexpr uint64_t kGrantMs = 10000;
constexpr size_t kMaxChallenges = 16;
constexpr size_t kMaxGrants = 16;
// How long a machine gone is remembered: its players, its key, where it was.
constexpr uint64_t kDepartedMs = kResumeMs + 10000;

bool sameAddress(const ENetAddress& a, const ENetAddress& b) {
  return a.host == b.host && a.port == b.port;
}

}  // namespace

bool Session::resumableLocked() const { return hasSecret_ && !isHost_ && !lostRaised_; }

// A machine the host may let back in: gone or still linked here, never a former host.
bool Session::letBackLocked(DPID node) const {
  if (node == selfNode_) return false;
  auto d = departed_.find(node);
  return d != departed_.end() ? !d->second.wasHost : nodes_.count(node) > 0;
}

// What is kept of a machine that is no longer linked: its players, for the host to give
// back should it return, unless it left.
void Session::departLocked(DPID node, Loss how) {
  if (how == Loss::Clean) {
    departed_.erase(node);
    resumeKeys_.erase(node);
    knownAt_.erase(node);
    return;
  }
  std::vector<Departed::Entry> list;
  for (const auto& [id, p] : players_)
    if (p.owner == node && !p.gone) list.push_back({id, p.name, p.request});
  if (!departed_.count(node) && departed_.size() >= kMaxMachines) {
    auto oldest = std::min_element(departed_.begin(), departed_.end(), [](auto& a, auto& b) {
      return a.second.until < b.second.until;
    });
    departed_.erase(oldest);
  }
  Departed& d = departed_[node];
  // Removed again while coming back: the players it had before are still its own.
  if (!list.empty() || d.players.empty()) d.players = std::move(list);
  d.wasHost = d.wasHost || node == hostNode_;
  d.until = nowMs() + kDepartedMs;
}

void Session::startResumeLocked(Resume role) {
  const uint64_t now = nowMs();
  if (role == Resume::Member) {
    for (const auto& [peer, l] : links_) {
      if (l.node && l.connected) knownAt_[l.node] = peer->address;
      enet_peer_disconnect_now(peer, 0);
    }
    links_.clear();
    nodes_.clear();
    // The others' players go, as for a machine that lost the session; it gets them back
    // as a newcomer does.
    dropRemotePlayersLocked();
    expected_.clear();
    punches_.clear();
    complaints_.clear();
    earlyHellos_.clear();
    tableIncoming_ = false;
    tableEntries_.clear();
  }
  resume_ = role;
  resumeUntil_ = now + kResumeMs;
  resumeNextAt_ = now;
}

void Session::resumeTimersLocked(uint64_t now) {
  challenges_.erase(std::remove_if(challenges_.begin(), challenges_.end(),
                                   [&](const Challenge& c) { return c.until <= now; }),
                    challenges_.end());
  grants_.erase(std::remove_if(grants_.begin(), grants_.end(),
                               [&](const Grant& g) { return g.until <= now; }),
                grants_.end());
  for (auto it = departed_.begin(); it != departed_.end();) {
    if (it->second.until > now) {
      ++it;
      continue;
    }
    if (!nodes_.count(it->first)) resumeKeys_.erase(it->first);
    it = departed_.erase(it);
  }
  if (resume_ == Resume::None) {
    for (auto it = knownAt_.begin(); it != knownAt_.end();)
      it = nodes_.count(it->first) || departed_.count(it->first) ? std::next(it) : knownAt_.erase(it);
    return;
  }
  if (now >= resumeUntil_) {
    const Resume was = resume_;
    if (resumeDialing_) resumeDialFailedLocked();
    resume_ = Resume::None;
    if (was == Resume::Member) sessionLostLocked();
    return;
  }
  if (resumeDialing_) {
    if (join_.stage != JoinAttempt::Failed && now < resumeDialUntil_) return;
    resumeDialFailedLocked();
  }
  if (now < resumeNextAt_) return;
  resumeNextAt_ = now + kResumeEveryMs;
  resumeNonce_[1] = resumeNonce_[0];
  resumeNonce_[0] = randomNonce();
  const std::vector<uint8_t> ask = encodeResumeRequest(instance_, selfNode_, resumeNonce_[0]);
  for (const auto& [node, at] : knownAt_) sendRawLocked(at, ask);
}

// The dial back failed half way: alone again, trying on.
void Session::resumeDialFailedLocked() {
  for (const auto& [peer, l] : links_) enet_peer_disconnect_now(peer, 0);
  links_.clear();
  nodes_.clear();
  expected_.clear();
  join_ = JoinAttempt{};
  resumeDialing_ = false;
  phase_ = Phase::Open;
  // The players of the table it had received are gone again.
  dropRemotePlayersLocked();
}

void Session::handleResumeLocked(const uint8_t* data, size_t size, const ENetAddress& from) {
  ResumeDatagram d;
  if (!decodeResume(data, size, &d)) return;
  const uint64_t now = nowMs();
  switch (d.kind) {
    case kOobResumeRequest:
      if (phase_ != Phase::Open || d.instance != instance_ || !resumeLimiter_.allow(from.host, now))
        return;
      askedToResumeLocked(d.node, d.nonce, from);
      return;
    case kOobResumeChallenge: {
      if (resume_ == Resume::None || d.nonce == 0 ||
          (d.nonce != resumeNonce_[0] && d.nonce != resumeNonce_[1]))
        return;
      if (resume_ == Resume::Host) {
        // Another machine hosts now: the others went on without this one.
        if (d.hostNode != selfNode_) sessionLostLocked();
        return;
      }
      if (d.challenge == 0 || d.hostNode == selfNode_ || resumeDialing_) return;
      const uint64_t proof =
          resumeProof(resumeKeyFor(secret_, d.hostNode), d.challenge, selfNode_, d.hostNode);
      answered_ = d.challenge;
      answeredTo_ = from;
      sendRawLocked(from, encodeResumeAnswer(instance_, selfNode_, d.challenge, proof));
      // Asking again only when no token comes.
      resumeNextAt_ = now + 2 * kResumeEveryMs;
      return;
    }
    case kOobResumeAnswer:
      if (d.instance != instance_ || !answerResumeLimiter_.allow(from.host, now)) return;
      onResumeAnswerLocked(d, from);
      return;
    case kOobResumeGranted: {
      if (resume_ != Resume::Member || resumeDialing_ || answered_ == 0 ||
          d.challenge != answered_ || d.node != selfNode_ || !sameAddress(from, answeredTo_))
        return;
      answered_ = 0;
      ENetPeer* peer = dialLocked(from, d.token);
      if (!peer) return;
      configurePeer(peer);
      join_ = JoinAttempt{};
      join_.hostPeer = peer;
      Link l;
      l.dialed = true;
      l.deadline = now + kResumeDialMs;
      links_[peer] = l;
      phase_ = Phase::Joining;
      resumeDialing_ = true;
      resumeDialUntil_ = now + kResumeDialMs + 5000;
      return;
    }
    default:
      return;
  }
}

// Someone asks to be let back in as `node`, from `from`. Only a machine this one knew is
// answered, no more often than the rate allows; the answer is never larger than the
// request, and only the host answers with a challenge.
void Session::askedToResumeLocked(DPID node, uint64_t nonce, const ENetAddress& from) {
  if (node == selfNode_ || resume_ == Resume::Member) return;
  auto d = departed_.find(node);
  if (d == departed_.end() && !nodes_.count(node)) return;
  const bool formerHost = (d != departed_.end() && d->second.wasHost) || node == hostNode_;
  if (!isHost_) {
    if (formerHost)
      sendRawLocked(from, encodeResumeChallenge(nonce, hostNode_, 0));
    else
      sendToNodeLocked(hostNode_, encodeResumeAsked(node, nonce, from.host, from.port));
    return;
  }
  if (formerHost || !resumeKeys_.count(node) || takingOver_) {
    sendRawLocked(from, encodeResumeChallenge(nonce, selfNode_, 0));
    return;
  }
  if (challenges_.size() >= kMaxChallenges) challenges_.erase(challenges_.begin());
  const uint64_t value = randomNonce();
  challenges_.push_back({node, from, value, nowMs() + kChallengeMs});
  sendRawLocked(from, encodeResumeChallenge(nonce, selfNode_, value));
}

// A member passes on a request it was sent; the host answers the asker where the member
// saw it, within that address's own rate.
void Session::onResumeAskedLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  if (!isHost_ || phase_ != Phase::Open || link.node == 0 || link.node == m.node || m.port == 0)
    return;
  const ENetAddress at{m.address, m.port};
  if (!resumeLimiter_.allow(at.host, nowMs())) return;
  askedToResumeLocked(m.node, m.nonce, at);
}

void Session::onResumeAnswerLocked(const ResumeDatagram& d, const ENetAddress& from) {
  if (!isHost_ || phase_ != Phase::Open || takingOver_) return;
  auto c = std::find_if(challenges_.begin(), challenges_.end(), [&](const Challenge& x) {
    return x.node == d.node && x.value == d.challenge && sameAddress(x.to, from);
  });
  if (c == challenges_.end()) return;
  // Good once: the same answer again finds no challenge.
  challenges_.erase(c);
  auto key = resumeKeys_.find(d.node);
  if (key == resumeKeys_.end() ||
      d.proof != resumeProof(key->second, d.challenge, d.node, selfNode_) || !letBackLocked(d.node))
    return;
  // Still linked here at its old place: that link is over, and its players with it.
  auto n = nodes_.find(d.node);
  if (n != nodes_.end()) {
    ENetPeer* old = n->second;
    nodes_.erase(n);
    dropPeerLocked(old, kDisconnectRemoved);
    nodeLostLocked(d.node, Loss::Removed);
  }
  if (grants_.size() >= kMaxGrants) grants_.erase(grants_.begin());
  const uint32_t token = randomToken();
  grants_.push_back({d.node, from.host, token, nowMs() + kGrantMs});
  sendRawLocked(from, encodeResumeGranted(d.challenge, d.node, token));
}

bool Session::grantedLocked(uint32_t token, uint32_t address, bool take, DPID* node) {
  const uint64_t now = nowMs();
  auto g = std::find_if(grants_.begin(), grants_.end(), [&](const Grant& x) {
    return x.token == token && x.address == address && x.until > now;
  });
  if (g == grants_.end()) return false;
  if (node) *node = g->node;
  if (take) grants_.erase(g);
  return true;
}

// A machine let back in has said it is linked to everybody: its players come back, with
// their ids and names, as new players do.
void Session::hostRestorePlayersLocked(DPID node) {
  auto d = departed_.find(node);
  if (d == departed_.end()) return;
  const Departed back = d->second;
  departed_.erase(d);
  for (const Departed::Entry& e : back.players) {
    auto p = players_.find(e.id);
    if (p != players_.end() && (!p->second.gone || p->second.owner != node)) continue;
    if (!playerRoomLocked(node)) break;
    addPlayerLocked(e.id, node, e.name, e.request, true);
    hostAnnounceLocked(e.id, node, e.request);
  }
}

void Session::sendResumeKeyLocked(ENetPeer* peer, DPID node) {
  if (!hasSecret_ || node == 0) return;
  const ResumeKey key = resumeKeyFor(secret_, node);
  sendLocked(peer, encodeKeyMessage(kMsgResumeKey, key.data()));
}

void Session::onResumeSecretLocked(ENetPeer* peer, Link&, const LinkMessage& m) {
  if (phase_ != Phase::Joining || peer != join_.hostPeer || join_.stage != JoinAttempt::Receiving ||
      resume_ != Resume::None)
    return;
  std::memcpy(secret_.data(), m.key, secret_.size());
  hasSecret_ = true;
}

// A machine's key for this one: its own, the only one it can give.
void Session::onResumeKeyLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  if (link.node == 0 || link.node == selfNode_) return;
  if (!resumeKeys_.count(link.node) && resumeKeys_.size() >= 2 * kMaxMachines) return;
  std::memcpy(resumeKeys_[link.node].data(), m.key, sizeof m.key);
}

}  // namespace dplay

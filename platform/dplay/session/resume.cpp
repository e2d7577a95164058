// Resuming after a drop. A member that lost every link keeps its own players and its
// game (the others' go, and come back with the host's table), and for kResumeMs asks the machines it knew to let it back in: the host answers with a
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

using Departed = ResumeState::Departed;
using Challenge = ResumeState::Challenge;
using Grant = ResumeState::Grant;

bool Session::resumableLocked() const { return rs_.hasSecret && !isHost_ && !lostRaised_; }

// A machine the host may let back in: gone or still linked here, never a former host.
bool Session::letBackLocked(DPID node) const {
  if (node == selfNode_) return false;
  auto d = rs_.departed.find(node);
  return d != rs_.departed.end() ? !d->second.wasHost : nodes_.count(node) > 0;
}

// What is kept of a machine that is no longer linked: its players, for the host to give
// back should it return, unless it left.
void Session::departLocked(DPID node, Loss how) {
  if (how == Loss::Clean) {
    rs_.departed.erase(node);
    rs_.keys.erase(node);
    rs_.knownAt.erase(node);
    return;
  }
  std::vector<Departed::Entry> list;
  for (const auto& [id, p] : players_)
    if (p.owner == node && !p.gone) list.push_back({id, p.name, p.request});
  if (!rs_.departed.count(node) && rs_.departed.size() >= kMaxMachines) {
    auto oldest = std::min_element(rs_.departed.begin(), rs_.departed.end(), [](auto& a, auto& b) {
      return a.second.until < b.second.until;
    });
    rs_.departed.erase(oldest);
  }
  Departed& d = rs_.departed[node];
  // Removed again while coming back: the players it had before are still its own.
  if (!list.empty() || d.players.empty()) d.players = std::move(list);
  d.wasHost = d.wasHost || node == hostNode_;
  d.until = nowMs() + kDepartedMs;
}

void Session::startResumeLocked(Resume role) {
  const uint64_t now = nowMs();
  if (role == Resume::Member) {
    for (const auto& [peer, l] : links_) {
      if (l.node && l.connected) rs_.knownAt[l.node] = peer->address;
      enet_peer_disconnect_now(peer, 0);
    }
    links_.clear();
    nodes_.clear();
    // The others' players go, as for a machine that lost the session; it gets them back
    // as a newcomer does.
    dropRemotePlayersLocked();
    expected_.clear();
    punches_.clear();
    pairs_.clear();  // no relay is left either
    targets_.clear();
    routes_.clear();
    relayBudgets_.clear();
    complaints_.clear();
    earlyHellos_.clear();
    tableIncoming_ = false;
    tableEntries_.clear();
  }
  rs_.role = role;
  rs_.until = now + kResumeMs;
  rs_.nextAt = now;
}

void Session::resumeTimersLocked(uint64_t now) {
  rs_.challenges.erase(std::remove_if(rs_.challenges.begin(), rs_.challenges.end(),
                                   [&](const Challenge& c) { return c.until <= now; }),
                    rs_.challenges.end());
  rs_.grants.erase(std::remove_if(rs_.grants.begin(), rs_.grants.end(),
                               [&](const Grant& g) { return g.until <= now; }),
                rs_.grants.end());
  for (auto it = rs_.departed.begin(); it != rs_.departed.end();) {
    if (it->second.until > now) {
      ++it;
      continue;
    }
    if (!nodes_.count(it->first)) rs_.keys.erase(it->first);
    it = rs_.departed.erase(it);
  }
  if (rs_.role == Resume::None) {
    for (auto it = rs_.knownAt.begin(); it != rs_.knownAt.end();)
      it = nodes_.count(it->first) || rs_.departed.count(it->first) ? std::next(it) : rs_.knownAt.erase(it);
    return;
  }
  if (now >= rs_.until) {
    const Resume was = rs_.role;
    if (rs_.dialing) resumeDialFailedLocked();
    rs_.role = Resume::None;
    if (was == Resume::Member) sessionLostLocked();
    return;
  }
  if (rs_.dialing) {
    if (join_.stage != JoinAttempt::Failed && now < rs_.dialUntil) return;
    resumeDialFailedLocked();
  }
  if (now < rs_.nextAt) return;
  rs_.nextAt = now + kResumeEveryMs;
  rs_.nonce[1] = rs_.nonce[0];
  rs_.nonce[0] = randomNonce();
  const std::vector<uint8_t> ask = encodeResumeRequest(instance_, selfNode_, rs_.nonce[0]);
  for (const auto& [node, at] : rs_.knownAt) sendRawLocked(at, ask);
}

// The dial back failed half way: alone again, trying on.
void Session::resumeDialFailedLocked() {
  for (const auto& [peer, l] : links_) enet_peer_disconnect_now(peer, 0);
  links_.clear();
  nodes_.clear();
  expected_.clear();
  join_ = JoinAttempt{};
  rs_.dialing = false;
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
      if (rs_.role == Resume::None || d.nonce == 0 ||
          (d.nonce != rs_.nonce[0] && d.nonce != rs_.nonce[1]))
        return;
      if (rs_.role == Resume::Host) {
        // Another machine hosts now: the others went on without this one.
        if (d.hostNode != selfNode_) sessionLostLocked();
        return;
      }
      if (d.challenge == 0 || d.hostNode == selfNode_ || rs_.dialing) return;
      const uint64_t proof =
          resumeProof(resumeKeyFor(rs_.secret, d.hostNode), d.challenge, selfNode_, d.hostNode);
      rs_.answered = d.challenge;
      rs_.answeredTo = from;
      sendRawLocked(from, encodeResumeAnswer(instance_, selfNode_, d.challenge, proof));
      // Asking again only when no token comes.
      rs_.nextAt = now + 2 * kResumeEveryMs;
      return;
    }
    case kOobResumeAnswer:
      if (d.instance != instance_ || !answerResumeLimiter_.allow(from.host, now)) return;
      onResumeAnswerLocked(d, from);
      return;
    case kOobResumeGranted: {
      if (rs_.role != Resume::Member || rs_.dialing || rs_.answered == 0 ||
          d.challenge != rs_.answered || d.node != selfNode_ || !sameAddress(from, rs_.answeredTo))
        return;
      rs_.answered = 0;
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
      rs_.dialing = true;
      rs_.dialUntil = now + kResumeDialMs + 5000;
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
  if (node == selfNode_ || rs_.role == Resume::Member) return;
  auto d = rs_.departed.find(node);
  if (d == rs_.departed.end() && !nodes_.count(node)) return;
  const bool formerHost = (d != rs_.departed.end() && d->second.wasHost) || node == hostNode_;
  if (!isHost_) {
    if (formerHost)
      sendRawLocked(from, encodeResumeChallenge(nonce, hostNode_, 0));
    else
      sendToNodeLocked(hostNode_, encodeResumeAsked(node, nonce, from.host, from.port));
    return;
  }
  if (formerHost || !rs_.keys.count(node) || takingOver_) {
    sendRawLocked(from, encodeResumeChallenge(nonce, selfNode_, 0));
    return;
  }
  if (rs_.challenges.size() >= kMaxChallenges) rs_.challenges.erase(rs_.challenges.begin());
  const uint64_t value = randomNonce();
  rs_.challenges.push_back({node, from, value, nowMs() + kChallengeMs});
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
  auto c = std::find_if(rs_.challenges.begin(), rs_.challenges.end(), [&](const Challenge& x) {
    return x.node == d.node && x.value == d.challenge && sameAddress(x.to, from);
  });
  if (c == rs_.challenges.end()) return;
  // Good once: the same answer again finds no challenge.
  rs_.challenges.erase(c);
  auto key = rs_.keys.find(d.node);
  if (key == rs_.keys.end() ||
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
  if (rs_.grants.size() >= kMaxGrants) rs_.grants.erase(rs_.grants.begin());
  const uint32_t token = randomToken();
  rs_.grants.push_back({d.node, from.host, token, nowMs() + kGrantMs});
  sendRawLocked(from, encodeResumeGranted(d.challenge, d.node, token));
}

bool Session::grantedLocked(uint32_t token, uint32_t address, bool take, DPID* node) {
  const uint64_t now = nowMs();
  auto g = std::find_if(rs_.grants.begin(), rs_.grants.end(), [&](const Grant& x) {
    return x.token == token && x.address == address && x.until > now;
  });
  if (g == rs_.grants.end()) return false;
  if (node) *node = g->node;
  if (take) rs_.grants.erase(g);
  return true;
}

// A machine let back in has said it is linked to everybody: its players come back, with
// their ids and names, as new players do.
void Session::hostRestorePlayersLocked(DPID node) {
  auto d = rs_.departed.find(node);
  if (d == rs_.departed.end()) return;
  const Departed back = d->second;
  rs_.departed.erase(d);
  for (const Departed::Entry& e : back.players) {
    auto p = players_.find(e.id);
    if (p != players_.end() && (!p->second.gone || p->second.owner != node)) continue;
    if (!playerRoomLocked(node)) break;
    addPlayerLocked(e.id, node, e.name, e.request, true);
    hostAnnounceLocked(e.id, node, e.request);
  }
}

void Session::sendResumeKeyLocked(ENetPeer* peer, DPID node) {
  if (!rs_.hasSecret || node == 0) return;
  const ResumeKey key = resumeKeyFor(rs_.secret, node);
  sendLocked(peer, encodeKeyMessage(kMsgResumeKey, key.data()));
}

void Session::onResumeSecretLocked(ENetPeer* peer, Link&, const LinkMessage& m) {
  if (phase_ != Phase::Joining || peer != join_.hostPeer || join_.stage != JoinAttempt::Receiving ||
      rs_.role != Resume::None)
    return;
  std::memcpy(rs_.secret.data(), m.key, rs_.secret.size());
  rs_.hasSecret = true;
}

// A machine's key for this one: its own, the only one it can give.
void Session::onResumeKeyLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  if (link.node == 0 || link.node == selfNode_) return;
  if (!rs_.keys.count(link.node) && rs_.keys.size() >= 2 * kMaxMachines) return;
  std::memcpy(rs_.keys[link.node].data(), m.key, sizeof m.key);
}

}  // namespace dplay

// Pairs of members that cannot reach each other directly: the host hands both ends a key,
// and they talk through the member with the lowest sum of the two round trips that both
// have live links with (the host until they have told each other theirs), in messages
// sealed under that key. Each end keeps two streams to the other: an ordered one for
// guaranteed messages, held until acknowledged, and an unordered one. A relay that leaves,
// or loses what it carries (no ack for kPairAckMs, twice), is replaced and the ordered
// stream sent again from its first unacknowledged message, duplicates dropped by number.
// The lower node id of the pair dials the other every few seconds while the other
// punches; once they are linked, the stream moves onto that link and, when nothing is
// left unacknowledged, plain messages take over. A pair whose own link breaks later goes
// back to a relay. A host that is an end (it took over) removes the other end once it is
// heard through no relay for kPairSilentMs: no link of its own tells it that one is gone.
// Runs on the service thread with the object's lock held.
#include <algorithm>
#include <cstring>

#include "platform/dplay/session/ids.h"
#include "platform/dplay/session/session.h"
#include "platform/dplay/wire/pair_seal.h"

namespace dplay {
namespace {

// An end that hears nothing acknowledged for this long blames its relay and moves on.
constexpr uint64_t kPairAckMs = 1500;
// An idle end sends a probe (its legs, its acks) this often; at the host, an end heard
// from through no relay for kPairSilentMs is gone.
constexpr uint64_t kPairProbeMs = 500;
constexpr uint64_t kPairSilentMs = 2 * kSilenceMs;
// A relay that failed is not chosen again for this long, unless no other is left.
constexpr uint64_t kBadRelayMs = 30000;
// The lower end dials the other this often while they are relayed.
constexpr uint64_t kDirectRetryMs = 4000;
constexpr uint64_t kDirectDialMs = 3000;
// Guaranteed messages an end holds for the other at most; more are dropped.
constexpr size_t kMaxUnacked = 4096;
// What a relay passes on, per pair and direction, and in all: bytes a second and at once.
constexpr double kRelayPairRate = 64 * 1024, kRelayPairBurst = 128 * 1024;
constexpr double kRelayAllRate = 512 * 1024, kRelayAllBurst = 1024 * 1024;
// A voluntary move to another relay needs it to be this much quicker.
constexpr uint32_t kRelayMarginMs = 2;

// Kinds a pair carries between its ends: game messages and the control messages members
// and a host exchange once a member is in.
bool pairCarries(uint8_t kind) {
  switch (kind) {
    case kMsgGame:
    case kMsgPlayerRemoved:
    case kMsgPlayerAdded:
    case kMsgPlayerKnown:
    case kMsgPlayerReady:
    case kMsgCreatePlayer:
    case kMsgMemberGone:
    case kMsgHelloHost:
    case kMsgTableBegin:
    case kMsgPlayer:
    case kMsgTableEnd:
    case kMsgTableApplied:
      return true;
    default:
      return false;
  }
}

bool spend(double* tokens, uint64_t* at, double rate, double burst, size_t bytes, uint64_t now) {
  if (*at == 0) *tokens = burst;
  *tokens = std::min(burst, *tokens + rate * double(now - std::min(now, *at)) / 1000.0);
  *at = now;
  if (*tokens < double(bytes)) return false;
  *tokens -= double(bytes);
  return true;
}

}  // namespace

void Session::sendChannelLocked(ENetPeer* peer, const std::vector<uint8_t>& bytes,
                                uint8_t channel) {
  if (channel == kChannelReliable) return sendLocked(peer, bytes);
  if (!outgoingRoomLocked(peer)) return;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), 0);
  if (packet && enet_peer_send(peer, kChannelUnreliable, packet) != 0) enet_packet_destroy(packet);
}

// An answer to a message that may have come through a pair rather than a link.
void Session::replyLocked(ENetPeer* peer, const Link& link, const std::vector<uint8_t>& bytes) {
  if (peer)
    sendLocked(peer, bytes);
  else
    sendToNodeLocked(link.node, bytes);
}

void Session::onPairKeyLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  if (!fromHostLocked(link) || !usableId(m.node) || m.node == selfNode_ || m.node == hostNode_ ||
      pairs_.size() >= kMaxMachines)
    return;
  if (phase_ != Phase::Open && phase_ != Phase::Joining) return;
  RelayPair& p = pairs_[m.node];
  std::memcpy(p.key, m.key, kPairKeyBytes);
  auto t = targets_.find(m.node);
  if (t != targets_.end()) p.target = t->second;
  p.nextDirectTry = nowMs() + kDirectRetryMs;
  p.heardAt = nowMs();
  // Messages for it sent before the key came went nowhere; nothing else to do.
}

// At a relay: passed on only between two members this machine has live links with, at
// their link addresses, within the budgets; counted otherwise.
void Session::onRelayThisLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  const uint8_t channel = m.payload[0] == kStreamOrdered ? kChannelReliable : kChannelUnreliable;
  auto to = nodes_.find(m.node);
  const uint64_t now = nowMs();
  const size_t bytes = m.payloadSize + 5;
  if (phase_ != Phase::Open || link.node == 0 || !nodes_.count(link.node) || to == nodes_.end() ||
      m.node == link.node || m.node == selfNode_ || nodes_.size() > kMaxMachines) {
    ++relayRefused_;
    return;
  }
  RelayBudget& b = relayBudgets_[{link.node, m.node}];
  if (!spend(&b.bytes, &b.at, kRelayPairRate, kRelayPairBurst, bytes, now) ||
      !spend(&relayBudget_.bytes, &relayBudget_.at, kRelayAllRate, kRelayAllBurst, bytes, now)) {
    ++relayRefused_;
    return;
  }
  const SimulatorSettings sim = simulatorSettings();
  if (sim.relayFault == 1) return;  // a hostile relay, for tests: drops everything
  std::vector<uint8_t> sealed(m.payload, m.payload + m.payloadSize);
  if (sim.relayFault == 2) sealed[sealed.size() / 2] ^= 0x20;  // alters what it carries
  ++relayedMessages_;
  sendChannelLocked(to->second, encodeRelay(kMsgRelayed, link.node, sealed), channel);
}

// At an end: a sealed message from the other end, through a relay or over their own link.
void Session::onRelayedLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  auto it = pairs_.find(m.node);
  SealedHead h;
  const uint8_t* body = nullptr;
  size_t size = 0;
  if ((phase_ != Phase::Open && phase_ != Phase::Joining) || link.node == 0 ||
      it == pairs_.end() ||
      !openPair(it->second.key, m.node, selfNode_, m.payload, m.payloadSize, &h, &body, &size)) {
    ++pairRejected_;
    return;
  }
  const DPID node = m.node;
  RelayPair& p = it->second;
  // Acknowledgements: what the other end has had of this end's streams.
  const uint64_t now = nowMs();
  if (h.ackOrdered - p.ackedOrdered <= p.sendOrdered - p.ackedOrdered &&
      h.ackOrdered != p.ackedOrdered) {
    while (p.ackedOrdered != h.ackOrdered && !p.unacked.empty()) {
      p.unacked.pop_front();
      ++p.ackedOrdered;
    }
    p.orderedSince = p.unacked.empty() ? 0 : now;
    p.retried = false;
  }
  if (h.ackUnordered != p.ackedUnordered &&
      h.ackUnordered - p.ackedUnordered <= p.sendUnordered - p.ackedUnordered) {
    p.ackedUnordered = h.ackUnordered;
    p.unorderedSince = p.ackedUnordered == p.sendUnordered ? 0 : now;
  }
  p.heardAt = now;
  if (h.stream == kStreamOrdered) {
    p.ackDue = true;
    if (h.seq != p.recvOrdered) return;  // had already, or one before it is missing
    ++p.recvOrdered;
  } else {
    // Unordered: only what is newer than anything seen, so never twice.
    if (int32_t(h.seq - p.recvUnordered) < 0) return;
    p.recvUnordered = h.seq + 1;
  }
  if (h.stream == kStreamProbe) {
    uint8_t flags = 0;
    std::vector<Leg> legs;
    if (!decodeProbe(body, size, &flags, &legs)) return;
    p.legs.clear();
    for (const Leg& l : legs) p.legs[l.node] = l.rttMs;
    if ((flags & kProbeDialing) && !nodes_.count(node)) startPunchLocked(node, p.target);
    return;
  }
  pairOpenedLocked(node, body, size, h.stream);
}

// A message of the other end's, opened: handled as if it had come on a link from it.
void Session::pairOpenedLocked(DPID node, const uint8_t* body, size_t size, uint8_t stream) {
  LinkMessage inner;
  if (!decodeLink(body, size, &inner) || !pairCarries(inner.kind)) return;
  if (inner.kind != kMsgGame && stream != kStreamOrdered) return;
  Link as;
  as.node = node;
  as.connected = true;
  handleMessageLocked(nullptr, as, inner, stream == kStreamOrdered ? kChannelReliable
                                                                    : kChannelUnreliable);
}

// Sends a link message to a pair's other end through the pair's streams; false when it
// is to go as a plain message on the direct link instead (or this node is no pair's).
bool Session::pairSendLocked(DPID node, const std::vector<uint8_t>& message, bool guaranteed) {
  auto it = pairs_.find(node);
  if (it == pairs_.end() || message.empty() || !pairCarries(message[0])) return false;
  RelayPair& p = it->second;
  if (nodes_.count(node) && (!guaranteed || p.unacked.empty())) return false;
  if (guaranteed) {
    if (p.unacked.size() >= kMaxUnacked) return true;
    if (p.unacked.empty()) p.orderedSince = nowMs();
    p.unacked.push_back(message);
    sealedSendLocked(node, p, kStreamOrdered, p.sendOrdered++, message);
  } else {
    sealedSendLocked(node, p, kStreamUnordered, p.sendUnordered++, message);
  }
  return true;
}

void Session::sealedSendLocked(DPID node, RelayPair& p, uint8_t stream, uint32_t seq,
                               const std::vector<uint8_t>& body) {
  SealedHead h;
  h.stream = stream;
  h.seq = seq;
  h.ackOrdered = p.recvOrdered;
  h.ackUnordered = p.recvUnordered;
  const std::vector<uint8_t> sealed = sealPair(p.key, selfNode_, node, h, body.data(), body.size());
  if (sealed.empty()) return;
  const uint64_t now = nowMs();
  p.sentAt = now;
  p.ackDue = false;
  if (stream != kStreamOrdered && !p.unorderedSince) p.unorderedSince = now;
  const uint8_t channel = stream == kStreamOrdered ? kChannelReliable : kChannelUnreliable;
  auto direct = nodes_.find(node);
  if (direct != nodes_.end()) {
    sendChannelLocked(direct->second, encodeRelay(kMsgRelayed, selfNode_, sealed), channel);
    return;
  }
  auto relay = nodes_.find(p.relay);
  if (relay != nodes_.end())
    sendChannelLocked(relay->second, encodeRelay(kMsgRelayThis, node, sealed), channel);
}

void Session::probeLocked(DPID node, RelayPair& p, uint8_t flags) {
  std::vector<Leg> legs;
  for (const auto& [n, peer] : nodes_)
    if (n != node && legs.size() < kMaxProbeLegs)
      legs.push_back({n, uint16_t(std::min<uint32_t>(peer->roundTripTime, 0xFFFF))});
  sealedSendLocked(node, p, kStreamProbe, p.sendUnordered++, encodeProbe(flags, legs));
}

void Session::resendLocked(DPID node, RelayPair& p) {
  const uint64_t now = nowMs();
  p.orderedSince = p.unacked.empty() ? 0 : now;
  if (p.unorderedSince) p.unorderedSince = now;
  uint32_t seq = p.ackedOrdered;
  for (const std::vector<uint8_t>& m : p.unacked) sealedSendLocked(node, p, kStreamOrdered, seq++, m);
}

// The relay with the lowest sum of the two round trips, among the members this machine
// has live links with that the other end says it has too; before it has said, the host
// (linked with every member), then any other. `sum` gets that relay's sum.
DPID Session::chooseRelayLocked(DPID other, RelayPair& p, uint64_t now, uint32_t* sum) {
  for (int pass = 0; pass < 2; ++pass) {
    DPID best = 0;
    uint32_t bestSum = UINT32_MAX;
    for (const auto& [n, peer] : nodes_) {
      if (n == other) continue;
      auto bad = p.bad.find(n);
      if (pass == 0 && bad != p.bad.end() && bad->second > now) continue;
      uint32_t theirs;
      auto leg = p.legs.find(n);
      if (leg != p.legs.end())
        theirs = leg->second;
      else if (!p.legs.empty())
        continue;
      else
        theirs = n == hostNode_ ? peer->roundTripTime : peer->roundTripTime + 1000;
      const uint32_t s = peer->roundTripTime + theirs;
      if (s < bestSum) {
        best = n;
        bestSum = s;
      }
    }
    if (best || p.bad.empty()) {
      if (sum) *sum = bestSum;
      return best;
    }
    p.bad.clear();  // every relay failed once: try them again
  }
  return 0;
}

bool Session::pairTokenLocked(uint32_t token) const {
  for (const auto& [n, p] : pairs_)
    if (!nodes_.count(n) && pairDialToken(p.key) == token) return true;
  return false;
}

// A connection another machine opened with a pair's dial token: the pair's direct link.
void Session::pairLinkUsedLocked(uint32_t token, ENetPeer* peer, Link l) {
  for (auto& [n, p] : pairs_) {
    if (nodes_.count(n) || pairDialToken(p.key) != token) continue;
    l.node = n;
    links_[peer] = l;
    nodes_[n] = peer;
    configurePeer(peer);
    resendLocked(n, p);  // onto the new link, in order; plain messages once all is acked
    return;
  }
}

void Session::pairTimersLocked(uint64_t now) {
  std::vector<DPID> silent;
  for (auto& [node, p] : pairs_) {
    const bool direct = nodes_.count(node) > 0;
    // A host that is an end (it took over) hears of a relayed member's end from nobody
    // else: the other end silent through every relay is gone.
    if (isHost_ && !direct && now > p.heardAt + kPairSilentMs) {
      silent.push_back(node);
      continue;
    }
    if (!direct) {
      const bool relayLive = p.relay && p.relay != node && nodes_.count(p.relay);
      const bool stalled = (p.orderedSince && now > p.orderedSince + kPairAckMs) ||
                           (p.unorderedSince && now > p.unorderedSince + kPairAckMs);
      if (relayLive && stalled && !p.retried) {
        // Once more through the same relay: what was lost may have been the last one's.
        p.retried = true;
        resendLocked(node, p);
        probeLocked(node, p, 0);
      } else if (!relayLive || stalled) {
        if (relayLive) p.bad[p.relay] = now + kBadRelayMs;
        p.relay = chooseRelayLocked(node, p, now, nullptr);
        p.retried = false;
        p.orderedSince = p.unorderedSince = 0;
        resendLocked(node, p);
        if (p.relay) probeLocked(node, p, 0);
      } else if (p.unacked.empty()) {
        // Only at a quiet moment, so that the ordered stream never overtakes itself.
        uint32_t best = 0;
        const DPID better = chooseRelayLocked(node, p, now, &best);
        auto cur = nodes_.find(p.relay);
        auto leg = p.legs.find(p.relay);
        if (better && better != p.relay && leg != p.legs.end() &&
            best + kRelayMarginMs < cur->second->roundTripTime + leg->second)
          p.relay = better;
      }
      // The lower end dials now and then; the other punches when told.
      // (A structured binding is not captured: older compilers refuse it.)
      const DPID end = node;
      const bool dialing = std::any_of(links_.begin(), links_.end(), [&](const auto& l) {
        return l.second.node == end && !l.second.connected;
      });
      if (selfNode_ < node && p.target.port && !dialing && now >= p.nextDirectTry) {
        p.nextDirectTry = now + kDirectRetryMs;
        if (dialNodeLocked(ENetAddress{p.target.host, p.target.port}, node, pairDialToken(p.key),
                           now + kDirectDialMs))
          probeLocked(node, p, kProbeDialing);
      }
    } else if (p.orderedSince && now > p.orderedSince + kPairAckMs) {
      resendLocked(node, p);
    }
    if (p.ackDue || (!direct && now >= p.sentAt + kPairProbeMs)) probeLocked(node, p, 0);
  }
  for (DPID node : silent) nodeLostLocked(node, Loss::Removed);
}

}  // namespace dplay

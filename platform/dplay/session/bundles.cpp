// Unguaranteed game messages: each link's bundles of them (wire/format.h, 0x40), the
// copies that ride again in the bundles that follow, and the reports by which each end
// tells the other what its bundles lose (unguaranteed.h). Runs with the object's lock held,
// from the game's Send or the service thread.
#include <algorithm>

#include "platform/dplay/session/session.h"

namespace dplay {
namespace {

// A link that received bundles reports them at once after a loss, at most this often, and
// when its first kProbationBundles and kTrialBundles are in (so that the sender soon knows
// whether it needs copies); otherwise its reports ride on its own bundles, or go as its keep-alive
// (mesh.cpp), so a link in play, which carries a sync a second each way, sends none alone.
constexpr uint64_t kLossReportMs = 50;
// On a link that loses nothing, a report rides on the bundles at most this often.
constexpr uint64_t kReportEveryMs = 500;
// Unguaranteed messages that one link may have waiting for guaranteed ones.
constexpr size_t kMaxHeld = 256;

// True when `count` guaranteed messages are yet to come, `in` having come.
bool waits(uint16_t count, uint16_t in) { return uint16_t(count - in - 1) < 0x7FFF; }

}  // namespace

void Session::sendUnguaranteedLocked(ENetPeer* peer, DPID from, DPID to, const uint8_t* data,
                                     size_t size) {
  auto it = links_.find(peer);
  if (it == links_.end()) return;
  Link& l = it->second;
  const uint64_t now = nowMs();
  l.ug.carryOverPause(now);  // before this message joins the ones still to go
  UnguaranteedLink::Outgoing o;
  o.seq = l.ug.nextSeq++;
  o.from = from;
  o.to = to;
  o.firstAt = now;
  o.left = l.ug.estimate.sends();
  o.bytes.assign(data, data + size);
  l.ug.resend.push_back(std::move(o));
  ++unguaranteedSent_[data[0]];
  sendBundleLocked(peer, l, now);
}

// A bundle of the messages that still have sends to go, newest last, and the report when
// one is due. The entries are a run of sequence numbers ending with the newest message
// (UnguaranteedLink::trimForBundle): messages past their window or that do not fit are done.
void Session::sendBundleLocked(ENetPeer* peer, Link& l, uint64_t now) {
  l.ug.carryOverPause(now);
  const bool report = l.ug.reportDue && (l.ug.reportSoon || l.ug.resend.empty() ||
                                      now >= l.ug.reportedAt + kReportEveryMs);
  l.ug.trimForBundle(now, kMaxBundle - 1 - 2 - 4 - 2);
  Bundle::Entry entries[kMaxBundleEntries];
  size_t count = 0;
  for (UnguaranteedLink::Outgoing& o : l.ug.resend) {
    entries[count++] = {o.seq, o.from, o.to, o.bytes.data(), o.bytes.size()};
    if (o.sent++ > 0) ++copiesSent_;
    --o.left;
  }
  if (count == 0 && !report) return;
  Bundle b;
  b.number = uint16_t(l.ug.bundlesSent);
  b.hasReport = report;
  b.received = l.ug.window.received();
  b.newest = l.ug.window.newest();
  // A guaranteed message may still be on its way (ENet holds it until acknowledged): the
  // entries wait for it at the other end, as the game sent them after it.
  b.hasAfter = count > 0 && l.ug.guaranteedSent != 0 &&
               (!enet_list_empty(&peer->sentReliableCommands) ||
                !enet_list_empty(&peer->outgoingCommands));
  b.after = l.ug.guaranteedSent;
  b.count = count;
  std::copy(entries, entries + count, b.entries);
  uint8_t buf[kMaxBundle];
  const size_t n = putBundle(buf, b);
  if (n == 0) return;
  l.ug.nextCopyAt = 0;
  for (const UnguaranteedLink::Outgoing& o : l.ug.resend)
    if (o.left > 0) l.ug.nextCopyAt = now + kCopyGapMs;
  if (!outgoingRoomLocked(peer)) return;
  ENetPacket* packet = enet_packet_create(buf, n, 0);
  if (!packet) return;
  if (enet_peer_send(peer, kChannelUnreliable, packet) != 0) {
    enet_packet_destroy(packet);
    return;
  }
  ++l.ug.bundlesSent;
  if (report) {
    l.ug.reportDue = l.ug.reportSoon = false;
    l.ug.reportedAt = now;
  }
}

void Session::onBundleLocked(ENetPeer*, Link& link, const LinkMessage& m) {
  Bundle b;
  if (!decodeBundle(m.payload, m.payloadSize, &b)) return;
  if (b.hasReport) link.ug.estimate.report(b.received, b.newest, link.ug.bundlesSent);
  if (link.ug.window.bundle(b.number)) link.ug.reportSoon = true;
  // A new link says at once when enough has come to judge it by.
  if (link.ug.window.received() == LossEstimate::kProbationBundles ||
      link.ug.window.received() == LossEstimate::kTrialBundles) {
    link.ug.reportSoon = true;
    link.ug.reportedAt = 0;
  }
  link.ug.reportDue = true;
  for (size_t i = 0; i < b.count; ++i) {
    const Bundle::Entry& e = b.entries[i];
    if (!link.ug.window.accept(e.seq, &unguaranteedMissed_)) continue;
    ++unguaranteedDelivered_[e.payload[0]];
    if (link.ug.held.empty() && !(b.hasAfter && waits(b.after, link.ug.guaranteedIn))) {
      deliverGameLocked(link, e.from, e.to, e.payload, e.size);
      continue;
    }
    if (link.ug.held.size() >= kMaxHeld) link.ug.held.pop_front();
    link.ug.held.push_back({b.hasAfter ? b.after : link.ug.held.back().after, e.from, e.to,
                         std::vector<uint8_t>(e.payload, e.payload + e.size)});
  }
}

// Unguaranteed messages that waited for guaranteed ones, once those are in; in order.
void Session::releaseHeldLocked(Link& link) {
  while (!link.ug.held.empty() && !waits(link.ug.held.front().after, link.ug.guaranteedIn)) {
    const UnguaranteedLink::Held h = std::move(link.ug.held.front());
    link.ug.held.pop_front();
    deliverGameLocked(link, h.from, h.to, h.bytes.data(), h.bytes.size());
  }
}

// Copies that are due, and reports of losses: on every link of a machine known.
void Session::bundleTimersLocked(uint64_t now) {
  for (auto& [peer, l] : links_) {
    if (!l.connected || l.node == 0 || peer->state != ENET_PEER_STATE_CONNECTED) {
      l.ug.nextCopyAt = 0;  // no copies on a link going away
      continue;
    }
    const bool copies = l.ug.nextCopyAt && now >= l.ug.nextCopyAt;
    const bool report = l.ug.reportDue && l.ug.reportSoon && now >= l.ug.reportedAt + kLossReportMs;
    if (copies || report) sendBundleLocked(peer, l, now);
  }
}

// How long the service thread may wait for datagrams before the next copy is due.
int Session::serviceWaitLocked(uint64_t now) const {
  int wait = 5;
  for (const auto& [peer, l] : links_)
    if (l.ug.nextCopyAt) wait = std::min<int>(wait, l.ug.nextCopyAt > now ? int(l.ug.nextCopyAt - now) : 0);
  return wait;
}

}  // namespace dplay

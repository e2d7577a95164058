// Punches: a member that hears of a newcomer sends it a few datagrams while the newcomer
// dials, so that the member's router lets the newcomer's connection in. Bounded: one
// address per newcomer, kPunchCount datagrams, kMaxPunchTargets newcomers at once.
// Runs on the service thread with the object's lock held.
#include <arpa/inet.h>

#include <algorithm>

#include "platform/dplay/session/session.h"

namespace dplay {

void Session::startPunchLocked(DPID node, const Endpoint& to) {
  if (to.port == 0) return;  // memberTarget found nowhere worth sending to
  if (punches_.size() >= kMaxPunchTargets) return;
  for (const Punch& p : punches_)
    if (p.node == node) return;  // under way already
  punches_.push_back({node, to, nowMs(), kPunchCount});
  punchTimersLocked(nowMs());
}

void Session::punchTimersLocked(uint64_t now) {
  for (size_t i = 0; i < punches_.size();) {
    Punch& p = punches_[i];
    // Linked already, or no longer expected: nothing left to open.
    const bool expected = std::any_of(expected_.begin(), expected_.end(),
                                      [&](const Expected& e) { return e.node == p.node; }) ||
                          pairs_.count(p.node) > 0;
    if (phase_ != Phase::Open || nodes_.count(p.node) || !expected || p.left <= 0) {
      punches_.erase(punches_.begin() + long(i));
      continue;
    }
    if (now >= p.next) {
      sendRawLocked(ENetAddress{p.to.host, p.to.port}, encodePunch(selfNode_, p.node));
      --p.left;
      p.next = now + kPunchIntervalMs;
    }
    ++i;
  }
}

Endpoint Session::reportedLocked(DPID node) const {
  auto it = reported_.find(node);
  return it == reported_.end() ? Endpoint{} : it->second;
}

Endpoint Session::mappedLocked(DPID node) const {
  auto it = mapped_.find(node);
  return it == mapped_.end() ? Endpoint{} : it->second;
}

}  // namespace dplay

// How each other machine is reached, told once on standard output when the route is
// chosen or changes, and kept for the test program's dump:
//   Quarbo: machine 3 (name) at 198.51.100.7:47624: punched, round trip 41 ms
//   Quarbo: machine 4 (name): relayed through machine 2, round trip 63 ms
// "direct": linked at the address it has on its own network, or one that no router
// stands in front of; "punched": linked through its router's public address; "relayed":
// through another member, the round trip being the sum of the two legs. A line waits a
// second after the change, so that the round trip it gives is measured, and up to two
// more for the machine's player, whose name it gives.
// Runs on the service thread with the object's lock held.
#include <arpa/inet.h>

#include <cstdio>

#include "platform/dplay/session/session.h"

namespace dplay {
namespace {

constexpr uint64_t kRouteSettleMs = 1000;
constexpr uint64_t kRouteNameWaitMs = 2000;

std::string addressText(uint32_t host, uint16_t port) {
  char b[32];
  const uint32_t a = ntohl(host);
  std::snprintf(b, sizeof b, "%u.%u.%u.%u:%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255,
                port);
  return b;
}

}  // namespace

void Session::routeLinesLocked(uint64_t now) {
  std::set<DPID> members;
  for (const auto& [n, peer] : nodes_) members.insert(n);
  for (const auto& [n, p] : pairs_) members.insert(n);
  for (DPID n : members) {
    std::string kind, where;
    uint32_t rtt = 0;
    auto direct = nodes_.find(n);
    auto pair = pairs_.find(n);
    const bool settling = pair != pairs_.end() && !pair->second.unacked.empty();
    if (direct != nodes_.end() && !settling) {
      const ENetPeer* peer = direct->second;
      const Endpoint lan = reportedLocked(n);
      const bool behindRouter = lan.port && (lan.host != peer->address.host ||
                                             lan.port != peer->address.port);
      kind = behindRouter || pair != pairs_.end() ? "punched" : "direct";
      where = " at " + addressText(peer->address.host, peer->address.port);
      rtt = peer->roundTripTime;
    } else if (pair != pairs_.end() && nodes_.count(pair->second.relay)) {
      const RelayPair& p = pair->second;
      kind = "relayed through machine " + std::to_string(p.relay);
      auto leg = p.legs.find(p.relay);
      const uint32_t mine = nodes_.at(p.relay)->roundTripTime;
      rtt = mine + (leg != p.legs.end() ? leg->second : mine);
    } else {
      continue;
    }
    RouteSaid& r = routes_[n];
    if (kind != r.pending) {
      r.pending = kind;
      r.due = now + kRouteSettleMs;
    }
    if (r.pending == r.kind || now < r.due) continue;
    std::string name;
    for (const auto& [id, pl] : players_)
      if (pl.owner == n && !pl.gone) {
        name = " (" + pl.name + ")";
        break;
      }
    // A newcomer's player comes a moment after its link: the line waits a little for it.
    if (name.empty() && now < r.due + kRouteNameWaitMs) continue;
    r.kind = kind;
    r.line = "Quarbo: machine " + std::to_string(n) + name + where + ": " + kind +
             ", round trip " + std::to_string(rtt) + " ms";
    std::printf("%s\n", r.line.c_str());
    std::fflush(stdout);
  }
}

std::string Session::routes() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  if (phase_ != Phase::Open) return out;
  for (const auto& [n, r] : routes_)
    if (!r.line.empty()) out += r.line + "\n";
  return out;
}

}  // namespace dplay

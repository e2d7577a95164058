// The mapping's life on its own thread: stale mappings of an earlier run removed, the first
// attempt and its second opinion, renewals at half the granted lease, a search for the
// router soon after a renewal fails, and the removal when the session ends.
#include "platform/dplay/nat/portmap.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>

#include "platform/dplay/nat/gateway.h"
#include "platform/dplay/nat/http.h"
#include "platform/dplay/nat/remembered.h"

namespace dplay {

struct PortMapper::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> stopping{false};
  bool done = false;
};

namespace {

constexpr int kStunMs = 1500;

class SteadyClock final : public MapperClock {
 public:
  uint64_t nowMs() override {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
  }
  void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                 uint64_t dueMs) override {
    const uint64_t now = nowMs();
    if (dueMs > now) wake.wait_for(lock, std::chrono::milliseconds(dueMs - now));
  }
};

// One mapping's run; it owns everything it uses, so a stop that cannot wait for it leaves
// nothing behind that it could touch.
class Run {
 public:
  Run(uint16_t port, PortMapper::Protocols protocols,
      std::function<void(const PortMapper::Outcome&)> told, PortMapper::Options options,
      std::shared_ptr<PortMapper::Shared> shared)
      : port_(port),
        protocols_(std::move(protocols)),
        told_(std::move(told)),
        o_(std::move(options)),
        s_(std::move(shared)) {
    if (!o_.clock) o_.clock = SteadyMapperClock();
  }

  void operator()() {
    removeStale();
    const bool mapped = attempt();
    if (told_ && !s_->stopping) told_(outcome_);
    if (mapped) keep();
    if (used_) {
      used_->unmap(port_, Bound::in(PortMapper::kUnmapMs));  // the end is not cancelled
      note(used_->name(), false);
    }
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->done = true;
    s_->wake.notify_all();
  }

 private:
  Bound bound(int ms) const { return Bound::in(ms, &s_->stopping); }

  RouterProtocol* byName(const std::string& name) {
    for (auto& p : protocols_)
      if (name == p->name()) return p.get();
    return nullptr;
  }

  // Adds or drops this port's entry for `protocol` in the file of mappings made.
  void note(const char* protocol, bool add) {
    if (o_.remembered.empty()) return;
    std::vector<RememberedMapping> entries = ReadRememberedMappings(o_.remembered);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const RememberedMapping& m) {
                                   return m.port == port_ && m.protocol == protocol;
                                 }),
                  entries.end());
    if (add) entries.push_back({protocol, port_});
    WriteRememberedMappings(o_.remembered, entries);
  }

  // A mapping an earlier run made is stale when no socket here holds its port any more (or
  // it is this session's port, which only this session holds now). Removing it removes only
  // a forwarding that points at this machine.
  void removeStale() {
    if (o_.remembered.empty()) return;
    const std::vector<RememberedMapping> entries = ReadRememberedMappings(o_.remembered);
    if (entries.empty()) return;
    std::vector<RememberedMapping> kept;
    for (const RememberedMapping& m : entries) {
      RouterProtocol* p = byName(m.protocol);
      if (s_->stopping || !p || (m.port != port_ && !UdpPortUnused(m.port))) {
        kept.push_back(m);
        continue;
      }
      p->unmap(m.port, bound(PortMapper::kUnmapMs * 4));
    }
    WriteRememberedMappings(o_.remembered, kept);
  }

  // Tries each protocol in order; true once one made a mapping that holds up.
  bool attempt() {
    for (auto& p : protocols_) {
      if (s_->stopping) return false;
      note(p->name(), true);  // before asking, so a crash during it leaves a note
      RouterMapping m;
      if (!p->map(port_, o_.leaseSeconds, bound(PortMapper::kExchangeMs), &m)) {
        note(p->name(), false);
        continue;
      }
      if (!RouterAnswerValid(m)) {  // an answer we do not believe: take it back
        p->unmap(port_, bound(PortMapper::kUnmapMs));
        note(p->name(), false);
        continue;
      }
      // A second opinion on the public address, where a STUN server is set.
      if (o_.stun.address && !seen_) seen_ = StunPublicAddress(o_.stun, bound(kStunMs));
      if (seen_ && seen_ != m.publicAddress) {
        outcome_ = {false, p->name(), m, seen_, true};
        p->unmap(port_, bound(PortMapper::kUnmapMs));
        note(p->name(), false);
        continue;
      }
      used_ = p.get();
      outcome_ = {true, p->name(), m, seen_, false};
      return true;
    }
    return false;
  }

  // Renews at half the lease the router granted; after a failed renewal, looks for the
  // router again (UPnP's may have restarted elsewhere, or only NAT-PMP may answer now)
  // after 30 s, then 60 s and so on up to 5 minutes.
  void keep() {
    uint32_t failures = 0;
    for (;;) {
      uint64_t waitSeconds;
      if (failures == 0) {
        // A mapping kept until removal is asked again hourly, in case the router forgot it.
        const uint32_t lease = outcome_.mapping.leaseSeconds ? outcome_.mapping.leaseSeconds
                                                             : PortMapper::kLeaseSeconds;
        waitSeconds = lease / 2;
      } else {
        waitSeconds = std::min<uint64_t>(uint64_t(PortMapper::kRetrySeconds) << (failures - 1),
                                         PortMapper::kMaxRetrySeconds);
      }
      {
        std::unique_lock<std::mutex> lock(s_->mutex);
        const uint64_t due = o_.clock->nowMs() + waitSeconds * 1000;
        while (!s_->stopping && o_.clock->nowMs() < due) o_.clock->waitUntil(lock, s_->wake, due);
        if (s_->stopping) return;
      }
      RouterMapping m;
      if (used_ && used_->map(port_, o_.leaseSeconds, bound(PortMapper::kExchangeMs), &m) &&
          RouterAnswerValid(m)) {
        outcome_.mapping = m;
        failures = 0;
        continue;
      }
      if (s_->stopping) return;
      if (used_) {
        used_->forget();
        note(used_->name(), false);
      }
      used_ = nullptr;
      if (attempt()) {
        failures = 0;
      } else {
        failures = std::min<uint32_t>(failures + 1, 16);
      }
    }
  }

  uint16_t port_;
  PortMapper::Protocols protocols_;
  std::function<void(const PortMapper::Outcome&)> told_;
  PortMapper::Options o_;
  std::shared_ptr<PortMapper::Shared> s_;
  RouterProtocol* used_ = nullptr;
  PortMapper::Outcome outcome_;
  uint32_t seen_ = 0;
};

}  // namespace

bool RoutableUnicast(uint32_t address) {
  const uint32_t a = ntohl(address);
  const uint32_t top = a >> 24;
  if (top == 0 || top == 127 || top >= 224) return false;  // this network, loopback, class D/E
  if ((a >> 16) == 0xA9FE) return false;                   // 169.254.0.0/16, link-local
  return true;
}

bool RouterAnswerValid(const RouterMapping& m) {
  if (!RoutableUnicast(m.publicAddress) || m.publicPort == 0) return false;
  return m.leaseSeconds == 0 || m.leaseSeconds >= 60;
}

std::shared_ptr<MapperClock> SteadyMapperClock() { return std::make_shared<SteadyClock>(); }

PortMapper::PortMapper() = default;

PortMapper::~PortMapper() { stop(); }

void PortMapper::start(uint16_t port, Protocols protocols,
                       std::function<void(const Outcome&)> told, Options options) {
  stop();
  shared_ = std::make_shared<Shared>();
  thread_ = std::thread(Run(port, std::move(protocols), std::move(told), std::move(options),
                            shared_));
}

void PortMapper::cancel() {
  if (!shared_) return;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
}

void PortMapper::stop() {
  if (!shared_) return;
  {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
    shared_->wake.notify_all();
    shared_->wake.wait_for(lock, std::chrono::milliseconds(kStopMs),
                           [this] { return shared_->done; });
  }
  if (shared_->done) {
    thread_.join();
  } else {
    thread_.detach();  // it holds its own state; the process may end without it
  }
  shared_.reset();
}

PortMapper::Protocols DefaultRouterProtocols() {
  const uint32_t gateway = DefaultGateway();
  PortMapper::Protocols protocols;
  protocols.push_back(MakeUpnpProtocol(gateway));
  protocols.push_back(MakeNatPmpProtocol(gateway));
  return protocols;
}

std::string PortMappingNotice(const PortMapper::Outcome& outcome, uint16_t port, uint16_t first,
                              uint16_t count) {
  if (outcome.disputed)
    return "Quarbo: the router (" + std::string(outcome.protocol) + ") says friends reach " +
           DottedQuad(outcome.mapping.publicAddress) + ", but the internet sees this machine at " +
           DottedQuad(outcome.seenAddress) +
           "; to play with friends over the internet, forward UDP port " + std::to_string(port) +
           " to this machine by hand";
  if (!outcome.mapped)
    return "Quarbo: no router forwarded UDP port " + std::to_string(port) +
           " to this machine; to play with friends over the internet, forward that port to "
           "this machine by hand";
  std::string where = DottedQuad(outcome.mapping.publicAddress);
  const uint16_t pub = outcome.mapping.publicPort;
  if (pub < first || uint32_t(pub) >= uint32_t(first) + count) where += ":" + std::to_string(pub);
  return "Quarbo: the router forwards UDP port " + std::to_string(pub) + " (" + outcome.protocol +
         "); friends on the internet join at " + where;
}

}  // namespace dplay

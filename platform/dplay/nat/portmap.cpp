// The mapping's life on its own thread: the first attempt, renewals at half the lease,
// and the removal when the session ends.
#include "platform/dplay/nat/portmap.h"

#include <arpa/inet.h>

#include <chrono>

namespace dplay {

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

PortMapper::PortMapper() = default;

PortMapper::~PortMapper() { stop(); }

void PortMapper::start(uint16_t port, Protocols protocols,
                       std::function<void(const Outcome&)> told) {
  stop();
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = false;
  thread_ = std::thread([this, port, p = std::move(protocols), t = std::move(told)]() mutable {
    run(port, std::move(p), std::move(t));
  });
}

void PortMapper::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PortMapper::run(uint16_t port, Protocols protocols,
                     std::function<void(const Outcome&)> told) {
  RouterProtocol* used = nullptr;
  Outcome outcome;
  for (auto& p : protocols) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    RouterMapping m;
    if (p->map(port, kLeaseSeconds, &m) && RouterAnswerValid(m)) {
      used = p.get();
      outcome = {true, p->name(), m};
      break;
    }
    if (m.publicPort) p->unmap(port);  // an answer we do not believe: take it back
  }
  if (told) told(outcome);
  if (!used) return;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Renew at half the lease; a mapping kept until removal is asked again hourly, in
    // case the router restarted and forgot it.
    const uint32_t lease = outcome.mapping.leaseSeconds ? outcome.mapping.leaseSeconds
                                                        : kLeaseSeconds;
    if (wake_.wait_for(lock, std::chrono::seconds(lease / 2), [this] { return stopping_; }))
      break;
    lock.unlock();
    RouterMapping m;
    if (used->map(port, kLeaseSeconds, &m) && RouterAnswerValid(m)) outcome.mapping = m;
    lock.lock();
  }
  lock.unlock();
  used->unmap(port);
}

std::string PortMappingNotice(const PortMapper::Outcome& outcome, uint16_t port, uint16_t first,
                              uint16_t count) {
  if (!outcome.mapped)
    return "Quarbo: no router forwarded UDP port " + std::to_string(port) +
           " to this machine; to play with friends over the internet, forward that port to "
           "this machine by hand";
  char text[INET_ADDRSTRLEN] = "";
  in_addr a{};
  a.s_addr = outcome.mapping.publicAddress;
  inet_ntop(AF_INET, &a, text, sizeof text);
  std::string where = text;
  const uint16_t pub = outcome.mapping.publicPort;
  if (pub < first || uint32_t(pub) >= uint32_t(first) + count) where += ":" + std::to_string(outcome.mapping.publicPort);
  return "Quarbo: the router forwards UDP port " + std::to_string(outcome.mapping.publicPort) +
         " (" + outcome.protocol + "); friends on the internet join at " + where;
}

}  // namespace dplay

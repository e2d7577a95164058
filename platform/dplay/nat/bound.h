// A time limit for one exchange with a router, a gateway or a STUN server, in all: every
// wait of the exchange is cut to what is left of it, and a cancel flag (the session ending)
// ends it at once. Routers and other LAN devices are outside input; none can make the
// program wait longer than this.
#pragma once

#include <atomic>
#include <chrono>

namespace dplay {

struct Bound {
  std::chrono::steady_clock::time_point until;
  const std::atomic<bool>* cancel = nullptr;

  static Bound in(int ms, const std::atomic<bool>* cancel = nullptr) {
    return {std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), cancel};
  }
  bool over() const {
    return (cancel && cancel->load()) || std::chrono::steady_clock::now() >= until;
  }
  // How long one wait may block now: what is left, at most a slice, so a cancel is seen.
  int sliceMs() const;
};

// Waits until `fd` has one of `events` (poll's), or the bound is over: false then.
bool WaitFor(int fd, short events, const Bound& bound);

}  // namespace dplay

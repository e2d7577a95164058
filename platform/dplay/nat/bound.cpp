/*
 * Waits on a descriptor in polls of at most 50 ms and checks the bound before each, so a cancel is
 * noticed within about one slice.
 */
#include "platform/dplay/nat/bound.h"

#include <errno.h>
#include <poll.h>

namespace dplay {

int Bound::sliceMs() const {
  constexpr long long kSliceMs = 50;
  const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                             until - std::chrono::steady_clock::now())
                             .count();
  if (left <= 0) return 0;
  return int(left < kSliceMs ? left : kSliceMs);
}

bool WaitFor(int fd, short events, const Bound& bound) {
  for (;;) {
    if (bound.over()) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, bound.sliceMs());
    if (n > 0) return true;
    // An interrupted poll goes round again with the time left.
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace dplay

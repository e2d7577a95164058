/*
 * One pass keeps the smallest pair of lowest player id and node id, so list order cannot change
 * the result.
 */
#include "platform/dplay/session/host_rule.h"

#include <utility>

namespace dplay {

uint32_t pickHost(const std::vector<MachineRank>& machines) {
  uint32_t best = 0;
  std::pair<uint64_t, uint32_t> bestKey{~uint64_t(0), ~uint32_t(0)};
  for (const MachineRank& m : machines) {
    // Node 0 is the answer for no host, so it never competes.
    if (m.node == 0) continue;
    // No player ranks after every player id.
    const std::pair<uint64_t, uint32_t> key{m.lowestPlayer ? m.lowestPlayer : 0x100000000ull,
                                            m.node};
    // Players 0, 4, 4 on nodes 2, 9, 8 give 8.
    if (key < bestKey) {
      bestKey = key;
      best = m.node;
    }
  }
  return best;
}

}  // namespace dplay

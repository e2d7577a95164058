/*
 * Folds each machine's rank into one 64-bit key and returns the node with the smallest, or 0 when
 * no machine has a nonzero node.
 */
#include "platform/dplay/host_rule.h"

namespace dplay {

uint32_t pickHost(const std::vector<MachineRank>& machines) {
  uint32_t best = 0;
  uint64_t bestKey = ~uint64_t(0);
  for (const MachineRank& m : machines) {
    if (m.node == 0) continue;
    const uint64_t player = m.lowestPlayer ? m.lowestPlayer : 0xFFFFFFFFull + 1;
    const uint64_t key = (player << 32) | m.node;
    if (key < bestKey) {
      bestKey = key;
      best = m.node;
    }
  }
  return best;
}

}  // namespace dplay

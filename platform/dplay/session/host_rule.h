// Who hosts after the host is gone: every survivor applies the same rule to the same
// table, so all of them agree without a vote.
#pragma once

#include <cstdint>
#include <vector>

namespace dplay {

struct MachineRank {
  uint32_t node;          // node id of the machine
  uint32_t lowestPlayer;  // its lowest player id, 0 when it has no player
};

// The machine owning the lowest player id; machines without players come after all
// others, by lowest node id. 0 for an empty list.
uint32_t pickHost(const std::vector<MachineRank>& machines);

}  // namespace dplay

// Whether carrying completion upward from a node would change anything.
//
// The propagation from a node judges every node above the leaves below it,
// against its children. When each of those already agrees with its
// children (completed exactly when all of them are), no judgement changes
// anything, whatever the order in which the propagation makes them; only
// then may a caller skip it, or make it on a graph whose lists stand in
// another order than the one the propagation would be made on.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "multitree/node.h"

namespace multitree {

// Whether some node that a propagation from the node would judge disagrees
// with its children. Nodes whose identifiers are in `gone` count as removed
// from the graph: they are neither children nor parents of anything.
[[nodiscard]] bool PropagationWouldChange(const Node& node,
                                          const std::unordered_set<int64_t>& gone = {});

}  // namespace multitree

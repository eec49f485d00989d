// Reading indented outlines into trees in memory.
//
// One node per line; indentation (tabs and spaces, each counting one) gives
// the nesting: a line becomes a child of the nearest line above it that is
// less indented. Blank lines are skipped but counted. Identifiers number the
// nodes of each tree from 1 in line order.
#pragma once

#include <istream>
#include <vector>

#include "multitree/error.h"
#include "multitree/node.h"

namespace multitree {

// The roots of the trees read, in line order. On failure ("line %d: %v") no
// tree is returned.
[[nodiscard]] Result<std::vector<NodeRef>> ImportTrees(std::istream& in);

}  // namespace multitree

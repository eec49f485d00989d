// Stable sorts of node lists. Both are memory-safe whatever the comparison
// answers (the name comparison is not a strict weak order for some
// mixed-script digits).
#pragma once

#include <vector>

#include "multitree/node.h"

namespace multitree {

// Ascending ID; equal IDs keep their order.
void SortNodesByID(std::vector<Node*>& nodes);

// By Name with alnumcmp::Compare as the less-than test; names that compare
// equal keep their order.
void SortNodesByName(std::vector<Node*>& nodes);

// Sorts the node's own child list by name, in place.
void SortChildrenByName(Node& node);

// The node's parents in the order they are shown beside it: the tasks by
// name, then the days by date, equal names by ID. The same whatever order
// the graph was loaded in.
[[nodiscard]] std::vector<Node*> SortedParents(const Node& node);

}  // namespace multitree

// The name sort as first written: the merge sort of merge_sort.h comparing
// views of the nodes' own names.
//
// SortNodesByName (sort.h) gives the same order for any names, the
// comparison being a strict weak order or not; the tests compare the two.
#pragma once

#include <vector>

#include "multitree/node.h"

namespace multitree::reference {

void SortNodesByName(std::vector<Node*>& nodes);

}  // namespace multitree::reference

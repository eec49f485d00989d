/*
 * Merge sorts the node pointers in place, reading both names through the pointers at every
 * comparison.
 */
#include "multitree/sort_reference.h"

#include <vector>

#include "alnumcmp/alnumcmp.h"
#include "multitree/merge_sort.h"

namespace multitree::reference {

void SortNodesByName(std::vector<Node*>& nodes) {
  mergeSort(nodes,
            [](const Node* a, const Node* b) { return alnumcmp::Compare(a->Name, b->Name); });
}

}  // namespace multitree::reference

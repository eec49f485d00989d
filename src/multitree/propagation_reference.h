// Carrying completion upward as first written: the literal visit of
// propagation.h, every judgement reading all of the node's children.
//
// PropagateCompletion (propagation.h) gives the same changes in the same
// order with less work; the tests compare the two, and the routed build of
// the storage (ARBO_REFERENCE_PATHS) carries completion with this one.
#pragma once

#include <vector>

#include "multitree/node.h"
#include "multitree/propagation.h"

namespace multitree::reference {

[[nodiscard]] std::vector<Node*> PropagateCompletion(Node* node, PropagationWork* work = nullptr);

}  // namespace multitree::reference

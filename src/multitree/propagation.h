// Carrying completion upward in a graph in memory.
//
// The propagation from a node visits, for each leaf below it (by ascending
// ID) and each of that leaf's parents (in list order), that parent: it
// judges the parent against its children (completed exactly when all of
// them are, with the completion time of its first child) and then visits
// each of the parent's parents in list order, whether or not the judgement
// changed anything. Every ancestor of every leaf is judged once per path
// that leads up to it; each judgement sees the changes of those before it.
//
// PropagateCompletion gives the same changes in the same order with less
// work: each judged node keeps the number of its children that are not
// completed, brought up to date as they change, instead of reading all its
// children at every judgement; and a visit whose judgement changes nothing
// goes no higher when the node's ancestors have all been visited since it
// was last judged, for in a multitree they then agree with their children
// already. reference::PropagateCompletion (propagation_reference.h) is the literal visit.
#pragma once

#include <cstdint>
#include <vector>

#include "multitree/node.h"

namespace multitree {

// What a propagation did, for the tests that count work.
struct PropagationWork {
  int64_t judgements = 0;    // nodes judged
  int64_t childrenRead = 0;  // children whose completion was read
};

// Propagates from the node, changing the graph in memory; the nodes whose
// completion changed, each once, in the order of their first change.
[[nodiscard]] std::vector<Node*> PropagateCompletion(Node* node, PropagationWork* work = nullptr);

}  // namespace multitree

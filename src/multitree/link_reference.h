// The link rules as first written: a new link is tried on deep copies of both
// endpoints' graphs, and directed searches from every root of the trial graph
// look for a cycle and then for a node reached along two paths from one root.
//
// This costs two copies of the graphs and a search per root, so the program
// uses the walks of validateNewLink (link.h) instead. This form stays as the
// reference that the property tests compare validateNewLink against: for
// every pair of endpoints of graphs that obey the rules, both give the same
// verdict and the same message.
#pragma once

#include "multitree/error.h"
#include "multitree/node.h"

namespace multitree::reference {

// The checks of validateNewLink in the same order, the last two made on a
// trial graph.
[[nodiscard]] Status validateNewLink(const Node* origin, const Node* dest);

// The searches of those two checks, on the node's graph. Whether a directed
// search from the graph's roots (from the node, when there are none) meets
// a cycle; whether a directed search from one root reaches a node along two
// paths (a graph without roots is a fatal error).
bool hasBackEdge(const Node& node);
bool hasDiamond(const Node& node);

}  // namespace multitree::reference

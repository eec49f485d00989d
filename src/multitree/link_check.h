// Checking links that were added without the link rules.
//
// A builder that knows its links will almost always be accepted (the storage
// layer assembling a stored graph) can add them all at once and check the
// result once, instead of running the link rules link by link. When the check
// finds a fault, FirstRefusedLink tells which link the rules would have
// refused first, and with which message, had the links been added one by one
// in order with LinkNodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "multitree/error.h"
#include "multitree/node.h"

namespace multitree {

struct Refusal {
  size_t link;  // position of the refused link in the sequence
  Error error;  // what LinkNodes would have answered
};

// Adds links[0], links[1], ... in turn, as LinkNodes would on a graph of the
// given nodes that starts without links, and returns the first link it would
// refuse: "link already exists", "cannot unroot date node", "cycles are not
// allowed" or "diamonds are not allowed". Nothing when every link would be
// accepted. Only the nodes' IDs and names are read; their own lists are not.
//
// Costs time in proportion to the nodes and links plus, for each root, the
// nodes below it; a sequence with a fault costs a logarithmic number of such
// checks more.
[[nodiscard]] std::optional<Refusal> FirstRefusedLink(std::span<const Node* const> nodes,
                                                      std::span<const IndexLink> links);

}  // namespace multitree

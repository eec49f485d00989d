// The link rules that keep a graph a multitree: no repeated link, no parent
// for a date node, no cycle, and at most one directed path between any two
// nodes (no diamond).
//
// Callers pass nodes with IDs other than 0, each inside its complete connected
// graph. The endpoints may be one node, lie in one graph, or lie in two
// separately loaded graphs holding copies of the same stored nodes: nodes are
// compared by ID, so all three give the same results.
#pragma once

#include <cstdint>

#include "multitree/error.h"
#include "multitree/node.h"

namespace multitree {

// The link rules' refusals, in the order validateNewLink checks them.
inline constexpr const char* kLinkExists = "link already exists";
inline constexpr const char* kDateNodeParent = "cannot unroot date node";
inline constexpr const char* kCycle = "cycles are not allowed";
inline constexpr const char* kDiamond = "diamonds are not allowed";

// Adds the link origin -> dest when validateNewLink accepts it; the refusal
// otherwise, with nothing changed. Joins the two graphs when they differ.
[[nodiscard]] Status LinkNodes(Node* origin, Node* dest);

// Removes the link origin -> dest; "link does not exist" when there is none.
[[nodiscard]] Status UnlinkNodes(Node* origin, Node* dest);

// Checks a new link without changing anything: "link already exists",
// "cannot unroot date node", "cycles are not allowed", "diamonds are not
// allowed". Endpoints without ID or with lists out of step are fatal.
[[nodiscard]] Status validateNewLink(const Node* origin, const Node* dest);

// The list entries that the link rules have read on this thread so far:
// tests count the work of a link with it.
int64_t LinkRuleReads();

}  // namespace multitree

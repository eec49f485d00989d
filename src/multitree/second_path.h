// Why a link would give some node a second path: the link rules refuse a
// link origin -> dest as a diamond when a node from which origin is reached
// (origin itself or one of its ancestors) already reaches dest or a node
// below it. SecondPath names that: which node already reaches it, from
// where, and what it reaches.
//
// The answer is the same for every load of the same stored graph, whatever
// the order of the lists: among the nodes of dest's tree (dest and its
// descendants) that are reached from outside that tree by a node reached
// from origin's side, the one with the smallest identifier is `below`;
// among its parents outside dest's tree and reached from origin's side,
// the one with the smallest identifier is `reacher`; `from` is origin when
// origin reaches `reacher` (or is it), otherwise the ancestor of origin
// with the smallest identifier that does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "multitree/node.h"

namespace multitree {

struct SecondPath {
  const Node* reacher = nullptr;  // already reaches `below`
  const Node* from = nullptr;     // origin or one of its ancestors; reaches `reacher`
  const Node* below = nullptr;    // dest or a node below it
};

// The second path that the link origin -> dest would make, as described
// above; none when it would make none. A link that already exists is no
// second path. Costs a walk of the graph.
[[nodiscard]] std::optional<SecondPath> FindSecondPath(const Node& origin, const Node& dest);

// The same rule for a caller that keeps the identifiers of every node
// reached from origin's side (origin and its ancestors included), here for
// a root origin: `reached` holds origin and its descendants. Costs a walk
// of dest's tree. `from` is origin.
[[nodiscard]] std::optional<SecondPath> FindSecondPathFrom(
    const Node& origin, const Node& dest, const std::unordered_set<int64_t>& reached);

// "Groceries (25) already reaches it from 2027-01-04 (6)", with
// "Milk (30) below it" in place of "it" when `below` is not dest, and
// without " from ..." when `from` is `reacher`. Names are escaped
// (EscapeControls).
[[nodiscard]] std::string Describe(const SecondPath& path, const Node& dest);

}  // namespace multitree

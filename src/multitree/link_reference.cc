#include "multitree/link_reference.h"

#include <vector>

#include "multitree/link.h"
#include "multitree/validate.h"

namespace multitree {
namespace {

// Runs a directed search from each start in turn and returns true at the
// first search that reports the given state.
bool anySearchReports(const std::vector<const Node*>& starts, SearchState wanted) {
  for (const Node* start : starts) {
    bool found = false;
    start->DepthFirstSearch([&](Node*, SearchState state, const StopFunc& stop) {
      if (state == wanted) {
        found = true;
        stop();
      }
    });
    if (found) return true;
  }
  return false;
}

}  // namespace

namespace reference {

bool hasBackEdge(const Node& node) {
  std::vector<Node*> roots = node.RootsAll();
  std::vector<const Node*> starts(roots.begin(), roots.end());
  // Without roots every node lies on a cycle: a search from this node meets
  // one.
  if (starts.empty()) starts.push_back(&node);
  return anySearchReports(starts, SearchStateGray);
}

bool hasDiamond(const Node& node) {
  std::vector<Node*> roots = node.RootsAll();
  if (roots.empty()) Fatal("cyclic graph passed to Node.hasDiamond");
  // Each search has its own state table: a node reached once from each of
  // two roots is no diamond.
  return anySearchReports({roots.begin(), roots.end()}, SearchStateBlack);
}

Status validateNewLink(const Node* origin, const Node* dest) {
  if (origin->ID == 0 || dest->ID == 0) Fatal("link endpoints must have IDs");
  bool child = nodesInclude(origin->Children(), *dest);
  if (child != nodesInclude(dest->Parents(), *origin)) Fatal("parent/child out of sync");
  if (child) return Fail(kLinkExists);
  if (ValidateDateNodeName(dest->Name)) return Fail(kDateNodeParent);

  // Two independent copies, even when the endpoints share a graph or are one
  // node: a search from the origin's copy reaches the destination's copy only
  // through the trial link, and explores every ID once.
  NodeRef originCopy = origin->DeepCopy();
  NodeRef destCopy = dest->DeepCopy();
  appendLink(originCopy.get(), destCopy.get());
  if (hasBackEdge(*originCopy)) return Fail(kCycle);
  if (hasDiamond(*originCopy)) return Fail(kDiamond);
  return {};
}

}  // namespace reference
}  // namespace multitree

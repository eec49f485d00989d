// The link rules. A new link is checked on trial copies of both endpoints'
// graphs, joined by the new link: a directed search from the trial graph's
// roots must meet no cycle and reach no node along two paths from one root.
// Nodes are compared by ID throughout, so the checks give the same answer
// whether the endpoints are one node, lie in one graph, or lie in two
// separately loaded copies of the same stored nodes.

#include "multitree/link.h"

#include "multitree/validate.h"

namespace multitree {
namespace {

// Whether dest is among origin's children; fatal when the mirror entry in
// dest's parents disagrees.
bool isLinked(const Node& origin, const Node& dest) {
  bool child = nodesInclude(origin.Children(), dest);
  bool parent = nodesInclude(dest.Parents(), origin);
  if (child != parent) Fatal("parent/child out of sync");
  return child;
}

// Runs a directed search from each start in turn and returns true at the
// first search that reports the given state.
bool anySearchReports(const std::vector<Node*>& starts, SearchState wanted) {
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

bool Node::hasBackEdge() const {
  std::vector<Node*> starts = RootsAll();
  // Without roots every node lies on a cycle: any start meets one.
  if (starts.empty()) starts.push_back(const_cast<Node*>(this));
  return anySearchReports(starts, SearchStateGray);
}

bool Node::hasDiamond() const {
  std::vector<Node*> roots = RootsAll();
  if (roots.empty()) Fatal("cyclic graph passed to Node.hasDiamond");
  // Each search has its own state table: a node reached once from each of
  // two roots is no diamond.
  return anySearchReports(roots, SearchStateBlack);
}

Status validateNewLink(const Node* origin, const Node* dest) {
  if (origin->ID == 0 || dest->ID == 0) Fatal("link endpoints must have IDs");
  if (isLinked(*origin, *dest)) return Fail("link already exists");
  if (ValidateDateNodeName(dest->Name)) return Fail("cannot unroot date node");

  // Two independent copies, even when the endpoints share a graph or are one
  // node: a search from the origin's copy reaches the destination's copy only
  // through the trial link, and explores every ID once.
  NodeRef originCopy = origin->DeepCopy();
  NodeRef destCopy = dest->DeepCopy();
  appendLink(originCopy.get(), destCopy.get());
  if (originCopy->hasBackEdge()) return Fail("cycles are not allowed");
  if (originCopy->hasDiamond()) return Fail("diamonds are not allowed");
  return {};
}

Status LinkNodes(Node* origin, Node* dest) {
  if (Status s = validateNewLink(origin, dest); !s) return s;
  appendLink(origin, dest);
  return {};
}

Status UnlinkNodes(Node* origin, Node* dest) {
  if (!isLinked(*origin, *dest)) return Fail("link does not exist");
  // Both lists hold their entry: isLinked checked that they agree.
  origin->children_ = *removeNode(origin->children_, *dest);
  dest->parents_ = *removeNode(dest->parents_, *origin);
  return {};
}

}  // namespace multitree

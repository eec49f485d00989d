// The link rules. A new link origin -> dest is refused when it repeats a
// link, gives a date node a parent, closes a cycle (dest is origin or reaches
// it) or makes a diamond (origin, or a node above it, already reaches dest or
// a node below dest). Each check walks only the neighbourhood of the two
// endpoints, by ID, so it gives the same answer whether the endpoints are one
// node, lie in one graph, or lie in two separately loaded copies of the same
// stored nodes; and it costs time in proportion to the nodes above the origin
// and around the destination, not to the whole graph.

#include "multitree/link.h"

#include <algorithm>

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "base/try.h"
#include "multitree/validate.h"

namespace multitree {
namespace {

using IDSet = std::unordered_set<int64_t>;

thread_local int64_t reads = 0;

// Whether some entry of the list has n's ID, scanning from the front.
bool scan(const NodeList& list, const Node& n) {
  for (const Node* e : list) {
    ++reads;
    if (e->ID == n.ID) return true;
  }
  return false;
}

// Whether dest is among origin's children; fatal when the mirror entry in
// dest's parents disagrees. Within one graph the model's own steps keep the
// two lists mirrored, so there the shorter one tells (a new node's parents,
// not a wide parent's children) and the other is read only to confirm a link
// found; nodes of two graphs are checked in both lists.
bool isLinked(const Node& origin, const Node& dest) {
  const bool byParents = dest.Parents().size() <= origin.Children().size();
  const bool found = byParents ? scan(dest.Parents(), origin) : scan(origin.Children(), dest);
  if (!found && sameGraph(origin, dest)) return false;
  const bool other = byParents ? scan(origin.Children(), dest) : scan(dest.Parents(), origin);
  if (found != other) Fatal("parent/child out of sync");
  return found;
}

// Every node reached from the starts along child links (downward) or parent
// links (upward), the starts included, each ID once. Visited IDs are kept, so
// the walk ends even on a graph that breaks the rules.
std::vector<const Node*> closure(std::vector<const Node*> starts, bool upward, IDSet& seen) {
  std::vector<const Node*> reached;
  std::vector<const Node*> stack;
  for (const Node* s : starts) {
    if (seen.insert(s->ID).second) stack.push_back(s);
  }
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    reached.push_back(n);
    for (const Node* next : upward ? n->Parents() : n->Children()) {
      ++reads;
      if (seen.insert(next->ID).second) stack.push_back(next);
    }
  }
  return reached;
}

}  // namespace

int64_t LinkRuleReads() { return reads; }

Status validateNewLink(const Node* origin, const Node* dest) {
  if (origin->ID == 0 || dest->ID == 0) Fatal("link endpoints must have IDs");
  if (isLinked(*origin, *dest)) return Fail(kLinkExists);
  if (IsDateName(dest->Name)) return Fail(kDateNodeParent);

  // The destination and everything below it; a cycle when the origin is
  // among them.
  IDSet below;
  std::vector<const Node*> under = closure({dest}, false, below);
  if (below.contains(origin->ID)) return Fail(kCycle);

  // Every node that already reaches the destination or a node below it. A
  // diamond when the origin or a node above it is among them: it would
  // reach that node once more through the new link.
  IDSet reaching;
  closure(std::move(under), true, reaching);
  // Within one graph, when nothing outside the destination's part reaches
  // into it (a new node, a tree of its own), a node above the origin could
  // be among them only below the destination, and the origin with it: the
  // cycle refused above. The walk up from the origin, as long as the graph
  // is deep, is then not needed.
  if (reaching.size() == below.size() && sameGraph(*origin, *dest)) return {};
  IDSet above;
  for (const Node* n : closure({origin}, true, above)) {
    if (reaching.contains(n->ID)) return Fail(kDiamond);
  }
  return {};
}

Status LinkNodes(Node* origin, Node* dest) {
  ARBO_TRY(validateNewLink(origin, dest));
  appendLink(origin, dest);
  return {};
}

Status UnlinkNodes(Node* origin, Node* dest) {
  if (!isLinked(*origin, *dest)) return Fail("link does not exist");
  // Both lists hold their entry: isLinked checked that they agree.
  auto firstWith = [](const NodeList& list, const Node& n) {
    return static_cast<size_t>(
        std::find_if(list.begin(), list.end(), [&](const Node* e) { return e->ID == n.ID; }) -
        list.begin());
  };
  origin->children_.erase(firstWith(origin->children_, *dest));
  dest->parents_.erase(firstWith(dest->parents_, *origin));
  return {};
}

}  // namespace multitree

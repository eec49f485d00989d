/*
 * Walks down from a node to the leaves below it, then climbs from their parents through the
 * ancestors, stopping at the first stored completion that contradicts the children's.
 */
#include "multitree/agreement.h"

#include <vector>

namespace multitree {

bool PropagationWouldChange(const Node& node, const std::unordered_set<int64_t>& gone) {
  auto present = [&](const Node* n) { return !gone.contains(n->ID); };
  auto hasChildren = [&](const Node* n) {
    for (const Node* c : n->Children()) {
      if (present(c)) return true;
    }
    return false;
  };

  // The leaves below the node (the node itself when it has no children),
  // then everything above them.
  std::unordered_set<int64_t> seen{node.ID};
  std::vector<const Node*> below{&node};
  std::vector<const Node*> judged;
  std::unordered_set<int64_t> queued;
  // Indexed, since the body appends to the vector and a reallocation would invalidate iterators.
  for (size_t i = 0; i < below.size(); ++i) {
    const Node* n = below[i];
    // A node whose children are all in gone counts as a leaf here.
    if (!hasChildren(n)) {
      for (const Node* p : n->Parents()) {
        if (present(p) && queued.insert(p->ID).second) judged.push_back(p);
      }
      continue;
    }
    for (const Node* c : n->Children()) {
      if (present(c) && seen.insert(c->ID).second) below.push_back(c);
    }
  }
  for (size_t i = 0; i < judged.size(); ++i) {
    const Node* n = judged[i];
    bool allCompleted = true;
    for (const Node* c : n->Children()) {
      if (present(c)) allCompleted = allCompleted && c->IsCompleted();
    }
    // Stored states suffice: the first change must occur where they already disagree, such as a
    // completed node with one open child.
    if (allCompleted != n->IsCompleted()) return true;
    for (const Node* p : n->Parents()) {
      if (present(p) && queued.insert(p->ID).second) judged.push_back(p);
    }
  }
  return false;
}

}  // namespace multitree

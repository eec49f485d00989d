// The propagation as first written: every judgement reads all children.
#include <cstddef>
#include <unordered_set>

#include "multitree/propagation_reference.h"

namespace multitree::reference {

namespace {

// Judges node against its children in memory. A changed node is appended
// to `changed` once, in the order of its first change.
void judge(Node* node, std::vector<Node*>& changed, std::unordered_set<int64_t>& recorded,
           PropagationWork& work) {
  const auto& children = node->Children();
  if (children.empty()) return;
  ++work.judgements;
  bool all_completed = true;
  for (const Node* c : children) {
    ++work.childrenRead;
    all_completed = all_completed && c->IsCompleted();
  }
  bool change = false;
  if (all_completed && !node->IsCompleted()) {
    node->Completed = children.front()->Completed;
    change = true;
  } else if (!all_completed && node->IsCompleted()) {
    node->Completed.reset();
    change = true;
  }
  if (change && recorded.insert(node->ID).second) changed.push_back(node);
}

// Visits node: judges it and then, whatever the outcome, visits each of its
// parents in list order. Keeps its own stack instead of recursing; the order
// of the judgements is that of the recursive formulation.
void visit(Node* node, std::vector<Node*>& changed, std::unordered_set<int64_t>& recorded,
           PropagationWork& work) {
  struct Frame {
    Node* node;
    size_t next;  // index of the next parent to visit
  };
  judge(node, changed, recorded, work);
  std::vector<Frame> stack{{node, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    const NodeList& parents = f.node->Parents();
    if (f.next == parents.size()) {
      stack.pop_back();
      continue;
    }
    Node* parent = parents[f.next++];
    judge(parent, changed, recorded, work);
    stack.push_back({parent, 0});  // f is not used past this point
  }
}

}  // namespace

std::vector<Node*> PropagateCompletion(Node* node, PropagationWork* work) {
  PropagationWork ignored;
  std::vector<Node*> changed;
  std::unordered_set<int64_t> recorded;
  for (Node* leaf : node->Leaves()) {
    for (Node* parent : leaf->Parents()) {
      visit(parent, changed, recorded, work != nullptr ? *work : ignored);
    }
  }
  return changed;
}

}  // namespace multitree::reference

// The propagation with a count of open children per judged node.
//
// Why a visit may stop early: in a multitree the ancestors of a node form a
// tree upward, so a visit judges each of them once, after every node on the
// path to it. When a visit of a node ends, the node's ancestors therefore
// agree with their children. Such an ancestor A can later disagree only
// once one of its children C changes; the visit that changed C goes on to
// A's ancestors through C's parents before it leaves C, and on its way
// meets no other node below A (that node would reach C along a second
// path). So a later visit that finds the node unchanged, with its parents
// all visited since it was last judged, would change nothing above it.
#include <cstddef>
#include <unordered_map>
#include <unordered_set>

#include "multitree/propagation.h"

namespace multitree {

namespace {

class Propagation {
 public:
  explicit Propagation(PropagationWork& work) : work_(work) {}

  // Visits node: judges it and then each of its parents in list order,
  // leaving out what cannot change.
  void Visit(Node* node) {
    struct Frame {
      Node* node;
      size_t next;  // index of the next parent to visit
    };
    if (!enter(node)) return;
    std::vector<Frame> stack{{node, 0}};
    while (!stack.empty()) {
      Frame& f = stack.back();
      const NodeList& parents = f.node->Parents();
      if (f.next == parents.size()) {
        states_[f.node].settled = true;
        stack.pop_back();
        continue;
      }
      Node* parent = parents[f.next++];
      if (enter(parent)) stack.push_back({parent, 0});  // f is not used past this point
    }
  }

  std::vector<Node*> TakeChanged() { return std::move(changed_); }

 private:
  struct State {
    size_t open = 0;       // children not completed; a lower bound until counted
    bool counted = false;  // open is exact
    bool settled = false;  // every parent visited since the last judgement
  };

  // The node's children not completed, all counted.
  size_t countOpen(const Node* node) {
    size_t open = 0;
    for (const Node* c : node->Children()) {
      ++work_.childrenRead;
      if (!c->IsCompleted()) ++open;
    }
    return open;
  }

  // Judges the node; whether its parents still need a visit.
  bool enter(Node* node) {
    const auto& children = node->Children();
    if (children.empty()) return true;  // nothing to judge; parents as usual
    ++work_.judgements;
    auto [it, added] = states_.try_emplace(node);
    State& s = it->second;
    if (added) {
      // One child not completed is enough to judge: it is looked for from
      // the last child, where a child just linked stands, so that a wide
      // node with a new unfinished child is judged without reading the
      // others. They are counted only when a child's completion makes the
      // number matter.
      s.counted = true;
      for (auto c = children.rbegin(); c != children.rend(); ++c) {
        ++work_.childrenRead;
        if (!(*c)->IsCompleted()) {
          s.open = 1;
          s.counted = false;
          break;
        }
      }
    }
    const bool all_completed = s.open == 0;
    bool change = false;
    if (all_completed && !node->IsCompleted()) {
      ++work_.childrenRead;
      node->Completed = children.front()->Completed;
      change = true;
    } else if (!all_completed && node->IsCompleted()) {
      node->Completed.reset();
      change = true;
    }
    if (!change) return !s.settled;
    s.settled = false;
    // The parents judged before count the node's new state.
    for (Node* p : node->Parents()) {
      auto parent = states_.find(p);
      if (parent == states_.end()) continue;
      State& ps = parent->second;
      if (!node->IsCompleted()) {
        ++ps.open;
      } else if (ps.counted) {
        --ps.open;
      } else {
        // The node is counted as it stands now.
        ps.open = countOpen(p);
        ps.counted = true;
      }
    }
    if (recorded_.insert(node->ID).second) changed_.push_back(node);
    return true;
  }

  PropagationWork& work_;
  std::unordered_map<const Node*, State> states_;
  std::unordered_set<int64_t> recorded_;
  std::vector<Node*> changed_;
};

}  // namespace

std::vector<Node*> PropagateCompletion(Node* node, PropagationWork* work) {
  PropagationWork ignored;
  Propagation p(work != nullptr ? *work : ignored);
  for (Node* leaf : node->Leaves()) {
    for (Node* parent : leaf->Parents()) p.Visit(parent);
  }
  return p.TakeChanged();
}

}  // namespace multitree

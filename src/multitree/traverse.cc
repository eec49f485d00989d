// Walks, searches, collections, lookups and copies of graphs in memory.
//
// The searches and walks keep an explicit stack instead of recursing, so a
// long chain of nodes cannot overflow the call stack. Each keeps the visitor
// order of the recursive formulation exactly: a node's neighbour list is read
// when the node is entered (for walks: after the visitor returned for it),
// and the stop flag is tested before each neighbour.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "multitree/arena.h"
#include "multitree/node.h"
#include "multitree/sort.h"

namespace multitree {
namespace {

// One node being explored: its neighbours are neighbours[begin, end) of the
// shared neighbour list, and next is the first one not yet examined.
struct Frame {
  Node* node;
  size_t begin;
  size_t next;
  size_t end;
};

// Depth-first search from start, along child links only when directed, along
// parent links followed by child links otherwise. See SearchState for the
// states reported.
void dfs(Node* start, const SearchVisitor& visitor, bool directed) {
  std::unordered_map<int64_t, SearchState> state;
  bool stopped = false;
  const StopFunc stop = [&stopped] { stopped = true; };

  std::vector<Node*> neighbours;
  std::vector<Frame> path;
  auto enter = [&](Node* n) {
    state[n->ID] = SearchStateGray;
    size_t begin = neighbours.size();
    if (!directed) {
      neighbours.insert(neighbours.end(), n->Parents().begin(), n->Parents().end());
    }
    neighbours.insert(neighbours.end(), n->Children().begin(), n->Children().end());
    path.push_back(Frame{n, begin, begin, neighbours.size()});
  };

  visitor(start, SearchStateWhite, stop);
  enter(start);  // explored whatever the visitor did
  while (!path.empty()) {
    Frame& f = path.back();
    if (stopped || f.next == f.end) {
      state[f.node->ID] = SearchStateBlack;
      neighbours.resize(f.begin);
      path.pop_back();
      continue;
    }
    Node* nb = neighbours[f.next++];
    auto it = state.find(nb->ID);
    if (it != state.end()) {
      visitor(nb, it->second, stop);
      continue;
    }
    visitor(nb, SearchStateWhite, stop);
    enter(nb);  // explored even if that very call stopped the search
  }
}

thread_local int64_t walkSteps = 0;

// Pre-order walk from start over child links, or over parent links when
// upward. No record of visited nodes is kept.
void walk(Node* start, const WalkVisitor& visitor, bool upward) {
  ++walkSteps;
  bool stopped = false;
  const StopFunc stop = [&stopped] { stopped = true; };

  std::vector<Node*> next;
  std::vector<Frame> path;
  // Called only after the visitor returned for n: it may change n's lists.
  auto enter = [&](Node* n) {
    const NodeList& list = upward ? n->Parents() : n->Children();
    size_t begin = next.size();
    next.insert(next.end(), list.begin(), list.end());
    path.push_back(Frame{n, begin, begin, next.size()});
  };

  visitor(start, stop);
  enter(start);
  while (!path.empty()) {
    Frame& f = path.back();
    if (stopped || f.next == f.end) {
      next.resize(f.begin);
      path.pop_back();
      continue;
    }
    Node* n = next[f.next++];
    ++walkSteps;
    visitor(n, stop);
    enter(n);
  }
}

// Stable sort by ascending ID: nodes with equal IDs keep their order.
std::vector<Node*> byID(std::vector<Node*> nodes) {
  SortNodesByID(nodes);
  return nodes;
}

std::vector<Node*> collectWalk(const Node* start, bool upward) {
  std::vector<Node*> out;
  walk(
      const_cast<Node*>(start), [&](Node* n, const StopFunc&) { out.push_back(n); }, upward);
  return out;
}

template <typename Pred>
std::vector<Node*> filter(const std::vector<Node*>& nodes, Pred keep) {
  std::vector<Node*> out;
  std::copy_if(nodes.begin(), nodes.end(), std::back_inserter(out), keep);
  return out;
}

template <typename Pred>
Node* findFirst(const Node& start, Pred match) {
  std::vector<Node*> all = start.All();
  auto it = std::find_if(all.begin(), all.end(), match);
  return it == all.end() ? nullptr : *it;
}

}  // namespace

int64_t WalkSteps() { return walkSteps; }

void CountWalkStep() { ++walkSteps; }

// A copy of start's whole connected graph in an arena of its own, every list
// in its order; returns the copy of start. Friend of Node, for the lists.
NodeRef copyGraph(const Node& start) {
  std::vector<Node*> all = start.All();
  std::shared_ptr<Arena> arena = Arena::Make();
  std::unordered_map<int64_t, Node*> copies;
  copies.reserve(all.size());
  for (const Node* n : all) {
    Node* c = arena->Create();
    c->Record() = n->Record();
    copies.emplace(n->ID, c);
  }
  // Every neighbour of a collected node was itself collected (the search
  // explores every node it reports), so each lookup finds its copy.
  auto copiesOf = [&](const NodeList& list) {
    std::vector<Node*> out;
    out.reserve(list.size());
    for (const Node* n : list) out.push_back(copies.find(n->ID)->second);
    return out;
  };
  for (const Node* n : all) {
    Node* c = copies.find(n->ID)->second;
    c->parents_.assign(*c->arena_, copiesOf(n->parents_));
    c->children_.assign(*c->arena_, copiesOf(n->children_));
  }
  return NodeRef(copies.find(start.ID)->second);
}

std::vector<NodeRef> CopyWithLineage(std::span<const NodeRef> nodes) {
  std::shared_ptr<Arena> arena = Arena::Make();
  std::unordered_map<const Node*, Node*> copies;
  std::vector<const Node*> sources;
  auto take = [&](const Node* n) {
    if (!copies.try_emplace(n, nullptr).second) return;
    Node* c = arena->Create();
    c->Record() = n->Record();
    copies[n] = c;
    sources.push_back(n);
  };
  // The nodes, then everything above them and everything below them: one
  // walk each way from all of them at once, each node met once.
  for (const NodeRef& n : nodes) take(n.get());
  for (const bool upward : {true, false}) {
    std::unordered_set<const Node*> met;
    std::vector<const Node*> next;
    for (const NodeRef& n : nodes) {
      if (met.insert(n.get()).second) next.push_back(n.get());
    }
    while (!next.empty()) {
      const Node* n = next.back();
      next.pop_back();
      CountWalkStep();
      for (const Node* m : upward ? n->parents_ : n->children_) {
        if (!met.insert(m).second) continue;
        take(m);
        next.push_back(m);
      }
    }
  }
  // Each list keeps the entries whose node was copied, in order.
  std::vector<Node*> kept;
  auto copiesOf = [&](const NodeList& list) -> std::span<Node* const> {
    kept.clear();
    for (const Node* n : list) {
      if (auto it = copies.find(n); it != copies.end()) kept.push_back(it->second);
    }
    return kept;
  };
  for (const Node* n : sources) {
    Node* c = copies.find(n)->second;
    c->parents_.assign(*arena, copiesOf(n->parents_));
    c->children_.assign(*arena, copiesOf(n->children_));
  }
  std::vector<NodeRef> out;
  out.reserve(nodes.size());
  for (const NodeRef& n : nodes) out.emplace_back(copies.find(n.get())->second);
  return out;
}

void Node::DepthFirstSearch(const SearchVisitor& visitor) const {
  dfs(const_cast<Node*>(this), visitor, true);
}

void Node::DepthFirstSearchUndirected(const SearchVisitor& visitor) const {
  dfs(const_cast<Node*>(this), visitor, false);
}

void Node::TraverseDescendants(const WalkVisitor& visitor) const {
  walk(const_cast<Node*>(this), visitor, false);
}

void Node::TraverseAncestors(const WalkVisitor& visitor) const {
  walk(const_cast<Node*>(this), visitor, true);
}

std::vector<Node*> Node::Descendants() const {
  std::vector<Node*> out = collectWalk(this, false);
  out.erase(out.begin());
  return out;
}

std::vector<Node*> Node::Ancestors() const {
  std::vector<Node*> out = collectWalk(this, true);
  out.erase(out.begin());
  return out;
}

std::vector<Node*> Node::Leaves() const {
  return byID(filter(collectWalk(this, false), [](const Node* n) { return n->IsLeaf(); }));
}

std::vector<Node*> Node::Roots() const {
  return byID(filter(collectWalk(this, true), [](const Node* n) { return n->IsRoot(); }));
}

std::vector<Node*> Node::All() const {
  std::vector<Node*> out;
  DepthFirstSearchUndirected([&](Node* n, SearchState s, const StopFunc&) {
    if (s == SearchStateWhite) out.push_back(n);
  });
  return byID(std::move(out));
}

std::vector<Node*> Node::LeavesAll() const {
  return filter(All(), [](const Node* n) { return n->IsLeaf(); });
}

std::vector<Node*> Node::RootsAll() const {
  return filter(All(), [](const Node* n) { return n->IsRoot(); });
}

Node* Node::Get(int64_t id) const {
  return findFirst(*this, [&](const Node* n) { return n->ID == id; });
}

Node* Node::GetByName(std::string_view name) const {
  return findFirst(*this, [&](const Node* n) { return n->Name == name; });
}

Node* Node::GetByAlias(std::string_view alias) const {
  return findFirst(*this, [&](const Node* n) { return n->Alias == alias; });
}

NodeRef Node::DeepCopy() const { return copyGraph(*this); }

NodeRef Node::Tree() const {
  NodeRef root = DeepCopy();
  root->parents_.clear();
  root->TraverseDescendants([](Node* n, const StopFunc&) {
    // Every child of the copy had n among its parents: its room holds one.
    for (Node* child : n->children_) child->parents_.assign(*child->arena_, {&n, 1});
  });
  return root;
}

int64_t Node::nextID() const {
  int64_t largest = 0;
  for (const Node* n : All()) largest = std::max(largest, n->ID);
  return largest + 1;
}

}  // namespace multitree

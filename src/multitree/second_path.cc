#include "multitree/second_path.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "multitree/display.h"

namespace multitree {

namespace {

// The identifiers of dest's tree: dest and every node below it.
std::unordered_set<int64_t> treeOf(const Node& dest) {
  std::unordered_set<int64_t> tree;
  dest.TraverseDescendants([&](Node* n, const StopFunc&) { tree.insert(n->ID); });
  return tree;
}

// The rule of the header on the nodes reached from origin's side.
std::optional<SecondPath> find(const Node& origin, const Node& dest,
                               const std::unordered_set<int64_t>& reached) {
  const std::unordered_set<int64_t> tree = treeOf(dest);
  const Node* below = nullptr;
  const Node* reacher = nullptr;
  dest.TraverseDescendants([&](Node* x, const StopFunc&) {
    if (below != nullptr && below->ID < x->ID) return;
    const Node* best = nullptr;
    for (const Node* p : x->Parents()) {
      if (tree.contains(p->ID) || !reached.contains(p->ID)) continue;
      // The link itself, when it exists already, is no second path.
      if (x == &dest && p->ID == origin.ID) continue;
      if (best == nullptr || p->ID < best->ID) best = p;
    }
    if (best == nullptr) return;
    below = x;
    reacher = best;
  });
  if (below == nullptr) return std::nullopt;
  return SecondPath{reacher, &origin, below};
}

// Whether walking down from n reaches the node with the identifier.
bool reaches(const Node& n, int64_t id) {
  bool found = false;
  n.TraverseDescendants([&](Node* m, const StopFunc& stop) {
    if (m->ID == id) {
      found = true;
      stop();
    }
  });
  return found;
}

std::string named(const Node& n) { return fmt::format("{} ({})", EscapeControls(n.Name), n.ID); }

}  // namespace

std::optional<SecondPath> FindSecondPath(const Node& origin, const Node& dest) {
  // Origin's side: origin and its ancestors, and everything they reach.
  std::vector<const Node*> side{&origin};
  for (const Node* a : origin.Ancestors()) side.push_back(a);
  std::unordered_set<int64_t> reached;
  for (const Node* a : side) {
    if (reached.contains(a->ID)) continue;  // reached from one before: so is all below it
    a->TraverseDescendants([&](Node* n, const StopFunc&) { reached.insert(n->ID); });
  }
  std::optional<SecondPath> path = find(origin, dest, reached);
  if (!path || reaches(origin, path->reacher->ID)) return path;
  std::sort(side.begin() + 1, side.end(),
            [](const Node* a, const Node* b) { return a->ID < b->ID; });
  for (auto a = side.begin() + 1; a != side.end(); ++a) {
    if (reaches(**a, path->reacher->ID)) {
      path->from = *a;
      break;
    }
  }
  return path;
}

std::optional<SecondPath> FindSecondPathFrom(const Node& origin, const Node& dest,
                                             const std::unordered_set<int64_t>& reached) {
  return find(origin, dest, reached);
}

std::string Describe(const SecondPath& path, const Node& dest) {
  const std::string what =
      path.below == &dest ? "it" : fmt::format("{} below it", named(*path.below));
  if (path.from == path.reacher)
    return fmt::format("{} already reaches {}", named(*path.reacher), what);
  return fmt::format("{} already reaches {} from {}", named(*path.reacher), what,
                     named(*path.from));
}

}  // namespace multitree

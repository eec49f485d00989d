#include "multitree/link_check.h"

#include <cstdint>
#include <unordered_set>

#include "multitree/validate.h"

namespace multitree {
namespace {

// The first `count` links as adjacency lists, child lists only.
class Adjacency {
 public:
  Adjacency(size_t nodes, const std::vector<IndexLink>& links, size_t count)
      : start_(nodes + 1, 0), targets_(count) {
    for (size_t i = 0; i < count; ++i) ++start_[links[i].first + 1];
    for (size_t n = 0; n < nodes; ++n) start_[n + 1] += start_[n];
    std::vector<size_t> next(start_.begin(), start_.end() - 1);
    for (size_t i = 0; i < count; ++i) targets_[next[links[i].first]++] = links[i].second;
  }

  size_t size() const { return start_.size() - 1; }
  const size_t* begin(size_t n) const { return targets_.data() + start_[n]; }
  const size_t* end(size_t n) const { return targets_.data() + start_[n + 1]; }

 private:
  std::vector<size_t> start_;
  std::vector<size_t> targets_;
};

// Whether the graph has no cycle and no node that some root reaches along
// two paths.
bool isMultitree(const Adjacency& g) {
  const size_t n = g.size();
  std::vector<size_t> indegree(n, 0);
  for (size_t v = 0; v < n; ++v) {
    for (const size_t* c = g.begin(v); c != g.end(v); ++c) ++indegree[*c];
  }

  // Without a cycle every node is removed, roots first.
  std::vector<size_t> left = indegree;
  std::vector<size_t> ready;
  for (size_t v = 0; v < n; ++v) {
    if (left[v] == 0) ready.push_back(v);
  }
  size_t removed = 0;
  for (size_t i = 0; i < ready.size(); ++i, ++removed) {
    for (const size_t* c = g.begin(ready[i]); c != g.end(ready[i]); ++c) {
      if (--left[*c] == 0) ready.push_back(*c);
    }
  }
  if (removed != n) return false;

  // A search from each root, its own marks keyed by the root: meeting a
  // marked node again means a second path to it.
  const size_t none = SIZE_MAX;
  std::vector<size_t> mark(n, none);
  std::vector<size_t> stack;
  for (size_t root = 0; root < n; ++root) {
    if (indegree[root] != 0) continue;
    mark[root] = root;
    stack.push_back(root);
    while (!stack.empty()) {
      size_t v = stack.back();
      stack.pop_back();
      for (const size_t* c = g.begin(v); c != g.end(v); ++c) {
        if (mark[*c] == root) return false;
        mark[*c] = root;
        stack.push_back(*c);
      }
    }
  }
  return true;
}

// Whether `to` is reachable from `from` (or is it).
bool reaches(const Adjacency& g, size_t from, size_t to) {
  std::vector<bool> seen(g.size(), false);
  std::vector<size_t> stack{from};
  seen[from] = true;
  while (!stack.empty()) {
    size_t v = stack.back();
    stack.pop_back();
    if (v == to) return true;
    for (const size_t* c = g.begin(v); c != g.end(v); ++c) {
      if (!seen[*c]) {
        seen[*c] = true;
        stack.push_back(*c);
      }
    }
  }
  return false;
}

struct PairHash {
  size_t operator()(const IndexLink& l) const {
    return std::hash<size_t>()(l.first * 0x9E3779B97F4A7C15ULL ^ l.second);
  }
};

}  // namespace

std::optional<Refusal> FirstRefusedLink(const std::vector<const Node*>& nodes,
                                        const std::vector<IndexLink>& links) {
  // The checks that look at one link alone, in the order the rules make
  // them: a repeated link, then a date node as destination.
  size_t limit = links.size();
  std::optional<Refusal> local;
  std::unordered_set<IndexLink, PairHash> seen;
  for (size_t i = 0; i < links.size(); ++i) {
    if (!seen.insert(links[i]).second) {
      local = Refusal{i, Error{"link already exists"}};
    } else if (IsDateName(nodes[links[i].second]->Name)) {
      local = Refusal{i, Error{"cannot unroot date node"}};
    } else {
      continue;
    }
    limit = i;
    break;
  }

  // Cycles and diamonds among the links before that one: once a prefix of
  // the sequence breaks the rules, every longer one does, so the first link
  // that breaks them is found by bisection.
  auto valid = [&](size_t count) { return isMultitree(Adjacency(nodes.size(), links, count)); };
  if (valid(limit)) return local;
  size_t good = 0;  // a prefix that obeys the rules
  size_t bad = limit;  // a prefix that does not
  while (bad - good > 1) {
    size_t mid = good + (bad - good) / 2;
    if (valid(mid)) {
      good = mid;
    } else {
      bad = mid;
    }
  }
  const IndexLink& link = links[bad - 1];
  bool cycle = reaches(Adjacency(nodes.size(), links, bad - 1), link.second, link.first);
  return Refusal{bad - 1, Error{cycle ? "cycles are not allowed" : "diamonds are not allowed"}};
}

}  // namespace multitree

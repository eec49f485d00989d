#include "multitree/link_check.h"

#include <algorithm>
#include <cstdint>

#include "multitree/link.h"
#include "multitree/validate.h"

namespace multitree {
namespace {

// The first `count` links as child lists, by node position.
class Adjacency {
 public:
  Adjacency(size_t nodes, std::span<const IndexLink> links, size_t count)
      : start_(nodes + 1, 0), targets_(count) {
    for (size_t i = 0; i < count; ++i) ++start_[links[i].first + 1];
    for (size_t n = 0; n < nodes; ++n) start_[n + 1] += start_[n];
    std::vector<uint32_t> next(start_.begin(), start_.end() - 1);
    for (size_t i = 0; i < count; ++i) {
      targets_[next[links[i].first]++] = static_cast<uint32_t>(links[i].second);
    }
  }

  size_t size() const { return start_.size() - 1; }
  const uint32_t* begin(size_t n) const { return targets_.data() + start_[n]; }
  const uint32_t* end(size_t n) const { return targets_.data() + start_[n + 1]; }

 private:
  std::vector<uint32_t> start_;
  std::vector<uint32_t> targets_;
};

// Whether the graph has no cycle and no node that some root reaches along
// two paths.
bool isMultitree(const Adjacency& g) {
  const size_t n = g.size();
  std::vector<uint32_t> indegree(n, 0);
  for (size_t v = 0; v < n; ++v) {
    for (const uint32_t* c = g.begin(v); c != g.end(v); ++c) ++indegree[*c];
  }

  // Without a cycle every node is removed, roots first.
  std::vector<uint32_t> left = indegree;
  std::vector<uint32_t> order;
  order.reserve(n);
  for (size_t v = 0; v < n; ++v) {
    if (left[v] == 0) order.push_back(static_cast<uint32_t>(v));
  }
  for (size_t i = 0; i < order.size(); ++i) {
    for (const uint32_t* c = g.begin(order[i]); c != g.end(order[i]); ++c) {
      if (--left[*c] == 0) order.push_back(*c);
    }
  }
  if (order.size() != n) return false;

  // A search from each root, its own marks keyed by the root: meeting a
  // marked node again means a second path to it.
  std::vector<uint32_t>& mark = left;  // all 0 by now; a root r marks r + 1
  std::vector<uint32_t> stack;
  for (size_t root = 0; root < n; ++root) {
    if (indegree[root] != 0) continue;
    const uint32_t m = static_cast<uint32_t>(root) + 1;
    mark[root] = m;
    stack.push_back(static_cast<uint32_t>(root));
    while (!stack.empty()) {
      uint32_t v = stack.back();
      stack.pop_back();
      for (const uint32_t* c = g.begin(v); c != g.end(v); ++c) {
        if (mark[*c] == m) return false;
        mark[*c] = m;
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
    for (const uint32_t* c = g.begin(v); c != g.end(v); ++c) {
      if (!seen[*c]) {
        seen[*c] = true;
        stack.push_back(*c);
      }
    }
  }
  return false;
}

// The position of the first link that repeats an earlier one, or the
// number of links when none does.
size_t firstRepeat(size_t nodes, std::span<const IndexLink> links) {
  // Each origin's links in sequence order; a destination marked by the same
  // origin before is a repeat.
  std::vector<uint32_t> start(nodes + 1, 0);
  for (const IndexLink& l : links) ++start[l.first + 1];
  for (size_t n = 0; n < nodes; ++n) start[n + 1] += start[n];
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  std::vector<uint32_t> byOrigin(links.size());
  for (size_t i = 0; i < links.size(); ++i)
    byOrigin[next[links[i].first]++] = static_cast<uint32_t>(i);

  size_t first = links.size();
  std::vector<uint32_t> mark(nodes, 0);  // origin + 1 that last reached the node
  for (size_t o = 0; o < nodes; ++o) {
    for (uint32_t k = start[o]; k < start[o + 1]; ++k) {
      const IndexLink& l = links[byOrigin[k]];
      if (mark[l.second] == o + 1) {
        first = std::min<size_t>(first, byOrigin[k]);
        break;  // later links of this origin come later in the sequence
      }
      mark[l.second] = static_cast<uint32_t>(o + 1);
    }
  }
  return first;
}

}  // namespace

std::optional<Refusal> FirstRefusedLink(std::span<const Node* const> nodes,
                                        std::span<const IndexLink> links) {
  // The checks that look at one link alone, in the order the rules make
  // them: a repeated link, then a date node as destination.
  size_t limit = firstRepeat(nodes.size(), links);
  std::optional<Refusal> local;
  if (limit < links.size()) local = Refusal{limit, Error{kLinkExists}};
  for (size_t i = 0; i < limit; ++i) {
    if (IsDateName(nodes[links[i].second]->Name)) {
      local = Refusal{i, Error{kDateNodeParent}};
      limit = i;
      break;
    }
  }

  // Cycles and diamonds among the links before that one: once a prefix of
  // the sequence breaks the rules, every longer one does, so the first link
  // that breaks them is found by bisection.
  auto valid = [&](size_t count) { return isMultitree(Adjacency(nodes.size(), links, count)); };
  if (valid(limit)) return local;
  size_t good = 0;     // a prefix that obeys the rules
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
  return Refusal{bad - 1, Error{cycle ? kCycle : kDiamond}};
}

}  // namespace multitree

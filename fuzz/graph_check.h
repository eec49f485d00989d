// An independent check of the multitree rules on a graph given as node
// identifiers and links, for the harnesses that build or store graphs:
// no link from a node to itself or twice, no cycle, at most one directed
// path between any two nodes, and no parent for a node with a date name.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_util.h"

namespace fuzz {

struct PlainGraph {
  std::map<int64_t, std::string> names;            // node -> name
  std::vector<std::pair<int64_t, int64_t>> links;  // origin -> dest
};

// The first rule the graph breaks, or empty when it is a multitree.
inline std::string MultitreeViolation(const PlainGraph& g) {
  std::map<int64_t, std::vector<int64_t>> children;
  std::set<std::pair<int64_t, int64_t>> seen;
  for (const auto& [o, d] : g.links) {
    if (!g.names.count(o) || !g.names.count(d)) return "a link to a missing node";
    if (o == d) return "a link from a node to itself";
    if (!seen.insert({o, d}).second) return "a repeated link";
    if (IsDateNameRef(g.names.at(d))) return "a date node with a parent";
    children[o].push_back(d);
  }
  // From every node, count the paths to each node below it, stopping at two:
  // a second path is a diamond, a path back to the start a cycle. Graphs
  // here are small, so the walk from each node is affordable.
  for (const auto& [start, name] : g.names) {
    std::map<int64_t, int> reached;
    std::vector<int64_t> todo{start};
    size_t steps = 0;
    while (!todo.empty()) {
      int64_t n = todo.back();
      todo.pop_back();
      for (int64_t c : children[n]) {
        if (c == start) return "a cycle";
        if (++reached[c] > 1) return "a diamond";
        todo.push_back(c);
      }
      if (++steps > 100000) return "a walk that does not end";
    }
  }
  return "";
}

}  // namespace fuzz

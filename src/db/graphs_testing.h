// Test helpers for loads of several nodes' graphs at once (GetGraphs): what
// they give, as text, beside what loading the nodes one after the other
// gives, so that a test compares two texts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/db.h"
#include "db/reference.h"
#include "multitree/node.h"

namespace db::testing {

// A node's graph whatever the order of its lists: every node by ascending
// identifier with its fields and the identifiers of its parents and of its
// children, each sorted.
inline std::string Shape(const Node& start) {
  auto sorted = [](const multitree::NodeList& list) {
    std::vector<int64_t> ids;
    for (const Node* n : list) ids.push_back(n->ID);
    std::sort(ids.begin(), ids.end());
    return fmt::format("{}", fmt::join(ids, ","));
  };
  std::string out = fmt::format("start {}:", start.ID);
  for (const Node* n : start.All()) {
    out += fmt::format(" {} {:?} {:?} {} {} <{}> >{};", n->ID, n->Name, n->Alias, n->Created,
                       n->Completed ? std::to_string(*n->Completed) : "-", sorted(n->Parents()),
                       sorted(n->Children()));
  }
  return out;
}

// One line per node given: its shape, or "none", and "in the graph of #k"
// when it shares the graph of the k-th node given, the first that does
// (`same` tells); then the failure, if any.
template <typename Same>
std::string Listing(const std::vector<NodeRef>& nodes, const Status& status, Same same) {
  std::string out;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i]) {
      out += "none\n";
      continue;
    }
    out += Shape(*nodes[i]);
    for (size_t k = 0; k < i; ++k) {
      if (nodes[k] && same(*nodes[k], *nodes[i])) {
        out += fmt::format(" in the graph of #{}", k);
        break;
      }
    }
    out += '\n';
  }
  if (!status) out += "error: " + status.error().Message() + "\n";
  return out;
}

// GetGraphs of the identifiers, as text; two nodes share a graph when they
// are in one graph in memory.
inline std::string LoadedTogether(DatabaseImpl& db, std::span<const int64_t> ids) {
  std::vector<NodeRef> nodes;
  const Status st = db.GetGraphs(ids, nodes);
  return Listing(nodes, st,
                 [](const Node& a, const Node& b) { return multitree::sameGraph(a, b); });
}

// The loads of the identifiers one after the other, in the reference form,
// up to the first failure (a link that breaks the rules included), as
// text; two nodes share a graph when one's graph holds the other.
inline std::string LoadedOneByOne(DatabaseImpl& db, std::span<const int64_t> ids) {
  std::vector<NodeRef> nodes;
  Status st;
  for (int64_t id : ids) {
    auto got = reference::LoadGraph(db, id);
    if (!got) {
      st = std::unexpected(got.error());
      break;
    }
    nodes.push_back(*got);
  }
  return Listing(nodes, st, [](const Node& a, const Node& b) { return a.Get(b.ID) != nullptr; });
}

}  // namespace db::testing

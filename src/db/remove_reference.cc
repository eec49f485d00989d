// The removals as first written: foreign keys delete the links of each
// deleted row, and every surviving parent is judged on a graph loaded from
// it. They stay as the reference that the tests compare DeleteNode and
// DeleteNodeRecursive against.
#include <unordered_set>

#include "db/db.h"
#include "multitree/link.h"

namespace db {

Result<std::vector<NodeRef>> Database::DeleteNodeReference(int64_t id, bool recursive) {
  Removal removal;
  auto done = execTxFunc([&](Tx& tx) { return deleteNodeReference(tx, id, recursive, removal); });
  if (!done) return std::unexpected(done.error());
  if (recursive) {
    std::vector<NodeRef> removed{removal.node};
    removed.insert(removed.end(), removal.orphans.begin(), removal.orphans.end());
    return removed;
  }
  return std::move(removal.orphans);
}

Status Database::deleteNodeReference(Tx& tx, int64_t id, bool recursive, Removal& result) {
  auto graph = loadAndDeleteNode(tx, id);
  if (!graph) return std::unexpected(graph.error());
  Node* node = graph->get();
  std::vector<NodeRef> removed{*graph};
  if (recursive) {
    for (Node* d : node->Descendants()) {
      if (d->Parents().size() != 1) continue;
      if (auto st = deleteNode(tx, d->ID); !st) return st;
      removed.emplace_back(d);
    }
  } else {
    for (Node* day : filterDateNodes(node->Parents())) {
      if (day->Children().size() != 1 || day->Children().front()->ID != id) continue;
      if (auto st = deleteNode(tx, day->ID); !st) return st;
      if (auto st = multitree::UnlinkNodes(day, node); !st)
        return std::unexpected(Error(st.error()));
      removed.emplace_back(day);
    }
  }

  std::unordered_set<int64_t> gone;
  for (const NodeRef& n : removed) gone.insert(n->ID);
  std::unordered_set<int64_t> judged;
  for (const NodeRef& n : removed) {
    for (const Node* parent : n->Parents()) {
      if (gone.contains(parent->ID) || !judged.insert(parent->ID).second) continue;
      auto fresh = getGraph(tx, parent->ID);
      if (!fresh) return std::unexpected(fresh.error());
      if (!*fresh) continue;
      if (auto st = backpropCompletion(tx, fresh->get()); !st) return st;
    }
  }

  result.node = *graph;
  result.orphans.clear();
  if (recursive) {
    // The removed descendants, after the node itself.
    result.orphans.assign(removed.begin() + 1, removed.end());
  } else {
    for (Node* child : node->Children()) result.orphans.emplace_back(child);
  }
  return {};
}

}  // namespace db

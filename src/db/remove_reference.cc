// The removals as first written: foreign keys delete the links of each
// deleted row, and every surviving parent is judged on a graph loaded from
// it.
#include <unordered_set>

#include "base/try.h"
#include "db/reference.h"

namespace db::reference {

Result<std::vector<NodeRef>> DeleteNode(DatabaseImpl& db, int64_t id, bool recursive) {
  auto& impl = static_cast<DatabaseImpl&>(db);
  Removal removal;
  ARBO_TRY(impl.execTxFunc(
      [&](DatabaseImpl::Tx& tx) { return deleteNode(impl, tx, id, recursive, removal); }));
  if (recursive) {
    std::vector<NodeRef> removed{removal.node};
    removed.insert(removed.end(), removal.orphans.begin(), removal.orphans.end());
    return removed;
  }
  return std::move(removal.orphans);
}

Status deleteNode(DatabaseImpl& db, DatabaseImpl::Tx& tx, int64_t id, bool recursive,
                  Removal& result) {
  ARBO_TRY_ASSIGN(NodeRef graph, db.loadAndDeleteNode(tx, id));
  Node* node = graph.get();
  std::vector<NodeRef> removed{graph};
  if (recursive) {
    ARBO_TRY(db.deleteSoleDescendants(tx, node, removed));
  } else {
    ARBO_TRY(db.deleteEmptiedDates(tx, node, removed));
  }

  std::unordered_set<int64_t> gone;
  for (const NodeRef& n : removed) gone.insert(n->ID);
  std::unordered_set<int64_t> judged;
  for (const NodeRef& n : removed) {
    for (const Node* parent : n->Parents()) {
      if (gone.contains(parent->ID) || !judged.insert(parent->ID).second) continue;
      ARBO_TRY_ASSIGN(NodeRef fresh, db.getGraph(tx, parent->ID));
      if (!fresh) continue;
      ARBO_TRY(db.backpropCompletion(tx, fresh.get()));
    }
  }

  result.node = graph;
  result.orphans.clear();
  if (recursive) {
    // The removed descendants, after the node itself.
    result.orphans.assign(removed.begin() + 1, removed.end());
  } else {
    for (Node* child : node->Children()) result.orphans.emplace_back(child);
  }
  return {};
}

}  // namespace db::reference

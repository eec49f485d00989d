// Removing nodes, alone or with the descendants that hang only below them.
// The graph handed back is the one loaded before the removal: the front end
// shows the removed nodes with the links they had.
//
// Deleting a node row deletes the links that name it. SQLite finds those by
// dest_id with a scan of the whole links table, since no index leads there;
// so when the snapshot fits, a removal runs with foreign keys off and
// deletes each node's links itself, by identifier, from the snapshot, before
// the node's row. The rows stored afterwards are the same.
#include <unordered_map>
#include <unordered_set>

#include "db/agreement.h"
#include "db/db.h"
#include "db/reference_paths.h"
#include "db/row_cache.h"
#include "db/statement.h"
#include "multitree/link.h"
#include "multitree/try.h"

namespace db {

std::vector<Node*> Database::filterDateNodes(const std::vector<Node*>& nodes) {
  std::vector<Node*> days;
  for (Node* n : nodes) {
    if (n->IsDateNode()) days.push_back(n);
  }
  return days;
}

Status Database::deleteNode(Tx&, int64_t id) {
  ARBO_TRY_ASSIGN(int64_t deleted, rows_->DeleteNode(id, foreignKeys_));
  if (deleted == 0) return Fail("node does not exist");
  return {};
}

Status Database::execRemovalTx(const TxFunc& body) {
  auto fits = rows_->Fits();
  if (!fits) return std::unexpected(fits.error());
  // Inside a transaction SQLite ignores the setting: keep the keys on.
  if (!*fits || inOneTx_) return execTxFunc(body);
  if (auto st = stmts_->Exec("PRAGMA foreign_keys = OFF"); !st) return st;
  foreignKeys_ = false;
  Status result = execTxFunc(body);
  foreignKeys_ = true;
  // Every removal switches them off and on again itself; the setting is the
  // connection's, never the file's.
  if (auto st = stmts_->Exec("PRAGMA foreign_keys = ON"); !st && result) return st;
  return result;
}

Status Database::backpropSurvivingParents(Tx& tx, const std::vector<NodeRef>& removed) {
  std::unordered_set<int64_t> gone;
  for (const NodeRef& n : removed) gone.insert(n->ID);

  // Whether a parent's propagation would change anything is told by the
  // graph as it was loaded before the removal, without the removed nodes,
  // until a propagation has changed stored times; from then on by graphs
  // loaded afresh, one load per connected graph.
  bool before = true;
  std::unordered_map<int64_t, Node*> after;
  std::vector<NodeRef> graphs;
  std::unordered_set<int64_t> judged;
  for (const NodeRef& n : removed) {
    for (const Node* parent : n->Parents()) {
      if (gone.contains(parent->ID) || !judged.insert(parent->ID).second) continue;
      if (before) {
        if (!PropagationWouldChange(*parent, gone)) continue;
      } else {
        auto found = after.find(parent->ID);
        if (found == after.end()) {
          auto graph = getGraph(tx, parent->ID);
          if (!graph) return std::unexpected(graph.error());
          if (!*graph) continue;
          for (Node* m : (*graph)->All()) after.emplace(m->ID, m);
          graphs.push_back(std::move(*graph));
          found = after.find(parent->ID);
        }
        if (!PropagationWouldChange(*found->second)) continue;
      }
      // The parent is judged by the children it has left, on a graph loaded
      // from it: the completion times that the propagation hands on follow
      // the order of that graph's lists.
      auto graph = getGraph(tx, parent->ID);
      if (!graph) return std::unexpected(graph.error());
      if (!*graph) continue;
      if (auto st = backpropCompletion(tx, graph->get()); !st) return st;
      // The graphs loaded before no longer hold the stored times.
      before = false;
      after.clear();
      graphs.clear();
    }
  }
  return {};
}

Result<NodeRef> Database::loadAndDeleteNode(Tx& tx, int64_t id) {
  auto graph = getExistingGraph(tx, id);
  if (!graph) return graph;
  if (auto st = deleteNode(tx, id); !st) return std::unexpected(st.error());
  return graph;
}

Result<std::vector<NodeRef>> Database::DeleteNode(int64_t id) {
  auto removal = DeleteNodeShowing(id);
  if (!removal) return std::unexpected(removal.error());
  return std::move(removal->orphans);
}

Result<Database::Removal> Database::DeleteNodeShowing(int64_t id) {
  Removal removal;
  if constexpr (kReferencePaths) {
    auto done = execTxFunc([&](Tx& tx) { return deleteNodeReference(tx, id, false, removal); });
    if (!done) return std::unexpected(done.error());
    return removal;
  }
  auto done = execRemovalTx([&](Tx& tx) -> Status {
    auto graph = loadAndDeleteNode(tx, id);
    if (!graph) return std::unexpected(graph.error());
    Node* node = graph->get();

    // A date node left without children goes too; one with others stays.
    std::vector<NodeRef> removed{*graph};
    for (Node* day : filterDateNodes(node->Parents())) {
      if (day->Children().size() != 1 || day->Children().front()->ID != id) continue;
      if (auto st = deleteNode(tx, day->ID); !st) return st;
      if (auto st = multitree::UnlinkNodes(day, node); !st)
        return std::unexpected(Error(st.error()));
      removed.emplace_back(day);
    }
    if (auto st = backpropSurvivingParents(tx, removed); !st) return st;

    removal.node = *graph;
    for (Node* child : node->Children()) removal.orphans.emplace_back(child);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return removal;
}

Result<std::vector<NodeRef>> Database::DeleteNodeRecursive(int64_t id) {
  if constexpr (kReferencePaths) return DeleteNodeReference(id, true);
  std::vector<NodeRef> removed;
  auto done = execRemovalTx([&](Tx& tx) -> Status {
    auto graph = loadAndDeleteNode(tx, id);
    if (!graph) return std::unexpected(graph.error());
    Node* node = graph->get();
    removed.push_back(*graph);

    // Only each node's own number of parents counts: a node whose one
    // parent stays (having other parents) is removed all the same.
    for (Node* d : node->Descendants()) {
      if (d->Parents().size() != 1) continue;
      if (auto st = deleteNode(tx, d->ID); !st) return st;
      removed.emplace_back(d);
    }
    return backpropSurvivingParents(tx, removed);
  });
  if (!done) return std::unexpected(done.error());
  return removed;
}

}  // namespace db

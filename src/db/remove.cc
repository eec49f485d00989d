// Removing nodes, alone or with the descendants that hang only below them.
// The graph handed back is the one loaded before the removal: the front end
// shows the removed nodes with the links they had.
//
// Deleting a node row deletes the links that name it. SQLite finds those by
// dest_id with a scan of the whole links table, since no index leads there;
// so when the snapshot fits, a removal runs with foreign keys off and
// deletes each node's links itself, by identifier, from the snapshot, before
// the node's row. The rows stored afterwards are the same.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/try.h"
#include "db/db_impl.h"
#include "db/read_route.h"
#include "db/reference.h"
#include "db/reference_paths.h"
#include "db/row_cache.h"
#include "db/snapshot.h"
#include "db/statement.h"
#include "multitree/agreement.h"
#include "multitree/link.h"

namespace db {

std::vector<Node*> DatabaseImpl::filterDateNodes(const std::vector<Node*>& nodes) {
  std::vector<Node*> days;
  for (Node* n : nodes) {
    if (n->IsDateNode()) days.push_back(n);
  }
  return days;
}

Status DatabaseImpl::deleteNode(Tx&, int64_t id, const Node* loaded, bool parentDeleted) {
  ARBO_TRY_ASSIGN(const RowCache::LinksGo links, route_->ForRemovedLinks(foreignKeys_, loaded));
  ARBO_TRY_ASSIGN(int64_t deleted, rows_->DeleteNode(id, links, loaded, parentDeleted));
  if (deleted == 0) return Fail(kNodeMissing);
  return {};
}

Status DatabaseImpl::execRemovalTx(const TxFunc& body) {
  ARBO_TRY_ASSIGN(auto fits, rows_->Fits());
  // Inside a transaction SQLite ignores the setting: keep the keys on.
  if (!fits || inOneTx_) return execTxFunc(body);
  ARBO_TRY(stmts_->Exec("PRAGMA foreign_keys = OFF"));
  foreignKeys_ = false;
  Status result = execTxFunc(body);
  foreignKeys_ = true;
  // Every removal switches them off and on again itself; the setting is the
  // connection's, never the file's.
  if (auto st = stmts_->Exec("PRAGMA foreign_keys = ON"); !st && result) return st;
  return result;
}

Status DatabaseImpl::passLastOnToParents(int64_t child, std::span<const int64_t> parents) {
  // A hint passed on by a change that failed before its later load goes.
  route_->PassedOn(false);
  if (!route_->LastPending()) return {};
  ARBO_TRY_ASSIGN(const Snapshot* s, route_->ForRead());
  if (s == nullptr) return {};
  std::vector<int64_t> own;
  if (parents.empty()) {
    own = s->ParentIDs(child);
    parents = own;
  }
  if (std::ranges::any_of(parents, [&](int64_t p) { return s->CompletesWithout(p, child); })) {
    route_->PassOnLast();
  }
  return {};
}

std::vector<int64_t> DatabaseImpl::parentsToJudge(const std::vector<NodeRef>& removed) {
  std::unordered_set<int64_t> gone;
  for (const NodeRef& n : removed) gone.insert(n->ID);
  // Until a propagation has changed stored times, the graph as loaded
  // before the removal, without the removed nodes, tells whether a parent's
  // propagation would change anything: a parent before the first one that
  // it finds in need of one needs nothing.
  std::vector<int64_t> parents;
  std::unordered_set<int64_t> judged;
  for (const NodeRef& n : removed) {
    for (const Node* parent : n->Parents()) {
      if (gone.contains(parent->ID) || !judged.insert(parent->ID).second) continue;
      if (parents.empty() && !multitree::PropagationWouldChange(*parent, gone)) continue;
      parents.push_back(parent->ID);
    }
  }
  return parents;
}

Status DatabaseImpl::backpropSurvivingParents(Tx& tx, std::span<const int64_t> parents) {
  // The first parent is known to need its propagation. From then on, whether
  // a parent's would change anything is told by graphs that hold the stored
  // times: the one the last propagation ran on (it changed in memory what it
  // wrote) and those loaded since, one load per connected graph.
  struct Loaded {
    NodeRef graph;
    std::vector<Node*> nodes;  // every node of it
    int64_t from;              // the node it was loaded from
  };
  std::vector<Loaded> after;
  for (size_t i = 0; i < parents.size(); ++i) {
    const int64_t parent = parents[i];
    Loaded* in = nullptr;
    if (i > 0) {
      Node* found = nullptr;
      for (Loaded& l : after) {
        if ((found = findByID(l.nodes, parent)) != nullptr) {
          in = &l;
          break;
        }
      }
      if (found == nullptr) {
        Loaded l{.graph = {}, .nodes = {}, .from = parent};
        ARBO_TRY_ASSIGN(l.graph, getGraph(tx, parent, &l.nodes));
        if (!l.graph) continue;
        found = l.graph.get();
        after.push_back(std::move(l));
        in = &after.back();
      }
      if (!multitree::PropagationWouldChange(*found)) continue;
    }
    // The parent is judged by the children it has left, on a graph loaded
    // from it: the completion times that the propagation hands on follow
    // the order of that graph's lists. One loaded from it just now is that
    // graph.
    Loaded judging{.graph = {}, .nodes = {}, .from = parent};
    if (in != nullptr && in->from == parent) {
      judging = std::move(*in);
    } else {
      // The graphs loaded to judge by go first: the propagation leaves
      // only the one it runs on in step with the file.
      after.clear();
      ARBO_TRY_ASSIGN(judging.graph, getGraph(tx, parent, &judging.nodes));
      if (!judging.graph) continue;
    }
    ARBO_TRY(backpropCompletion(tx, judging.graph.get()));
    // Only the graph judged holds the stored times now.
    after.clear();
    after.push_back(std::move(judging));
  }
  return {};
}

Result<NodeRef> DatabaseImpl::loadAndDeleteNode(Tx& tx, int64_t id) {
  auto graph = getExistingGraph(tx, id);
  if (!graph) return graph;
  ARBO_TRY(deleteNode(tx, id, graph->get()));
  return graph;
}

Status DatabaseImpl::deleteEmptiedDates(Tx& tx, Node* node, std::vector<NodeRef>& removed) {
  // A date node left without children goes too; one with others stays.
  for (Node* day : filterDateNodes(node->Parents())) {
    if (day->Children().size() != 1 || day->Children().front()->ID != node->ID) continue;
    ARBO_TRY(deleteNode(tx, day->ID, day));
    ARBO_TRY(multitree::UnlinkNodes(day, node));
    removed.emplace_back(day);
  }
  return {};
}

Status DatabaseImpl::deleteSoleDescendants(Tx& tx, Node* node, std::vector<NodeRef>& removed) {
  // The walk meets a node with one parent after that parent, which goes
  // too unless it has others (the node removed first always goes).
  for (Node* d : node->Descendants()) {
    if (d->Parents().size() != 1) continue;
    const Node* parent = d->Parents().front();
    const bool parentDeleted = parent == node || parent->Parents().size() == 1;
    ARBO_TRY(deleteNode(tx, d->ID, d, parentDeleted));
    removed.emplace_back(d);
  }
  return {};
}

Result<std::vector<NodeRef>> DatabaseImpl::DeleteNode(int64_t id) {
  ARBO_TRY_ASSIGN(auto removal, DeleteNodeShowing(id));
  return std::move(removal.orphans);
}

Result<Removal> DatabaseImpl::DeleteNodeShowing(int64_t id) { return removeNode(id, false); }

Result<std::vector<NodeRef>> DatabaseImpl::DeleteNodeRecursive(int64_t id) {
  ARBO_TRY_ASSIGN(Removal removal, removeNode(id, true));
  return std::move(removal.removed);
}

Result<Removal> DatabaseImpl::removeNode(int64_t id, bool recursive) {
  Removal removal;
  if constexpr (kReferencePaths) {
    ARBO_TRY(execTxFunc(
        [&](Tx& tx) { return reference::deleteNode(*this, tx, id, recursive, removal); }));
    if (recursive) {
      removal.removed = {removal.node};
      removal.removed.insert(removal.removed.end(), removal.orphans.begin(), removal.orphans.end());
      removal.orphans.clear();
    }
    return removal;
  }
  ARBO_TRY(execRemovalTx([&](Tx& tx) -> Status {
    ARBO_TRY(passLastOnToParents(id));
    ARBO_TRY_ASSIGN(auto graph, loadAndDeleteNode(tx, id));
    Node* node = graph.get();
    std::vector<NodeRef> removed{graph};
    if (recursive) {
      ARBO_TRY(deleteSoleDescendants(tx, node, removed));
    } else {
      ARBO_TRY(deleteEmptiedDates(tx, node, removed));
    }
    const std::vector<int64_t> parents = parentsToJudge(removed);

    // What the removal shows: every node removed, or the node and its
    // former children.
    std::vector<NodeRef> shown;
    if (recursive) {
      shown = std::move(removed);
    } else {
      shown.push_back(graph);
      for (Node* child : node->Children()) shown.emplace_back(child);
    }
    removed.clear();
    // The parents' graphs are loaded only once the removal's is let go.
    if (!parents.empty()) {
      shown = multitree::CopyWithLineage(shown);
      graph = NodeRef();
    }
    removal.node = shown.front();
    if (recursive) {
      removal.removed = std::move(shown);
    } else {
      removal.orphans.assign(shown.begin() + 1, shown.end());
    }
    route_->PassedOn(!parents.empty());
    return backpropSurvivingParents(tx, parents);
  }));
  return removal;
}

}  // namespace db

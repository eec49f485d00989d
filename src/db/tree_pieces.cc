// Storing a large tree in pieces, and taking the pieces back (tree_pieces.h).
//
// Within one transaction nobody else writes, so the nodes a transaction
// stores get identifiers that follow each other (SQLite gives a new row the
// largest identifier plus one). The taking back deletes such runs by range,
// with foreign keys off (without an index on the links' ends, every node
// deleted with them on would read the whole links table), deleting in the
// same transaction every link that names a node of the run.
#include "db/tree_pieces.h"

#include <algorithm>
#include <unordered_set>

#include "base/try.h"
#include "db/db_impl.h"
#include "db/row_cache.h"
#include "db/statement.h"
#include "multitree/link.h"
#include "multitree/validate.h"

namespace db {

namespace {

// The nodes taken back in one transaction at most: about as long as a
// piece takes to store.
constexpr size_t kTakenBackPerTransaction = 8192;

}  // namespace

TreePieces::TreePieces(const multitree::Node& root, int64_t parent, std::optional<std::string> day)
    : copy_(root.Tree()), parent_(parent), day_(std::move(day)) {
  copy_->TraverseDescendants(
      [&](multitree::Node* node, const multitree::StopFunc&) { walk_.push_back(node); });
  // The walk index stands in each node's ID, so that a node's parent is
  // found among the stored identifiers.
  for (size_t i = 0; i < walk_.size(); ++i) walk_[i]->ID = static_cast<int64_t>(i);
  ids_.resize(walk_.size());
  shownNodes_.resize(walk_.size());
}

Status DatabaseImpl::StoreTreePiece(TreePieces& t, size_t maxNodes) {
  return execTxFunc([&](Tx& tx) -> Status {
    const size_t from = t.stored_;
    // On failure the savepoint takes back this call's nodes.
    auto st = storeTreePiece(tx, t, maxNodes);
    if (!st) {
      t.stored_ = std::min(t.stored_, from);
      t.inStep_ = false;
    }
    return st;
  });
}

Status DatabaseImpl::storeTreeRoot(Tx& tx, TreePieces& t) {
  if (t.day_) {
    ARBO_TRY(multitree::ValidateDateNodeName(*t.day_));
    ARBO_TRY_ASSIGN(auto found, getNodeByName(tx, *t.day_));
    t.dayCreated_ = !found;
    ARBO_TRY_ASSIGN(t.parent_, createDateNodeIfNotExists(tx, *t.day_));
  }
  // The nodes below the root are made without the link rules only while no
  // link names an identifier that no stored node has (createTree).
  ARBO_TRY_ASSIGN(auto named, linksNameUnstored(tx));
  const multitree::Node& root = *t.walk_[0];
  if (t.parent_ != 0) {
    ARBO_TRY_ASSIGN(auto parent, getNode(tx, t.parent_));
    if (!parent) return Fail(kOriginMissing);
    t.parentCompleted_ = parent->Completed;
  }
  if (named) {
    // A damaged file: the tree goes whole, node by node, as it always has.
    ARBO_TRY_ASSIGN(auto id, createTree(tx, *t.copy_, t.parent_));
    t.ids_[0] = id;
    t.stored_ = t.walk_.size();
    t.inStep_ = false;
    return {};
  }
  rows_->DropParentGraph();
  NodeRef shown;
  ARBO_TRY_ASSIGN(t.ids_[0], createNode(tx, std::string(root.Name.view()), t.parent_, &shown));
  if (t.parent_ == 0) shown = multitree::NewNode(t.ids_[0], std::string(root.Name.view()));
  t.shown_ = shown;
  t.shownNodes_[0] = shown.get();
  t.inStep_ = static_cast<bool>(shown);
  t.stored_ = 1;
  return {};
}

Status DatabaseImpl::storeTreePiece(Tx& tx, TreePieces& t, size_t maxNodes) {
  if (t.tx_ != writeTransactions_) {
    // The first piece of this transaction: did anyone else write since the
    // last one?
    t.tx_ = writeTransactions_;
    t.txStart_ = t.stored_;
    t.checked_.clear();
    ARBO_TRY_ASSIGN(const int64_t version, rows_->DataVersion());
    t.othersWrote_ = t.stored_ > 0 && version != t.version_;
    t.version_ = version;
    if (t.othersWrote_) {
      // A load may now give more than the nodes kept in memory.
      t.inStep_ = false;
      ARBO_TRY_ASSIGN(t.careful_, linkNamesNewIdentifiers());
    }
  }
  if (t.stored_ == 0) {
    ARBO_TRY(storeTreeRoot(tx, t));
    if (--maxNodes == 0) return {};
  }

  const size_t end = std::min(t.walk_.size(), t.stored_ + maxNodes);
  for (size_t k = t.stored_; k < end; ++k) {
    multitree::Node* node = t.walk_[k];
    const auto up = static_cast<size_t>(node->Parents().front()->ID);
    const int64_t parent = t.ids_[up];
    const std::string name(node->Name.view());
    // A parent stored by an earlier transaction may have been removed, or
    // completed, by another connection since.
    bool ruled = t.careful_;
    if (t.othersWrote_ && up < t.txStart_ && t.checked_.insert(up).second) {
      ARBO_TRY_ASSIGN(auto stored, getNode(tx, parent));
      if (!stored) return Fail(kOriginMissing);
      ruled = ruled || stored->Completed.has_value();
    }
    int64_t id = 0;
    if (ruled) {
      ARBO_TRY_ASSIGN(id, createNode(tx, name, parent, nullptr, true));
    } else {
      if (multitree::IsDateName(name)) return Fail(multitree::kDateNodeParent);
      ARBO_TRY_ASSIGN(id, insertNode(tx, name));
      ARBO_TRY(insertLink(tx, parent, id));
    }
    t.ids_[k] = id;
    t.stored_ = k + 1;
    if (t.inStep_) {
      multitree::Node* above = t.shownNodes_[up];
      multitree::Node* shown = above->NewInArena(id, name);
      multitree::appendLink(above, shown);
      t.shownNodes_[k] = shown;
    }
  }
  if (t.Done() && !t.inStep_) t.shown_ = NodeRef();
  return {};
}

Result<bool> DatabaseImpl::linkNamesNewIdentifiers() {
  // A new node takes the largest identifier plus one: only a link naming
  // one above the largest can come alive with the nodes still to store.
  ARBO_TRY_ASSIGN(auto query, stmts_->Run("SELECT EXISTS (SELECT 1 FROM links, (SELECT "
                                          "coalesce(max(node_id), 0) AS top FROM nodes) WHERE "
                                          "origin_id > top OR dest_id > top)"));
  ARBO_TRY_ASSIGN(bool row, query.Next());
  return row && query.Int64(0) != 0;
}

Status DatabaseImpl::TakeBackTree(TreePieces& t) {
  // Each transaction as a removal runs: foreign keys off, set outside it.
  while (t.stored_ > 0) {
    yieldLock();
    ARBO_TRY(stmts_->Exec("PRAGMA foreign_keys = OFF"));
    foreignKeys_ = false;
    Status st = execTxFunc([&](Tx& tx) { return takeBackRun(tx, t); });
    foreignKeys_ = true;
    rows_->Forget();
    if (auto on = stmts_->Exec("PRAGMA foreign_keys = ON"); !on && st) st = on;
    if (!st) {
      t.stored_ = t.takenFrom_;
      return st;
    }
  }
  return {};
}

Status DatabaseImpl::takeBackRun(Tx& tx, TreePieces& t) {
  t.takenFrom_ = t.stored_;
  // The newest run of identifiers that follow each other, at most
  // kTakenBackPerTransaction long.
  size_t first = t.stored_ - 1;
  while (first > 0 && t.stored_ - first < kTakenBackPerTransaction &&
         t.ids_[first - 1] + 1 == t.ids_[first]) {
    --first;
  }
  const int64_t low = t.ids_[first];
  const int64_t high = t.ids_[t.stored_ - 1];
  // Only the nodes as this tree stored them go: another command may have
  // removed some and given their identifiers to nodes of its own.
  {
    ARBO_TRY_ASSIGN(auto rows, stmts_->Run("SELECT node_id, node_name FROM nodes WHERE node_id "
                                           "BETWEEN ? AND ? ORDER BY node_id",
                                           {low, high}));
    while (true) {
      ARBO_TRY_ASSIGN(bool row, rows.Next());
      if (!row) break;
      const auto k = first + static_cast<size_t>(rows.Int64(0) - low);
      if (rows.Text(1) != t.walk_[k]->Name.view()) {
        return Fail("node " + std::to_string(rows.Int64(0)) + " was changed by another command");
      }
    }
  }
  ARBO_TRY(
      stmts_->Exec("DELETE FROM links WHERE origin_id BETWEEN ?1 AND ?2 OR dest_id BETWEEN "
                   "?1 AND ?2",
                   {low, high}));
  ARBO_TRY(stmts_->Exec("DELETE FROM nodes WHERE node_id BETWEEN ? AND ?", {low, high}));
  t.stored_ = first;
  if (first > 0) return {};

  // The root is gone: the parent is judged again without it, and a date
  // node made for the tree goes when it is left empty.
  if (t.parent_ == 0) return {};
  ARBO_TRY_ASSIGN(auto graph, getGraph(tx, t.parent_));
  if (!graph) return {};
  if (t.dayCreated_ && !graph->HasChildren() && !graph->HasParents()) {
    return stmts_->Exec("DELETE FROM nodes WHERE node_id = ?", {t.parent_});
  }
  if (!graph->HasChildren()) {
    // A leaf keeps the completion it had before the tree came under it.
    if (graph->Completed == t.parentCompleted_) return {};
    graph->Completed = t.parentCompleted_;
    ARBO_TRY(setCompleted(tx, graph->ID, t.parentCompleted_));
  }
  return backpropCompletion(tx, graph.get());
}

}  // namespace db

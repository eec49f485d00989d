// Node records: single rows of the nodes table, read, inserted, renamed,
// aliased and deleted; date nodes found or created on first use.
#include <sqlite3.h>

#include "base/try.h"
#include "db/db_impl.h"
#include "db/read_route.h"
#include "db/reference_paths.h"
#include "db/row_cache.h"
#include "db/rows.h"
#include "db/snapshot.h"
#include "db/statement.h"
#include "multitree/validate.h"

namespace db {

Result<NodeRef> DatabaseImpl::getNode(Tx&, int64_t id) {
  ARBO_TRY_ASSIGN(auto query,
                  stmts_->Run("SELECT " ARBO_NODE_COLUMNS " FROM nodes WHERE node_id = ?", {id}));
  return rowToNode(query);
}

Result<NodeRef> DatabaseImpl::getNodeByName(Tx&, const std::string& name) {
  return rows_->NodeByName(name);
}

Result<NodeRef> DatabaseImpl::getNodeByAlias(Tx&, const std::string& alias) {
  ARBO_TRY_ASSIGN(
      auto query,
      stmts_->Run("SELECT " ARBO_NODE_COLUMNS " FROM nodes WHERE node_alias = ?", {alias}));
  return rowToNode(query);
}

Result<NodeRef> DatabaseImpl::GetNodeByName(const std::string& name) {
  return execTxValue<NodeRef>([&](Tx& tx) { return getNodeByName(tx, name); }, TxMode::Read);
}

Result<NodeRef> DatabaseImpl::GetNodeByAlias(const std::string& alias) {
  return execTxValue<NodeRef>([&](Tx& tx) { return getNodeByAlias(tx, alias); }, TxMode::Read);
}

Result<std::vector<NodeRef>> DatabaseImpl::GetRoots() {
  return execTxValue<std::vector<NodeRef>>(
      [&](Tx&) -> Result<std::vector<NodeRef>> {
        // The snapshot's rows, when there is one: a command that lists the
        // roots loads their graphs from it next.
        ARBO_TRY_ASSIGN(const Snapshot* s, route_->ForRead());
        if (s != nullptr) {
          std::vector<NodeRef> roots;
          for (const Snapshot::Row* row : s->Roots()) {
            if (!row->valid) return invalidNodeRecord(row->id);
            NodeRef node = multitree::NewNode(row->id, "");
            FillNode(*node, row->View());
            roots.push_back(std::move(node));
          }
          return roots;
        }
        // The nodes that no link names as destination. SQLite reads the
        // destinations once into a list rather than scanning links once per
        // node (no index leads to dest_id); a NULL destination would make
        // NOT IN answer NULL for every node, and names no node anyway.
        ARBO_TRY_ASSIGN(auto query, stmts_->Run("SELECT " ARBO_NODE_COLUMNS
                                                " FROM nodes WHERE node_id NOT IN (SELECT dest_id "
                                                "FROM links WHERE dest_id IS NOT NULL)"));
        return rowsToNodes(query);
      },
      TxMode::Read);
}

Result<int64_t> DatabaseImpl::insertNode(Tx&, const std::string& name) {
  return rows_->InsertNode(name);
}

Result<int64_t> DatabaseImpl::createNode(Tx& tx, const std::string& name, int64_t parent,
                                         NodeRef* shown, bool asFirstWritten) {
  // A missing parent is named as missing before anything is written: the
  // new row could otherwise receive the very identifier asked for.
  bool literal = asFirstWritten;
  if (parent != 0) {
    ARBO_TRY_ASSIGN(auto found, getNode(tx, parent));
    if (!found) return Fail(kOriginMissing);
    if (!literal) {
      ARBO_TRY_ASSIGN(auto named, linksNameUnstored(tx));
      literal = named;
    }
  }
  ARBO_TRY_ASSIGN(const int64_t id, insertNode(tx, name));
  if (parent == 0) return id;

  // Under a parent: link it, which carries completion upward from the
  // parent's side. That propagation judged the parent (the new node is a
  // leaf below it) and every node above it, each last after all of its
  // children: they all agree with their children now. A propagation from
  // the new node would judge those same nodes again and change nothing, so
  // it is not made, unless a stored link may have come alive with the new
  // node (then it need not be a leaf).
  ARBO_TRY(createLink(tx, parent, id, literal ? nullptr : shown));
  if (!literal) return id;
  ARBO_TRY_ASSIGN(auto graph, getExistingGraph(tx, id));
  ARBO_TRY(backpropCompletion(tx, graph.get()));
  return id;
}

Result<bool> DatabaseImpl::linksNameUnstored(Tx&) {
  // The routed build takes none of the shortcuts that need no such link:
  // trees go in node by node, days are carried move by move.
  if constexpr (kReferencePaths) return true;
  ARBO_TRY_ASSIGN(const Snapshot* s, route_->ForRead());
  if (s != nullptr) return s->NamesUnstored();
  ARBO_TRY_ASSIGN(auto query, stmts_->Run("SELECT EXISTS (SELECT 1 FROM links WHERE origin_id "
                                          "NOT IN (SELECT node_id FROM nodes) OR dest_id NOT IN "
                                          "(SELECT node_id FROM nodes))"));
  ARBO_TRY_ASSIGN(auto row, query.Next());
  return row && query.Int64(0) != 0;
}

Result<NodeRef> DatabaseImpl::createNodeAndLoad(Tx& tx, const std::string& name, int64_t parent) {
  // Under a parent, the graph that the link joined holds the new node as a
  // load would give it: its only parent, no children, its row.
  NodeRef shown;
  ARBO_TRY_ASSIGN(auto id, createNode(tx, name, parent, &shown));
  if (shown) return shown;
  return getGraph(tx, id, nullptr, parent == 0);
}

Result<int64_t> DatabaseImpl::CreateNode(const std::string& name, int64_t parent) {
  return execTxValue<int64_t>([&](Tx& tx) { return createNode(tx, name, parent); });
}

Result<int64_t> DatabaseImpl::createDateNodeIfNotExists(Tx& tx, const std::string& date) {
  ARBO_TRY(multitree::ValidateDateNodeName(date));
  ARBO_TRY_ASSIGN(auto found, getNodeByName(tx, date));
  if (found) return found->ID;
  return createNode(tx, date, 0);
}

Result<int64_t> DatabaseImpl::CreateChildOfDateNode(const std::string& date,
                                                    const std::string& name) {
  return execTxValue<int64_t>([&](Tx& tx) -> Result<int64_t> {
    ARBO_TRY_ASSIGN(auto day, createDateNodeIfNotExists(tx, date));
    return createNode(tx, name, day);
  });
}

Result<NodeRef> DatabaseImpl::CreateNodeAndLoad(const std::string& name, int64_t parent) {
  return execTxValue<NodeRef>([&](Tx& tx) { return createNodeAndLoad(tx, name, parent); });
}

Result<NodeRef> DatabaseImpl::CreateChildOfDateNodeAndLoad(const std::string& date,
                                                           const std::string& name) {
  return execTxValue<NodeRef>([&](Tx& tx) -> Result<NodeRef> {
    ARBO_TRY_ASSIGN(auto day, createDateNodeIfNotExists(tx, date));
    return createNodeAndLoad(tx, name, day);
  });
}

// One statement for each column set, run in a transaction all the same so
// that the change is recorded with it like any other.
Status DatabaseImpl::UpdateNode(int64_t id, const NodeUpdate& update) {
  return execTxFunc([&](Tx&) -> Status {
    if (update.name) {
      ARBO_TRY_ASSIGN(int64_t changed, rows_->SetName(id, *update.name));
      if (changed == 0) return Fail("not found");
    }
    if (update.alias) {
      ARBO_TRY_ASSIGN(int64_t changed, rows_->SetAlias(id, *update.alias));
      if (changed == 0) return Fail(kNodeMissing);
    }
    return {};
  });
}

Status DatabaseImpl::RenameNode(int64_t id, const std::string& name) {
  return UpdateNode(id, {.name = name, .alias = std::nullopt});
}

Status DatabaseImpl::SetAlias(int64_t id, const std::string& alias) {
  return UpdateNode(id, {.name = std::nullopt, .alias = alias});
}

}  // namespace db

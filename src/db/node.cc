// Node records: single rows of the nodes table, read, inserted, renamed,
// aliased and deleted; date nodes found or created on first use.
#include <sqlite3.h>

#include "db/db_impl.h"
#include "db/reference_paths.h"
#include "db/row_cache.h"
#include "db/rows.h"
#include "db/snapshot.h"
#include "db/statement.h"
#include "multitree/try.h"
#include "multitree/validate.h"

namespace db {

Result<NodeRef> DatabaseImpl::getNode(Tx&, int64_t id) {
  auto query = stmts_->Run("SELECT " ARBO_NODE_COLUMNS " FROM nodes WHERE node_id = ?", {id});
  if (!query) return std::unexpected(query.error());
  return rowToNode(*query);
}

Result<NodeRef> DatabaseImpl::getNodeByName(Tx&, const std::string& name) {
  return rows_->NodeByName(name);
}

Result<NodeRef> DatabaseImpl::getNodeByAlias(Tx&, const std::string& alias) {
  auto query = stmts_->Run("SELECT " ARBO_NODE_COLUMNS " FROM nodes WHERE node_alias = ?", {alias});
  if (!query) return std::unexpected(query.error());
  return rowToNode(*query);
}

Result<NodeRef> DatabaseImpl::GetNode(int64_t id) {
  return execTxValue<NodeRef>([&](Tx& tx) { return getNode(tx, id); }, TxMode::Read);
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
        auto s = rows_->Get();
        if (!s) return std::unexpected(s.error());
        if (*s != nullptr) {
          std::vector<NodeRef> roots;
          for (const Snapshot::Row* row : (*s)->Roots()) {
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
        auto query = stmts_->Run("SELECT " ARBO_NODE_COLUMNS
                                 " FROM nodes WHERE node_id NOT IN (SELECT dest_id FROM "
                                 "links WHERE dest_id IS NOT NULL)");
        if (!query) return std::unexpected(query.error());
        return rowsToNodes(*query);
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
  bool literal = asFirstWritten || kReferencePaths;
  if (parent != 0) {
    auto found = getNode(tx, parent);
    if (!found) return std::unexpected(found.error());
    if (!*found) return Fail("link origin does not exist");
    if (!literal) {
      auto named = linksNameUnstored(tx);
      if (!named) return std::unexpected(named.error());
      literal = *named;
    }
  }
  auto id = insertNode(tx, name);
  if (!id || parent == 0) return id;

  // Under a parent: link it, which carries completion upward from the
  // parent's side. That propagation judged the parent (the new node is a
  // leaf below it) and every node above it, each last after all of its
  // children: they all agree with their children now. A propagation from
  // the new node would judge those same nodes again and change nothing, so
  // it is not made, unless a stored link may have come alive with the new
  // node (then it need not be a leaf).
  if (auto link = createLink(tx, parent, *id, literal ? nullptr : shown); !link) {
    return std::unexpected(link.error());
  }
  if (!literal) return id;
  auto graph = getExistingGraph(tx, *id);
  if (!graph) return std::unexpected(graph.error());
  if (auto st = backpropCompletion(tx, graph->get()); !st) return std::unexpected(st.error());
  return id;
}

Result<bool> DatabaseImpl::linksNameUnstored(Tx&) {
  auto s = rows_->Get();
  if (!s) return std::unexpected(s.error());
  if (*s != nullptr) return (*s)->NamesUnstored();
  auto query = stmts_->Run(
      "SELECT EXISTS (SELECT 1 FROM links WHERE origin_id NOT IN (SELECT node_id FROM nodes) OR "
      "dest_id NOT IN (SELECT node_id FROM nodes))");
  if (!query) return std::unexpected(query.error());
  auto row = query->Next();
  if (!row) return std::unexpected(row.error());
  return *row && query->Int64(0) != 0;
}

Result<NodeRef> DatabaseImpl::createNodeAndLoad(Tx& tx, const std::string& name, int64_t parent) {
  // Under a parent, the graph that the link joined holds the new node as a
  // load would give it: its only parent, no children, its row.
  NodeRef shown;
  auto id = createNode(tx, name, parent, &shown);
  if (!id) return std::unexpected(id.error());
  if (shown) return shown;
  return getGraph(tx, *id);
}

Result<int64_t> DatabaseImpl::CreateNode(const std::string& name, int64_t parent) {
  return execTxValue<int64_t>([&](Tx& tx) { return createNode(tx, name, parent); });
}

Result<int64_t> DatabaseImpl::createDateNodeIfNotExists(Tx& tx, const std::string& date) {
  if (auto valid = multitree::ValidateDateNodeName(date); !valid) {
    return std::unexpected(Error(valid.error()));
  }
  auto found = getNodeByName(tx, date);
  if (!found) return std::unexpected(found.error());
  if (*found) return (*found)->ID;
  return createNode(tx, date, 0);
}

Result<int64_t> DatabaseImpl::CreateChildOfDateNode(const std::string& date,
                                                    const std::string& name) {
  return execTxValue<int64_t>([&](Tx& tx) -> Result<int64_t> {
    auto day = createDateNodeIfNotExists(tx, date);
    if (!day) return std::unexpected(day.error());
    return createNode(tx, name, *day);
  });
}

Result<NodeRef> DatabaseImpl::CreateNodeAndLoad(const std::string& name, int64_t parent) {
  return execTxValue<NodeRef>([&](Tx& tx) { return createNodeAndLoad(tx, name, parent); });
}

Result<NodeRef> DatabaseImpl::CreateChildOfDateNodeAndLoad(const std::string& date,
                                                           const std::string& name) {
  return execTxValue<NodeRef>([&](Tx& tx) -> Result<NodeRef> {
    auto day = createDateNodeIfNotExists(tx, date);
    if (!day) return std::unexpected(day.error());
    return createNodeAndLoad(tx, name, *day);
  });
}

// A single statement, run in a transaction all the same so that the change
// is recorded with it like any other.
Status DatabaseImpl::RenameNode(int64_t id, const std::string& name) {
  return execTxFunc([&](Tx&) -> Status {
    ARBO_TRY_ASSIGN(int64_t changed, rows_->SetName(id, name));
    if (changed == 0) return Fail("not found");
    return {};
  });
}

Status DatabaseImpl::SetAlias(int64_t id, const std::string& alias) {
  return execTxFunc([&](Tx&) -> Status {
    ARBO_TRY_ASSIGN(int64_t changed, rows_->SetAlias(id, alias));
    if (changed == 0) return Fail("node does not exist");
    return {};
  });
}

}  // namespace db

// Rows put in as they are, and taken out again: the storage side of an
// import of an export, which judges the graph itself before it stores it.
#include "base/try.h"
#include "db/db_impl.h"
#include "db/row_cache.h"
#include "db/statement.h"

namespace db {

namespace {

Value aliasValue(const multitree::NodeRecord& n) {
  if (n.Alias.empty()) return Null;
  return n.Alias.view();
}

}  // namespace

Status DatabaseImpl::PutRows(std::span<multitree::NodeRecord> nodes, std::span<LinkRow> links) {
  return execTxFunc([&](Tx&) -> Status {
    return rows_->Unmirrored([&]() -> Status {
      for (multitree::NodeRecord& n : nodes) {
        const Value completed = OrNull(n.Completed);
        if (n.ID != 0) {
          ARBO_TRY(
              stmts_->Exec("INSERT INTO nodes (node_id, node_name, node_alias, node_created, "
                           "node_completed) VALUES (?, ?, ?, ?, ?)",
                           {n.ID, n.Name.view(), aliasValue(n), n.Created, completed}));
        } else {
          ARBO_TRY(
              stmts_->Exec("INSERT INTO nodes (node_name, node_alias, node_created, "
                           "node_completed) VALUES (?, ?, ?, ?)",
                           {n.Name.view(), aliasValue(n), n.Created, completed}));
          n.ID = stmts_->LastInsertID();
        }
      }
      for (LinkRow& l : links) {
        if (l.id != 0) {
          ARBO_TRY(stmts_->Exec("INSERT INTO links (link_id, origin_id, dest_id) VALUES (?, ?, ?)",
                                {l.id, l.origin, l.dest}));
        } else {
          ARBO_TRY(stmts_->Exec("INSERT INTO links (origin_id, dest_id) VALUES (?, ?)",
                                {l.origin, l.dest}));
          l.id = stmts_->LastInsertID();
        }
      }
      return {};
    });
  });
}

Status DatabaseImpl::DeleteRows(std::span<const int64_t> nodes, std::span<const int64_t> links) {
  return execTxFunc([&](Tx&) -> Status {
    return rows_->Unmirrored([&]() -> Status {
      for (const int64_t id : links) {
        ARBO_TRY(stmts_->Exec("DELETE FROM links WHERE link_id = ?", {id}));
      }
      for (const int64_t id : nodes) {
        ARBO_TRY(stmts_->Exec("DELETE FROM nodes WHERE node_id = ?", {id}));
      }
      return {};
    });
  });
}

}  // namespace db

// Reading both tables whole, row by row, for the commands that look at every
// node (find) or write the whole file out (export).
#include "base/try.h"
#include "db/db_impl.h"
#include "db/read_route.h"
#include "db/row_cache.h"
#include "db/rows.h"
#include "db/snapshot.h"
#include "db/statement.h"

namespace db {

namespace {

// The query of every node row, by ascending identifier: node_id is the row
// identifier, so the scan comes in its order.
constexpr const char* kAllNodes = "SELECT " ARBO_NODE_COLUMNS " FROM nodes ORDER BY node_id";

// The failure of the first node row that cannot become a node, judged by
// the types of its columns alone.
Status checkNodes(StatementCache& stmts) {
  ARBO_TRY_ASSIGN(auto query, stmts.Run(kAllNodes));
  while (true) {
    ARBO_TRY_ASSIGN(auto row, query.Next());
    if (!row) return {};
    if (!nodeRowValid(query)) return invalidNodeRecord(query.Int64(0));
  }
}

Status visitNodes(StatementCache& stmts, const Database::NodeVisitor& node) {
  ARBO_TRY_ASSIGN(auto query, stmts.Run(kAllNodes));
  NodeRef record = multitree::NewNode(0, "");
  while (true) {
    ARBO_TRY_ASSIGN(auto row, query.Next());
    if (!row) return {};
    const NodeRowView view = viewNodeRow(query);
    if (!view.valid) return invalidNodeRecord(view.id);
    record->ID = view.id;
    FillNode(*record, view);
    node(*record);
  }
}

Status visitLinks(StatementCache& stmts, const Database::LinkVisitor& link) {
  ARBO_TRY_ASSIGN(auto query,
                  stmts.Run("SELECT link_id, origin_id, dest_id FROM links ORDER BY link_id"));
  while (true) {
    ARBO_TRY_ASSIGN(auto row, query.Next());
    if (!row) return {};
    link(query.Int64(0), query.Int64(1), query.Int64(2));
  }
}

}  // namespace

Status DatabaseImpl::ReadAll(const NodeVisitor& node, const LinkVisitor& link) {
  return execTxFunc(
      [&](Tx&) -> Status {
        // A command that reads the nodes alone goes on to load the graphs
        // of some (find): the snapshot that those loads use gives the rows
        // too, so that the table is read once.
        const Snapshot* s = nullptr;
        if (node && !link) {
          ARBO_TRY_ASSIGN(s, route_->ForRead());
        }
        if (s != nullptr) {
          // Every row is judged before the first is visited.
          Status invalid;
          s->ForEachRow([&](const Snapshot::Row& row) {
            if (invalid && !row.valid) invalid = invalidNodeRecord(row.id);
          });
          if (!invalid) return invalid;
          NodeRef record = multitree::NewNode(0, "");
          s->ForEachRow([&](const Snapshot::Row& row) {
            record->ID = row.id;
            FillNode(*record, row.View());
            node(*record);
          });
          return {};
        }
        // Straight from the tables. The nodes are judged in a pass of their
        // own first, within the same read transaction, so that a damaged
        // row fails before anything is visited and a caller that writes as
        // it visits (export) never leaves its document cut off. Every link
        // row can be visited: its two columns are read as integers.
        if (node) {
          ARBO_TRY(checkNodes(*stmts_));
          ARBO_TRY(visitNodes(*stmts_, node));
        }
        if (link) ARBO_TRY(visitLinks(*stmts_, link));
        return {};
      },
      TxMode::Read);
}

}  // namespace db

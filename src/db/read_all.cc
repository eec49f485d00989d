// Reading both tables whole, row by row, for the commands that look at every
// node (find) or write the whole file out (export).
#include "base/try.h"
#include "db/db_impl.h"
#include "db/row_cache.h"
#include "db/rows.h"
#include "db/snapshot.h"
#include "db/statement.h"

namespace db {

Status DatabaseImpl::ReadAll(const NodeVisitor& node, const LinkVisitor& link) {
  return execTxFunc(
      [&](Tx&) -> Status {
        // A command that reads the nodes alone goes on to load the graphs
        // of some (find): the snapshot that those loads use gives the rows
        // too, so that the table is read once.
        const Snapshot* s = nullptr;
        if (node && !link) {
          ARBO_TRY_ASSIGN(s, rows_->Get());
        }
        if (s != nullptr) {
          NodeRef record = multitree::NewNode(0, "");
          Status invalid;
          s->ForEachRow([&](const Snapshot::Row& row) {
            if (!invalid) return;
            if (!row.valid) {
              invalid = invalidNodeRecord(row.id);
              return;
            }
            record->ID = row.id;
            FillNode(*record, row.View());
            node(*record);
          });
          return invalid;
        }
        if (node) {
          // node_id is the row identifier: the scan comes in its order.
          ARBO_TRY_ASSIGN(auto query,
                          stmts_->Run("SELECT " ARBO_NODE_COLUMNS " FROM nodes ORDER BY node_id"));
          NodeRef record = multitree::NewNode(0, "");
          while (true) {
            ARBO_TRY_ASSIGN(auto row, query.Next());
            if (!row) break;
            const NodeRowView view = viewNodeRow(query);
            if (!view.valid) return invalidNodeRecord(view.id);
            record->ID = view.id;
            FillNode(*record, view);
            node(*record);
          }
        }
        if (link) {
          ARBO_TRY_ASSIGN(auto query,
                          stmts_->Run("SELECT origin_id, dest_id FROM links ORDER BY link_id"));
          while (true) {
            ARBO_TRY_ASSIGN(auto row, query.Next());
            if (!row) break;
            link(query.Int64(0), query.Int64(1));
          }
        }
        return {};
      },
      TxMode::Read);
}

}  // namespace db

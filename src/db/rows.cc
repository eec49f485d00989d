#include "db/rows.h"
#include "multitree/try.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace db {

namespace {

bool isText(int type) { return type == SQLITE_TEXT || type == SQLITE_BLOB; }

}  // namespace

NodeRowView viewNodeRow(const Query& query) {
  // The columns by their place in ARBO_NODE_COLUMNS. node_id is the row
  // identifier and always an integer; the other columns hold what the
  // schema allows unless another program wrote them.
  NodeRowView row;
  row.id = query.Int64(0);
  const int alias = query.Type(2);
  const int completed = query.Type(4);
  row.valid = query.Type(0) == SQLITE_INTEGER && isText(query.Type(1)) &&
              (alias == SQLITE_NULL || isText(alias)) && query.Type(3) == SQLITE_INTEGER &&
              (completed == SQLITE_NULL || completed == SQLITE_INTEGER);
  if (!row.valid) return row;
  row.name = query.TextView(1);
  if (alias != SQLITE_NULL) row.alias = query.TextView(2);
  row.created = query.Int64(3);
  if (completed != SQLITE_NULL) row.completed = query.Int64(4);
  return row;
}

NodeRow readNodeRow(const Query& query) {
  NodeRowView view = viewNodeRow(query);
  return NodeRow{.id = view.id,
                 .name = std::string(view.name),
                 .alias = std::string(view.alias),
                 .created = view.created,
                 .completed = view.completed,
                 .valid = view.valid};
}

std::unexpected<Error> invalidNodeRecord(int64_t id) {
  return std::unexpected(
      Error::Damaged(Damage::kRecord, fmt::format("invalid node record in DB ({})", id)));
}

Result<multitree::NodeRef> rowToNode(Query& query) {
  ARBO_TRY_ASSIGN(auto row, query.Next());
  if (!row) return multitree::NodeRef();
  return nodeFromRow(viewNodeRow(query));
}

Result<std::vector<multitree::NodeRef>> rowsToNodes(Query& query) {
  std::vector<multitree::NodeRef> nodes;
  while (true) {
    ARBO_TRY_ASSIGN(auto row, query.Next());
    if (!row) return nodes;
    ARBO_TRY_ASSIGN(auto node, nodeFromRow(viewNodeRow(query)));
    nodes.push_back(std::move(node));
  }
}

Result<std::optional<multitree::Link>> rowToLink(Query& query) {
  ARBO_TRY_ASSIGN(auto row, query.Next());
  if (!row) return std::nullopt;
  return multitree::Link{
      .ID = query.Int64(0), .OriginID = query.Int64(1), .DestID = query.Int64(2)};
}

}  // namespace db

/*
 * Steps a query and turns its current row into a new Node or Link. Running out of rows is a
 * normal, empty result, while a failed step is passed on as the error.
 */
#include "db/rows.h"
#include "base/try.h"

#include <fmt/format.h>

namespace db {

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
    // The view points into the query's current row, so the node takes its copies before the next
    // step.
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

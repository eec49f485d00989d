// Conversion of result rows into records.
//
// A nodes row (node_id, node_name, node_alias, node_created, node_completed,
// in that order) becomes a new Node in a graph of its own, without links: a
// NULL alias becomes the empty alias, a NULL completion an absent one. A
// links row (link_id, origin_id, dest_id) becomes a Link. Each read makes new
// records; nothing is cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/statement.h"
#include "multitree/node.h"

namespace db {

// A nodes row as read, before it becomes a Node.
struct NodeRow {
  int64_t id = 0;
  std::string name;
  std::string alias;  // empty for NULL
  int64_t created = 0;
  std::optional<int64_t> completed;
  // Whether the row holds values the schema allows; only a damaged file has
  // rows that do not, and such a row cannot become a node.
  bool valid = true;
};

// A nodes row as read, its texts still in the query: valid until the query
// steps again or ends.
struct NodeRowView {
  int64_t id = 0;
  std::string_view name;
  std::string_view alias;
  int64_t created = 0;
  std::optional<int64_t> completed;
  bool valid = true;  // as NodeRow::valid
};

// The current row of a query whose columns are those of nodes, in order.
NodeRowView viewNodeRow(const Query& query);
NodeRow readNodeRow(const Query& query);

// The node a row becomes: a new node in a graph of its own. The failure
// "invalid node record in DB (%d)" for a row that is not valid.
Result<multitree::NodeRef> nodeFromRow(const NodeRow& row);

// The failure that a row which cannot become a node gives.
std::unexpected<Error> invalidNodeRecord(int64_t id);

// The current row as a new node. A row whose values the schema cannot hold
// (only in a damaged file) is a failure.
Result<multitree::NodeRef> scanToNode(const Query& query);

// The first row as a node; an empty NodeRef when there is no row.
Result<multitree::NodeRef> rowToNode(Query& query);

// Every row as a node, in the order of the rows. A failure while stepping
// or converting fails the whole list: no row is dropped.
Result<std::vector<multitree::NodeRef>> rowsToNodes(Query& query);

// The first row as a link; none when there is no row.
Result<std::optional<multitree::Link>> rowToLink(Query& query);

}  // namespace db

// A node's row: its columns, named once, and the one conversion of a row
// into a Node.
//
// Every query that reads nodes selects the columns of ARBO_NODE_COLUMNS, in
// that order, and NodeRow has a field for each. A nodes row becomes a new
// Node in a graph of its own, without links: a NULL alias becomes the empty
// alias, a NULL completion an absent one. A new column of nodes is a column
// in ARBO_NODE_COLUMNS, a field of BasicNodeRow, its reading in
// viewNodeRow, its copy in FillNode, and its place in the snapshot's rows
// and ViewNode (snapshot.h).
//
// A links row (link_id, origin_id, dest_id) becomes a Link. Each read makes
// new records; nothing is cached.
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

// The columns of nodes, in the order of NodeRow's fields: a literal, so that
// statement texts are made of it at compile time.
#define ARBO_NODE_COLUMNS "node_id, node_name, node_alias, node_created, node_completed"

// A nodes row as read, before it becomes a Node: owning its texts (NodeRow)
// or viewing them where they are kept (NodeRowView: in the query until it
// steps again or ends, or in a snapshot).
template <typename Text>
struct BasicNodeRow {
  int64_t id = 0;
  Text name;
  Text alias;  // empty for NULL
  int64_t created = 0;
  std::optional<int64_t> completed;
  // Whether the row holds values the schema allows; only a damaged file has
  // rows that do not, and such a row cannot become a node.
  bool valid = true;
};
using NodeRow = BasicNodeRow<std::string>;
using NodeRowView = BasicNodeRow<std::string_view>;

// The current row of a query that selects ARBO_NODE_COLUMNS.
[[nodiscard]] NodeRowView viewNodeRow(const Query& query);
// Whether that row is valid (BasicNodeRow::valid), judged by the types of
// its columns alone: for a check of every row that reads no values.
[[nodiscard]] bool nodeRowValid(const Query& query);
[[nodiscard]] NodeRow readNodeRow(const Query& query);

// Sets the node's fields from the row, which must be valid.
template <typename Text>
void FillNode(multitree::Node& node, const BasicNodeRow<Text>& row) {
  node.Name = row.name;
  node.Alias = row.alias;
  node.Created = row.created;
  node.Completed = row.completed;
}

// The failure that a row which cannot become a node gives:
// "invalid node record in DB (%d)".
[[nodiscard]] std::unexpected<Error> invalidNodeRecord(int64_t id);

// The node a row becomes: a new node in a graph of its own; the failure
// invalidNodeRecord for a row that is not valid.
template <typename Text>
[[nodiscard]] Result<multitree::NodeRef> nodeFromRow(const BasicNodeRow<Text>& row) {
  if (!row.valid) return invalidNodeRecord(row.id);
  multitree::NodeRef node = multitree::NewNode(row.id, "");
  FillNode(*node, row);
  return node;
}

// The first row as a node; an empty NodeRef when there is no row.
[[nodiscard]] Result<multitree::NodeRef> rowToNode(Query& query);

// Every row as a node, in the order of the rows. A failure while stepping
// or converting fails the whole list: no row is dropped.
[[nodiscard]] Result<std::vector<multitree::NodeRef>> rowsToNodes(Query& query);

// The first row as a link; none when there is no row.
[[nodiscard]] Result<std::optional<multitree::Link>> rowToLink(Query& query);

}  // namespace db

// A node's row: its columns, named once, the one reader of a row and the
// one conversion of a row into a Node.
//
// Every query that reads nodes selects the columns of ARBO_NODE_COLUMNS, in
// that order, and BasicNodeRow has a field for each, those of
// multitree::NodeRecord and whether the row is valid. A nodes row becomes a
// new Node in a graph of its own, without links: a NULL alias becomes the
// empty alias, a NULL completion an absent one.
//
// A new column of nodes touches exactly these places:
//   1. the schema and its migration (schema.h, migrate.cc);
//   2. the record, multitree::NodeRecord (multitree/node.h);
//   3. here: ARBO_NODE_COLUMNS, a field of BasicNodeRow with its copy in
//      ConvertRow and FillNode, and its reading in viewNodeRow;
//   4. the snapshot's packed row, Snapshot::Row with Pack and Unpack
//      (snapshot.h).
// That column is then stored, loaded and copied with its node. Carrying it
// further is a change of those features' own formats: whole rows put in
// (put_rows.cc) and the history's record of them (changeset_writer.h), the
// JSON export and its import (cli/export_json.cc, cli/json_document.cc),
// and the operations that sync sends (db/intents.cc, src/sync).
//
// A links row (link_id, origin_id, dest_id) becomes a Link. Each read makes
// new records; nothing is cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "db/error.h"
#include "db/statement.h"
#include "multitree/node.h"

namespace db {

// The columns of nodes, in the order of NodeRow's fields: a literal, so that
// statement texts are made of it at compile time.
#define ARBO_NODE_COLUMNS "node_id, node_name, node_alias, node_created, node_completed"

// A nodes row as read, before it becomes a Node: owning its texts (NodeRow),
// viewing them where they are kept (NodeRowView: in the query until it
// steps again or ends, or in a snapshot), or as Texts that view a
// snapshot's kept forms (KeptNodeRow, multitree::Text::View).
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
using KeptNodeRow = BasicNodeRow<multitree::Text>;

// Whether the current row of a query that selects ARBO_NODE_COLUMNS holds
// values the schema allows (BasicNodeRow::valid), given the types of its
// two columns that may be NULL: the one rule of a valid row. The columns go
// by their place in ARBO_NODE_COLUMNS. node_id is the row identifier, an
// integer in every file SQLite reads, and is not asked; the other columns
// hold what the schema allows unless another program wrote them.
[[nodiscard]] inline bool nodeRowTypesValid(const Query& query, int alias, int completed) {
  auto isText = [](int type) { return type == SQLITE_TEXT || type == SQLITE_BLOB; };
  return isText(query.Type(1)) && (alias == SQLITE_NULL || isText(alias)) &&
         query.Type(3) == SQLITE_INTEGER &&
         (completed == SQLITE_NULL || completed == SQLITE_INTEGER);
}

// Whether that row is valid, judged by the types of its columns alone: for
// a check of every row that reads no values.
[[nodiscard]] inline bool nodeRowValid(const Query& query) {
  return nodeRowTypesValid(query, query.Type(2), query.Type(4));
}

// The current row of a query that selects ARBO_NODE_COLUMNS: the one reader
// of a nodes row.
[[nodiscard]] inline NodeRowView viewNodeRow(const Query& query) {
  NodeRowView row;
  row.id = query.Int64(0);
  const int alias = query.Type(2);
  const int completed = query.Type(4);
  row.valid = nodeRowTypesValid(query, alias, completed);
  if (!row.valid) return row;
  row.name = query.TextView(1);
  if (alias != SQLITE_NULL) row.alias = query.TextView(2);
  row.created = query.Int64(3);
  if (completed != SQLITE_NULL) row.completed = query.Int64(4);
  return row;
}

// The row with its texts in another form (To made from each text).
template <typename To, typename From>
[[nodiscard]] BasicNodeRow<To> ConvertRow(const BasicNodeRow<From>& row) {
  return BasicNodeRow<To>{.id = row.id,
                          .name = To(row.name),
                          .alias = To(row.alias),
                          .created = row.created,
                          .completed = row.completed,
                          .valid = row.valid};
}

[[nodiscard]] inline NodeRow readNodeRow(const Query& query) {
  return ConvertRow<std::string>(viewNodeRow(query));
}

// Sets the node's columns from the row, which must be valid. The texts are
// copied, or moved from a row passed as an rvalue (a KeptNodeRow's Texts
// then go on viewing the snapshot's kept forms).
template <typename Row>
void FillNode(multitree::Node& node, Row&& row) {
  node.Name = std::forward<Row>(row).name;
  node.Alias = std::forward<Row>(row).alias;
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

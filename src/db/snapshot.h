// A copy of both tables in memory, read inside a transaction, from which the
// graph loader answers the questions it would otherwise ask SQLite once per
// node: a node's row, the rows of its parents and of its children.
//
// The loader's queries give their rows in an order that SQLite's plan for
// them decides: the parent query scans links in link_id order, the child
// query walks the unique index on (origin_id, dest_id) and so gives the
// children by ascending dest_id. A snapshot answers in those same orders, and
// only links whose other end is a stored node, as the queries' joins do.
// Those orders hold only for the schema this program writes and the plans
// SQLite makes for it; SnapshotFits tells whether a connection's file and
// SQLite are such, and the caller reads rows query by query when they are
// not.
//
// A snapshot is valid until the next write, unless the writer keeps it in
// step (SetCompleted, DeleteNode); its owner drops it when the transaction
// writes otherwise or ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/rows.h"
#include "db/statement.h"

namespace db {

// The graph loader's queries for the parents and for the children of a node.
inline constexpr std::string_view kParentsQuery =
    "SELECT node_id, node_name, node_alias, node_created, node_completed FROM nodes LEFT JOIN "
    "links ON node_id = origin_id WHERE dest_id = ?";
inline constexpr std::string_view kChildrenQuery =
    "SELECT node_id, node_name, node_alias, node_created, node_completed FROM nodes LEFT JOIN "
    "links ON node_id = dest_id WHERE origin_id = ?";

// Whether the file's schema is exactly the one this program writes (no other
// table, index or trigger, no planner statistics) and SQLite plans the parent
// and child queries as described above.
[[nodiscard]] Result<bool> SnapshotFits(StatementCache& stmts);

class Snapshot {
 public:
  // Reads both tables. Link rows whose ends are not integers can name no
  // node and are left out.
  static Result<std::unique_ptr<Snapshot>> Read(StatementCache& stmts);

  // The node's row; nullptr when no row has the identifier.
  const NodeRow* Find(int64_t id) const;

  // The rows of the nodes that links name as parents of id, in link_id
  // order; of its children, by ascending node identifier.
  void Parents(int64_t id, std::vector<const NodeRow*>& out) const;
  void Children(int64_t id, std::vector<const NodeRow*>& out) const;

  // The identifiers of every link that names id at either end (the links
  // that deleting its row deletes with it), each once.
  std::vector<int64_t> LinksOf(int64_t id) const;

  // Mirrors writes of the transaction: a new completion time (false when
  // the row is not one the snapshot can keep in step); the deletion of a row
  // with every link that names it.
  [[nodiscard]] bool SetCompleted(int64_t id, std::optional<int64_t> time);
  void DeleteNode(int64_t id);

 private:
  struct LinkRow {
    int64_t id;
    size_t origin;  // index into rows_, or kNone
    size_t dest;
    bool gone = false;  // deleted since the snapshot was read
  };
  static constexpr size_t kNone = SIZE_MAX;

  Snapshot() = default;
  size_t indexOf(int64_t id) const;
  void buildIndexes();

  std::vector<NodeRow> rows_;    // by ascending node_id
  std::vector<bool> rowGone_;    // deleted since the snapshot was read
  std::vector<LinkRow> links_;   // by ascending link_id
  // Links by destination, in link_id order, and by origin, by ascending
  // destination: the links of row i are byDest_[destStart_[i], destStart_[i+1]).
  std::vector<size_t> destStart_, byDest_;
  std::vector<size_t> originStart_, byOrigin_;
};

}  // namespace db

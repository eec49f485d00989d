// The shape of both tables in memory, read inside a transaction, from which
// the graph loader answers the questions it would otherwise ask SQLite once
// per node: whether a node is stored, and which nodes the parent and the
// child query give for it. The rows' values are read when the loader builds
// its nodes, so a snapshot holds only identifiers, and whether each row holds
// values the schema allows.
//
// The loader's queries give their rows in an order that SQLite's plan for
// them decides: the parent query scans links in link_id order, the child
// query walks the unique index on (origin_id, dest_id) and so gives the
// children by ascending dest_id. A snapshot answers in those same orders, and
// only with links whose other end is a stored node, as the queries' joins
// do. Those orders hold only for the schema this program writes and the
// plans SQLite makes for it; SnapshotFits tells whether a connection's file
// and SQLite are such, and the loader asks query by query when they are not.
//
// Nodes are numbered by their position in ascending identifier order. A
// snapshot stays valid while the transaction changes no row but completion
// times, and deletions it is told of (DeleteNode); its owner drops it when
// the transaction writes otherwise or ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "db/error.h"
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
  static constexpr uint32_t kNone = UINT32_MAX;

  // Reads the identifiers of both tables. Link rows whose ends are not
  // integers can name no node and are left out.
  static Result<std::unique_ptr<Snapshot>> Read(StatementCache& stmts);

  // The number of nodes, deleted ones included; node numbers are below it.
  uint32_t size() const { return static_cast<uint32_t>(ids_.size()); }
  // The number of the stored node with the identifier; kNone when none.
  uint32_t Find(int64_t id) const;
  int64_t ID(uint32_t node) const { return ids_[node]; }
  // Whether the node's row holds values the schema allows (only a damaged
  // file has rows that do not).
  bool Readable(uint32_t node) const { return readable_[node]; }

  // The nodes that links name as parents of the node, in link_id order; its
  // children, by ascending identifier. Deleted nodes and links left out.
  void Parents(uint32_t node, std::vector<uint32_t>& out) const;
  void Children(uint32_t node, std::vector<uint32_t>& out) const;

  // The identifiers of every link that names the node at either end (the
  // links that deleting its row deletes with it), each once.
  std::vector<int64_t> LinksOf(uint32_t node) const;

  // Mirrors the deletion of a node's row with every link that names it.
  void DeleteNode(uint32_t node);

 private:
  struct Link {
    int64_t id;
    uint32_t origin;  // node number, or kNone when no node has the identifier
    uint32_t dest;
  };

  Snapshot() = default;
  void buildIndexes();

  std::vector<int64_t> ids_;     // ascending
  std::vector<bool> readable_;
  std::vector<bool> deleted_;
  std::vector<Link> links_;      // ascending link_id
  std::vector<bool> linkDeleted_;
  // The links of node i by destination, in link_id order, are
  // links_[byDest_[k]] for k in [destStart_[i], destStart_[i + 1]); by
  // origin, by ascending destination, likewise.
  std::vector<uint32_t> destStart_, byDest_;
  std::vector<uint32_t> originStart_, byOrigin_;
};

}  // namespace db

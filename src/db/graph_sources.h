// Where the graph loader (graph.cc) reads the links and the rows it walks:
// the snapshot of both tables (snapshot.h), or SQLite itself, query by
// query. Both give the same nodes in the same order. Internal to the
// storage layer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/error.h"
#include "db/rows.h"
#include "db/snapshot.h"
#include "db/statement.h"
#include "multitree/node.h"

namespace db {

using multitree::Node;

// A node as the walk sees it: a number given by the source, dense from 0.
using Key = uint32_t;

// The rows the walks on this thread have looked at so far to tell whether
// they can become nodes (LinkSource::Readable): once per node met, however
// many links lead to it. Tests count work with it.
int64_t RowChecks();

// Where the walk reads which nodes a node's links lead to, and the rows of
// the nodes it met.
class LinkSource {
 public:
  virtual ~LinkSource() = default;
  // The key of the node with the identifier; none when no node has it.
  [[nodiscard]] virtual Result<std::optional<Key>> Start(int64_t id) = 0;
  // Keys are below this number.
  virtual size_t KeyCount() const = 0;
  virtual int64_t ID(Key node) const = 0;
  // The nodes the parent and the child query give for the node, in their
  // order.
  virtual Status Parents(Key node, std::vector<Key>& out) = 0;
  virtual Status Children(Key node, std::vector<Key>& out) = 0;
  // Whether the node's row can become a node.
  virtual bool Readable(Key node) const = 0;
  // Whether the source has done as much work as reading both tables once
  // would: a walk that is not done by then stops unfinished.
  virtual bool Exhausted() const { return false; }
  // At most how many links a walk can join: room reserved up front is never
  // copied as it fills (0: no bound known).
  virtual size_t LinkBound() const { return 0; }
  // Fills in the fields of nodes[i] from the row of key met[i]: the nodes
  // of one graph.
  virtual Status ReadRows(std::span<const Key> met, std::span<Node* const> nodes) = 0;
};

// Links and rows from a snapshot. Links to identifiers that no stored node
// has are left out, as the queries' joins leave them out.
class SnapshotSource : public LinkSource {
 public:
  explicit SnapshotSource(const Snapshot& s)
      : s_(s), size_(s.size()), rows_(s.RowPositionsByNumber()) {}

  // The snapshot's number of the node with the identifier; for a node that
  // no link names, a key past the snapshot's numbers, its own.
  Result<std::optional<Key>> Start(int64_t id) override;

  size_t KeyCount() const override { return size_ + lone_.size(); }
  // Read from the row where there is one: the snapshot's links and numbers
  // may be freed once the walk is done (FreeLinks).
  int64_t ID(Key node) const override {
    if (const Snapshot::Row* r = row(node)) return r->id;
    return s_.ID(node);
  }
  Status Parents(Key node, std::vector<Key>& out) override {
    if (node < size_) s_.Parents(node, out);
    keepStored(out);
    return {};
  }
  Status Children(Key node, std::vector<Key>& out) override {
    if (node < size_) s_.Children(node, out);
    keepStored(out);
    return {};
  }
  bool Readable(Key node) const override { return row(node) != nullptr && row(node)->valid; }
  size_t LinkBound() const override { return s_.LinkCount(); }
  // The names stay in the snapshot's texts, which the graph keeps.
  Status ReadRows(std::span<const Key> met, std::span<Node* const> nodes) override;

 private:
  void keepStored(std::vector<Key>& keys) const {
    std::erase_if(keys, [&](Key k) { return row(k) == nullptr; });
  }
  const Snapshot::Row* row(Key node) const {
    if (node >= size_) return lone_[node - size_];
    return rows_[node] == Snapshot::kNone ? nullptr : &s_.RowAt(rows_[node]);
  }

  const Snapshot& s_;
  const uint32_t size_;         // the snapshot's numbers
  std::vector<uint32_t> rows_;  // by key, the position of its row
  // The keys past the snapshot's: their rows, and the key of each
  // identifier.
  std::vector<const Snapshot::Row*> lone_;
  std::unordered_map<int64_t, Key> loneKeys_;
};

// Asks SQLite query by query, keeping every row it reads. Each parent
// query scans the whole links table (no index leads to dest_id), so a walk
// by queries costs about one table read per node. With a budget (rows, as
// many as both tables hold), the source is exhausted once its queries have
// stepped over more rows than that: rows scanned and rows read.
class QuerySource : public LinkSource {
 public:
  explicit QuerySource(StatementCache& stmts, int64_t budget = INT64_MAX)
      : stmts_(stmts), budget_(budget) {}

  // A node met before keeps the key it was first read with.
  Result<std::optional<Key>> Start(int64_t id) override;

  size_t KeyCount() const override { return rows_.size(); }
  int64_t ID(Key node) const override { return rows_[node].id; }
  Status Parents(Key node, std::vector<Key>& out) override {
    return run(kParentsQuery, rows_[node].id, out, false);
  }
  Status Children(Key node, std::vector<Key>& out) override {
    return run(kChildrenQuery, rows_[node].id, out, false);
  }
  bool Readable(Key node) const override { return rows_[node].valid; }
  bool Exhausted() const override { return work_ > budget_; }
  // The rows the queries stepped over so far.
  int64_t Work() const { return work_; }

  Status ReadRows(std::span<const Key> met, std::span<Node* const> nodes) override;

 private:
  // A row met again keeps the values it was first read with, as the walk
  // keeps the record it made first.
  Status run(std::string_view sql, int64_t id, std::vector<Key>& out, bool first);

  StatementCache& stmts_;
  const int64_t budget_;
  int64_t work_ = 0;
  std::vector<NodeRow> rows_;  // by key
  std::unordered_map<int64_t, Key> keys_;
};

}  // namespace db

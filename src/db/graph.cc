// Graph loading: the connected graph of a node, walked breadth-first over
// links in both directions.
//
// The walk takes each node from its queue once and joins its links then:
// parents first, then children, each in the order the loader's queries give
// their rows; a link met a second time, from its other end, is already
// joined. The walk runs on identifiers only; the nodes' rows are read when
// it is done. The joins are then checked against the multitree rules once:
// the first join that the rules refuse (the one a join-by-join check would
// have stopped at) ends the process, since the file then breaks the rules.
// Only a graph that passed is linked up and handed out.
//
// The identifiers come from a snapshot of both tables when the file and
// SQLite plan the queries as expected (snapshot.h), and from the queries
// themselves, two per node, otherwise; both give the same nodes in the same
// order.
#include <unordered_map>

#include <fmt/format.h>

#include "db/db.h"
#include "db/rows.h"
#include "db/snapshot.h"
#include "db/statement.h"
#include "multitree/link_check.h"

namespace db {

namespace {

using multitree::IndexLink;

// A node as the walk sees it: a number given by the source, dense from 0.
using Key = uint32_t;

// Where the walk reads which nodes exist and how they are linked.
class LinkSource {
 public:
  virtual ~LinkSource() = default;
  // The key of the node with the identifier; none when no row has it.
  virtual Result<std::optional<Key>> Find(int64_t id) = 0;
  // The nodes the parent and the child query give for the node, in their
  // order.
  virtual Status Parents(Key node, std::vector<Key>& out) = 0;
  virtual Status Children(Key node, std::vector<Key>& out) = 0;
  virtual int64_t ID(Key node) const = 0;
  // Whether the node's row can become a node.
  virtual bool Readable(Key node) const = 0;
  // Fills in the fields of each node from its row; nodes[key] is the node
  // of that key, or nullptr for a node not wanted.
  virtual Status ReadRows(const std::vector<Node*>& nodes, size_t wanted) = 0;
  // Keys are below this number.
  virtual size_t KeyCount() const = 0;
};

void fill(Node* n, const NodeRow& row) {
  n->Name = row.name;
  n->Alias = row.alias;
  n->Created = row.created;
  n->Completed = row.completed;
}

class SnapshotSource : public LinkSource {
 public:
  SnapshotSource(const Snapshot& s, StatementCache& stmts) : s_(s), stmts_(stmts) {}

  Result<std::optional<Key>> Find(int64_t id) override {
    Key k = s_.Find(id);
    if (k == Snapshot::kNone) return std::nullopt;
    return k;
  }
  Status Parents(Key node, std::vector<Key>& out) override {
    s_.Parents(node, out);
    return {};
  }
  Status Children(Key node, std::vector<Key>& out) override {
    s_.Children(node, out);
    return {};
  }
  int64_t ID(Key node) const override { return s_.ID(node); }
  bool Readable(Key node) const override { return s_.Readable(node); }
  size_t KeyCount() const override { return s_.size(); }

  Status ReadRows(const std::vector<Node*>& nodes, size_t wanted) override {
    // A few nodes are read one by one; many, in one pass over the table.
    if (wanted * 16 < nodes.size()) {
      for (Key k = 0; k < nodes.size(); ++k) {
        if (nodes[k] == nullptr) continue;
        auto query = stmts_.Run("SELECT * FROM nodes WHERE node_id = ?", {s_.ID(k)});
        if (!query) return std::unexpected(query.error());
        auto row = query->Next();
        if (!row) return std::unexpected(row.error());
        if (*row) fill(nodes[k], readNodeRow(*query));
      }
      return {};
    }
    auto query = stmts_.Run("SELECT * FROM nodes");
    if (!query) return std::unexpected(query.error());
    Key k = 0;
    while (true) {
      auto row = query->Next();
      if (!row) return std::unexpected(row.error());
      if (!*row) return {};
      // Both passes come in identifier order; deleted rows are gone from
      // the table but keep their number in the snapshot.
      const int64_t id = query->Int64(0);
      while (k < nodes.size() && s_.ID(k) < id) ++k;
      if (k < nodes.size() && s_.ID(k) == id && nodes[k] != nullptr) {
        fill(nodes[k], readNodeRow(*query));
      }
    }
  }

 private:
  const Snapshot& s_;
  StatementCache& stmts_;
};

// Asks SQLite query by query, keeping every row it reads.
class QuerySource : public LinkSource {
 public:
  explicit QuerySource(StatementCache& stmts) : stmts_(stmts) {}

  Result<std::optional<Key>> Find(int64_t id) override {
    std::vector<Key> found;
    if (auto st = run("SELECT * FROM nodes WHERE node_id = ?", id, found, true); !st) {
      return std::unexpected(st.error());
    }
    if (found.empty()) return std::nullopt;
    return found.front();
  }
  Status Parents(Key node, std::vector<Key>& out) override {
    return run(kParentsQuery, rows_[node].id, out, false);
  }
  Status Children(Key node, std::vector<Key>& out) override {
    return run(kChildrenQuery, rows_[node].id, out, false);
  }
  int64_t ID(Key node) const override { return rows_[node].id; }
  bool Readable(Key node) const override { return rows_[node].valid; }
  size_t KeyCount() const override { return rows_.size(); }

  Status ReadRows(const std::vector<Node*>& nodes, size_t) override {
    for (Key k = 0; k < nodes.size(); ++k) {
      if (nodes[k] != nullptr) fill(nodes[k], rows_[k]);
    }
    return {};
  }

 private:
  // A row met again keeps the values it was first read with, as the walk
  // keeps the record it made first.
  Status run(std::string_view sql, int64_t id, std::vector<Key>& out, bool first) {
    out.clear();
    auto query = stmts_.Run(sql, {id});
    if (!query) return std::unexpected(query.error());
    while (true) {
      auto row = query->Next();
      if (!row) return std::unexpected(row.error());
      if (!*row) return {};
      NodeRow read = readNodeRow(*query);
      auto [it, added] = keys_.emplace(read.id, static_cast<Key>(rows_.size()));
      if (added) rows_.push_back(std::move(read));
      out.push_back(it->second);
      if (first) return {};
    }
  }

  StatementCache& stmts_;
  std::vector<NodeRow> rows_;  // by key
  std::unordered_map<int64_t, Key> keys_;
};

// The breadth-first walk from the node with the given identifier.
Result<NodeRef> assemble(LinkSource& source, int64_t id) {
  auto start = source.Find(id);
  if (!start) return std::unexpected(start.error());
  if (!*start) return NodeRef();
  if (!source.Readable(**start)) return invalidNodeRecord(id);

  // The nodes met, in the order met, which is the queue's order; and per
  // key, the position there (kNone before the node is met).
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<Key> met{**start};
  std::vector<uint32_t> position(source.KeyCount(), kNone);
  position[**start] = 0;
  // Per position, the walk step at which the node was last joined to the
  // current node as a parent and as a child: a row repeated in one query's
  // result meets the same link again.
  std::vector<size_t> asParent{0}, asChild{0};
  std::vector<IndexLink> joins;
  std::optional<Error> failure;

  auto positionOf = [&](Key k) -> uint32_t {
    if (k >= position.size()) position.resize(std::max<size_t>(source.KeyCount(), k + 1), kNone);
    if (position[k] == kNone) {
      position[k] = static_cast<uint32_t>(met.size());
      met.push_back(k);
      asParent.push_back(0);
      asChild.push_back(0);
    }
    return position[k];
  };

  // The rows of one query become records only when every one of them can.
  auto readable = [&](const std::vector<Key>& keys) {
    for (Key k : keys) {
      if (!source.Readable(k)) {
        failure = invalidNodeRecord(source.ID(k)).error();
        return false;
      }
    }
    return true;
  };

  std::vector<Key> found;
  for (size_t current = 0; current < met.size(); ++current) {
    const size_t step = current + 1;
    if (auto st = source.Parents(met[current], found); !st) {
      failure = st.error();
      break;
    }
    if (!readable(found)) break;
    for (Key k : found) {
      uint32_t p = positionOf(k);
      // A parent taken from the queue before joined this link then.
      if (p < current || asParent[p] == step) continue;
      asParent[p] = step;
      joins.emplace_back(p, current);
    }
    if (auto st = source.Children(met[current], found); !st) {
      failure = st.error();
      break;
    }
    if (!readable(found)) break;
    for (Key k : found) {
      uint32_t c = positionOf(k);
      if (c < current || asChild[c] == step) continue;
      asChild[c] = step;
      joins.emplace_back(current, c);
    }
  }

  // The records, in the order met.
  NodeRef first = multitree::NewNode(id, "");
  std::vector<Node*> byKey(source.KeyCount(), nullptr);
  std::vector<const Node*> records;
  records.reserve(met.size());
  for (size_t i = 0; i < met.size(); ++i) {
    Node* n = i == 0 ? first.get() : first->NewInArena(source.ID(met[i]), "");
    byKey[met[i]] = n;
    records.push_back(n);
  }
  if (auto st = source.ReadRows(byKey, met.size()); !st) return std::unexpected(st.error());

  // The links joined before the walk stopped must obey the rules, whatever
  // stopped it.
  if (auto refused = multitree::FirstRefusedLink(records, joins)) {
    const IndexLink& link = joins[refused->link];
    multitree::Fatal(fmt::format("invalid multitree link in DB ({}->{}): {}",
                                 records[link.first]->ID, records[link.second]->ID,
                                 refused->error.Message()));
  }
  if (failure) return std::unexpected(std::move(*failure));
  for (const IndexLink& link : joins) {
    multitree::appendLink(byKey[met[link.first]], byKey[met[link.second]]);
  }
  return first;
}

}  // namespace

Result<std::vector<NodeRef>> Database::getParents(Tx&, int64_t id) {
  auto query = stmts_->Run(kParentsQuery, {id});
  if (!query) return std::unexpected(query.error());
  return rowsToNodes(*query);
}

Result<std::vector<NodeRef>> Database::getChildren(Tx&, int64_t id) {
  auto query = stmts_->Run(kChildrenQuery, {id});
  if (!query) return std::unexpected(query.error());
  return rowsToNodes(*query);
}

Result<bool> Database::snapshotFits() {
  if (!snapshotFits_) {
    auto fits = SnapshotFits(*stmts_);
    if (!fits) return std::unexpected(fits.error());
    snapshotFits_ = *fits;
  }
  return *snapshotFits_;
}

bool Database::snapshotCurrent() const {
  return snapshot_ && snapshotChanges_ == stmts_->TotalChanges();
}

void Database::keepSnapshot(bool mirrored) {
  if (mirrored) {
    snapshotChanges_ = stmts_->TotalChanges();
  } else {
    snapshot_.reset();
  }
}

Result<const Snapshot*> Database::snapshot(Tx&) {
  auto fits = snapshotFits();
  if (!fits) return std::unexpected(fits.error());
  if (!*fits) return nullptr;
  // Any write since the snapshot was read that it does not mirror makes it
  // stale.
  if (snapshotCurrent()) return snapshot_.get();
  auto read = Snapshot::Read(*stmts_);
  if (!read) return std::unexpected(read.error());
  snapshot_ = std::move(*read);
  snapshotChanges_ = stmts_->TotalChanges();
  return snapshot_.get();
}

Result<NodeRef> Database::getGraph(Tx& tx, int64_t id) {
  auto s = snapshot(tx);
  if (!s) return std::unexpected(s.error());
  if (*s != nullptr) {
    SnapshotSource source(**s, *stmts_);
    return assemble(source, id);
  }
  QuerySource source(*stmts_);
  return assemble(source, id);
}

Result<NodeRef> Database::getExistingGraph(Tx& tx, int64_t id) {
  auto graph = getGraph(tx, id);
  if (!graph) return graph;
  if (!*graph) return Fail("node does not exist");
  return graph;
}

Result<NodeRef> Database::GetGraph(int64_t id) {
  return execTxValue<NodeRef>([&](Tx& tx) { return getGraph(tx, id); });
}

}  // namespace db

// Graph loading: the connected graph of a node, walked breadth-first over
// links in both directions.
//
// The walk takes each node from its queue once and joins its links then:
// parents first, then children, each in the order the loader's queries give
// their rows; a link met a second time, from its other end, is already
// joined. The joins are collected and checked against the multitree rules
// once, when the walk is done; the first join that the rules refuse (the one
// a join-by-join check would have stopped at) ends the process, since the
// file then breaks the rules. Only a graph that passed is linked up and
// handed out.
//
// The rows come from a snapshot of both tables when the file and SQLite plan
// the queries as expected (snapshot.h), and from the queries themselves,
// two per node, otherwise; both give the same rows in the same order.
#include <deque>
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

// Where the walk reads its rows.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // The row of the node; nullptr when there is none.
  virtual Result<const NodeRow*> Find(int64_t id) = 0;
  // The rows of the parent and the child query for the node, in their order.
  virtual Status Parents(int64_t id, std::vector<const NodeRow*>& out) = 0;
  virtual Status Children(int64_t id, std::vector<const NodeRow*>& out) = 0;
};

class SnapshotSource : public RowSource {
 public:
  explicit SnapshotSource(const Snapshot& s) : s_(s) {}
  Result<const NodeRow*> Find(int64_t id) override { return s_.Find(id); }
  Status Parents(int64_t id, std::vector<const NodeRow*>& out) override {
    s_.Parents(id, out);
    return {};
  }
  Status Children(int64_t id, std::vector<const NodeRow*>& out) override {
    s_.Children(id, out);
    return {};
  }

 private:
  const Snapshot& s_;
};

class QuerySource : public RowSource {
 public:
  explicit QuerySource(StatementCache& stmts) : stmts_(stmts) {}

  Result<const NodeRow*> Find(int64_t id) override {
    std::vector<const NodeRow*> rows;
    if (auto st = run("SELECT * FROM nodes WHERE node_id = ?", id, rows, true); !st) {
      return std::unexpected(st.error());
    }
    return rows.empty() ? nullptr : rows.front();
  }
  Status Parents(int64_t id, std::vector<const NodeRow*>& out) override {
    return run(kParentsQuery, id, out, false);
  }
  Status Children(int64_t id, std::vector<const NodeRow*>& out) override {
    return run(kChildrenQuery, id, out, false);
  }

 private:
  Status run(std::string_view sql, int64_t id, std::vector<const NodeRow*>& out, bool first) {
    out.clear();
    auto query = stmts_.Run(sql, {id});
    if (!query) return std::unexpected(query.error());
    while (true) {
      auto row = query->Next();
      if (!row) return std::unexpected(row.error());
      if (!*row) return {};
      rows_.push_back(readNodeRow(*query));
      out.push_back(&rows_.back());
      if (first) return {};
    }
  }

  StatementCache& stmts_;
  std::deque<NodeRow> rows_;  // every row read, alive for the whole walk
};

// The breadth-first walk from the node with the given identifier.
Result<NodeRef> assemble(RowSource& source, int64_t id) {
  auto startRow = source.Find(id);
  if (!startRow) return std::unexpected(startRow.error());
  if (*startRow == nullptr) return NodeRef();
  auto start = nodeFromRow(**startRow);
  if (!start) return start;

  // The records in the order they were met, which is the queue's order.
  std::vector<Node*> nodes{start->get()};
  std::unordered_map<int64_t, size_t> seen{{id, 0}};
  std::vector<bool> walked{false};
  // Per record, the walk step at which it was last joined to the current
  // node as a parent and as a child: a row repeated in one query's result
  // meets the same link again.
  std::vector<size_t> asParent{0}, asChild{0};
  std::vector<IndexLink> joins;
  std::optional<Error> failure;

  // The record of a row: the one met before, or a new one, queued.
  auto recordOf = [&](const NodeRow& row) -> size_t {
    auto [it, added] = seen.emplace(row.id, nodes.size());
    if (added) {
      Node* n = start->get()->NewInArena(row.id, row.name);
      n->Alias = row.alias;
      n->Created = row.created;
      n->Completed = row.completed;
      nodes.push_back(n);
      walked.push_back(false);
      asParent.push_back(0);
      asChild.push_back(0);
    }
    return it->second;
  };
  // The rows of one query become records only when every one of them can.
  auto readable = [&](const std::vector<const NodeRow*>& rows) {
    for (const NodeRow* r : rows) {
      if (!r->valid) {
        failure = invalidNodeRecord(r->id).error();
        return false;
      }
    }
    return true;
  };

  std::vector<const NodeRow*> rows;
  for (size_t current = 0; current < nodes.size(); ++current) {
    const size_t step = current + 1;
    if (auto st = source.Parents(nodes[current]->ID, rows); !st) {
      failure = st.error();
      break;
    }
    if (!readable(rows)) break;
    for (const NodeRow* r : rows) {
      size_t p = recordOf(*r);
      if (walked[p] || asParent[p] == step) continue;
      asParent[p] = step;
      joins.emplace_back(p, current);
    }
    if (auto st = source.Children(nodes[current]->ID, rows); !st) {
      failure = st.error();
      break;
    }
    if (!readable(rows)) break;
    for (const NodeRow* r : rows) {
      size_t c = recordOf(*r);
      if (walked[c] || asChild[c] == step) continue;
      asChild[c] = step;
      joins.emplace_back(current, c);
    }
    walked[current] = true;
  }

  // The links joined before the walk stopped must obey the rules, whatever
  // stopped it.
  std::vector<const Node*> records(nodes.begin(), nodes.end());
  if (auto refused = multitree::FirstRefusedLink(records, joins)) {
    const IndexLink& link = joins[refused->link];
    multitree::Fatal(fmt::format("invalid multitree link in DB ({}->{}): {}", nodes[link.first]->ID,
                                 nodes[link.second]->ID, refused->error.Message()));
  }
  if (failure) return std::unexpected(std::move(*failure));
  for (const IndexLink& link : joins) multitree::appendLink(nodes[link.first], nodes[link.second]);
  return start;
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
    SnapshotSource source(**s);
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

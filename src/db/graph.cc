// Graph loading: the connected graph of a node, walked breadth-first over
// links in both directions.
//
// The walk takes each node from its queue once and joins its links then:
// parents first, then children, each in the order the loader's queries give
// their rows; a link met a second time, from its other end, is already
// joined. The walk runs on identifiers only; the nodes are made from their
// rows when it is done. The joins are then checked against the multitree rules once:
// the first join that the rules refuse (the one a join-by-join check would
// have stopped at) ends the process, since the file then breaks the rules.
// Only a graph that passed is linked up and handed out.
//
// The links and rows come from a snapshot of both tables when the file and
// SQLite plan the queries as expected (snapshot.h), and from the queries
// themselves, two per node, otherwise; both give the same nodes in the same
// order.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "db/db_impl.h"
#include "db/reference.h"
#include "db/reference_paths.h"
#include "db/row_cache.h"
#include "db/rows.h"
#include "db/snapshot.h"
#include "db/statement.h"
#include "multitree/link_check.h"
#include "multitree/try.h"

namespace db {

namespace {

using multitree::IndexLink;

// A node as the walk sees it: a number given by the source, dense from 0.
using Key = uint32_t;

// The most nodes a load after a last load reads by queries (two a node)
// before it reads the tables instead.
constexpr size_t kSmallGraph = 256;

// Where the walk reads which nodes a node's links lead to, and the rows of
// the nodes it met.
class LinkSource {
 public:
  virtual ~LinkSource() = default;
  // Keys are below this number.
  virtual size_t KeyCount() const = 0;
  virtual int64_t ID(Key node) const = 0;
  // The nodes the parent and the child query give for the node, in their
  // order.
  virtual Status Parents(Key node, std::vector<Key>& out) = 0;
  virtual Status Children(Key node, std::vector<Key>& out) = 0;
  // Whether the node's row can become a node.
  virtual bool Readable(Key node) const = 0;
  // At most how many links a walk can join: room reserved up front is never
  // copied as it fills (0: no bound known).
  virtual size_t LinkBound() const { return 0; }
  // Fills in the fields of nodes[i] from the row of key met[i].
  virtual Status ReadRows(const std::vector<Key>& met, const std::vector<Node*>& nodes) = 0;
};

void fill(Node* n, const NodeRow& row) { FillNode(*n, row); }

void fill(Node* n, const Snapshot::Row& row) { FillNode(*n, row.View()); }

// Links and rows from a snapshot. Links to identifiers that no stored node
// has are left out, as the queries' joins leave them out.
class SnapshotSource : public LinkSource {
 public:
  explicit SnapshotSource(const Snapshot& s)
      : s_(s), size_(s.size()), rows_(s.RowPositionsByNumber()) {}

  // The number of the node with the identifier, one past the snapshot's for
  // a node that no link names.
  Key KeyOf(int64_t id) {
    Key k = s_.Find(id);
    if (k != Snapshot::kNone) return k;
    lone_ = id;
    loneRow_ = s_.RowOf(id);
    return size_;
  }

  size_t KeyCount() const override { return size_ + 1; }
  // Read from the row where there is one: the snapshot's links and numbers
  // may be freed once the walk is done (FreeLinks).
  int64_t ID(Key node) const override {
    if (const Snapshot::Row* r = row(node)) return r->id;
    return node < size_ ? s_.ID(node) : lone_;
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
  Status ReadRows(const std::vector<Key>& met, const std::vector<Node*>& nodes) override {
    // The names stay in the snapshot's texts, which the graph keeps.
    if (!nodes.empty()) multitree::keepAlive(*nodes.front(), s_.Texts());
    for (size_t i = 0; i < met.size(); ++i) ViewNode(*nodes[i], *row(met[i]));
    return {};
  }

 private:
  void keepStored(std::vector<Key>& keys) const {
    std::erase_if(keys, [&](Key k) { return row(k) == nullptr; });
  }
  const Snapshot::Row* row(Key node) const {
    if (node >= size_) return loneRow_;
    return rows_[node] == Snapshot::kNone ? nullptr : &s_.RowAt(rows_[node]);
  }

  const Snapshot& s_;
  const uint32_t size_;                     // the snapshot's numbers
  std::vector<uint32_t> rows_;  // the position of each key's row (kNone: none)
  // The key past the snapshot's: its identifier and row.
  int64_t lone_ = 0;
  const Snapshot::Row* loneRow_ = nullptr;
};

// Asks SQLite query by query, keeping every row it reads.
class QuerySource : public LinkSource {
 public:
  explicit QuerySource(StatementCache& stmts) : stmts_(stmts) {}

  // The key of the node with the identifier; none when no row has it.
  Result<std::optional<Key>> Find(int64_t id) {
    std::vector<Key> found;
    ARBO_TRY(run("SELECT " ARBO_NODE_COLUMNS " FROM nodes WHERE node_id = ?", id, found, true));
    if (found.empty()) return std::nullopt;
    return found.front();
  }

  size_t KeyCount() const override { return rows_.size(); }
  int64_t ID(Key node) const override { return rows_[node].id; }
  Status Parents(Key node, std::vector<Key>& out) override {
    return run(kParentsQuery, rows_[node].id, out, false);
  }
  Status Children(Key node, std::vector<Key>& out) override {
    return run(kChildrenQuery, rows_[node].id, out, false);
  }
  bool Readable(Key node) const override { return rows_[node].valid; }

  Status ReadRows(const std::vector<Key>& met, const std::vector<Node*>& nodes) override {
    for (size_t i = 0; i < met.size(); ++i) fill(nodes[i], rows_[met[i]]);
    return {};
  }

 private:
  // A row met again keeps the values it was first read with, as the walk
  // keeps the record it made first.
  Status run(std::string_view sql, int64_t id, std::vector<Key>& out, bool first) {
    out.clear();
    ARBO_TRY_ASSIGN(auto query, stmts_.Run(sql, {id}));
    while (true) {
      ARBO_TRY_ASSIGN(auto row, query.Next());
      if (!row) return {};
      NodeRow read = readNodeRow(query);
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

// What a walk found: the nodes in the order met, which is the queue's
// order; the joins, by position in that order; and the failure that
// stopped it, if any. A walk given a limit stops, unfinished, once it has
// met more nodes than that.
struct Walk {
  std::vector<Key> met;
  std::vector<IndexLink> joins;
  std::optional<Error> failure;
  bool unfinished = false;
};

// The breadth-first walk from the start node.
Walk walk(LinkSource& source, Key start, size_t limit = SIZE_MAX) {
  constexpr uint32_t kNone = UINT32_MAX;
  Walk w;
  w.met.reserve(source.KeyCount());
  w.joins.reserve(source.LinkBound());
  w.met.push_back(start);
  // Per key, the position among the nodes met (kNone before it is met).
  std::vector<uint32_t> position(source.KeyCount(), kNone);
  position[start] = 0;
  // Per position, the walk step at which the node was last joined to the
  // current node as a parent and as a child: a row repeated in one query's
  // result meets the same link again.
  std::vector<uint32_t> asParent{0}, asChild{0};
  asParent.reserve(source.KeyCount());
  asChild.reserve(source.KeyCount());

  auto positionOf = [&](Key k) -> uint32_t {
    if (k >= position.size()) position.resize(std::max<size_t>(source.KeyCount(), k + 1), kNone);
    if (position[k] == kNone) {
      position[k] = static_cast<uint32_t>(w.met.size());
      w.met.push_back(k);
      asParent.push_back(0);
      asChild.push_back(0);
    }
    return position[k];
  };
  // The rows of one query become records only when every one of them can.
  auto readable = [&](const std::vector<Key>& keys) {
    for (Key k : keys) {
      if (!source.Readable(k)) {
        w.failure = invalidNodeRecord(source.ID(k)).error();
        return false;
      }
    }
    return true;
  };

  std::vector<Key> found;
  for (uint32_t current = 0; current < w.met.size(); ++current) {
    if (w.met.size() > limit) {
      w.unfinished = true;
      break;
    }
    const uint32_t step = current + 1;
    if (auto st = source.Parents(w.met[current], found); !st) {
      w.failure = st.error();
      break;
    }
    if (!readable(found)) break;
    for (Key k : found) {
      uint32_t p = positionOf(k);
      // A parent taken from the queue before joined this link then.
      if (p < current || asParent[p] == step) continue;
      asParent[p] = step;
      w.joins.emplace_back(p, current);
    }
    if (auto st = source.Children(w.met[current], found); !st) {
      w.failure = st.error();
      break;
    }
    if (!readable(found)) break;
    for (Key k : found) {
      uint32_t c = positionOf(k);
      if (c < current || asChild[c] == step) continue;
      asChild[c] = step;
      w.joins.emplace_back(current, c);
    }
  }
  return w;
}

// The records of the nodes a walk met, in the order met, with their rows
// read: the first is the start node.
struct Records {
  NodeRef start;
  std::vector<Node*> inOrder;
};

Result<Records> records(LinkSource& source, const Walk& w) {
  Records r;
  r.start = multitree::NewNode(source.ID(w.met[0]), "");
  r.inOrder.reserve(w.met.size());
  for (size_t i = 0; i < w.met.size(); ++i) {
    r.inOrder.push_back(i == 0 ? r.start.get() : r.start->NewInArena(source.ID(w.met[i]), ""));
  }
  ARBO_TRY(source.ReadRows(w.met, r.inOrder));
  return r;
}

// Checks the joins of a finished walk and links its records up; lists the
// nodes in `met`, in the order the walk met them, when asked.
Result<NodeRef> finish(Walk& w, Records& r, std::vector<Node*>* met, int64_t& loaded) {
  // The links joined before the walk stopped must obey the rules, whatever
  // stopped it.
  if (auto refused = multitree::FirstRefusedLink(r.inOrder, w.joins)) {
    const IndexLink& link = w.joins[refused->link];
    multitree::Fatal(fmt::format("invalid multitree link in DB ({}->{}): {}",
                                 r.inOrder[link.first]->ID, r.inOrder[link.second]->ID,
                                 refused->error.Message()));
  }
  if (w.failure) return std::unexpected(*w.failure);
  // What the walk found goes as soon as it is used: the lists take room
  // next.
  w.met = std::vector<Key>();
  multitree::appendLinks(r.inOrder, w.joins);
  w.joins = std::vector<IndexLink>();
  loaded += static_cast<int64_t>(r.inOrder.size());
  if (met != nullptr) *met = std::move(r.inOrder);
  return r.start;
}

// With a limit: no graph, and `unfinished` set, when the graph has more
// nodes than that.
Result<NodeRef> assemble(QuerySource& source, int64_t id, std::vector<Node*>* met,
                         int64_t& loaded, size_t limit = SIZE_MAX, bool* unfinished = nullptr) {
  ARBO_TRY_ASSIGN(auto start, source.Find(id));
  if (!start) return NodeRef();
  if (!source.Readable(*start)) return invalidNodeRecord(id);
  Walk w = walk(source, *start, limit);
  if (w.unfinished) {
    *unfinished = true;
    return NodeRef();
  }
  ARBO_TRY_ASSIGN(auto r, records(source, w));
  return finish(w, r, met, loaded);
}

// With `owned` (the snapshot itself, taken for this one last load), frees
// each part of the snapshot once the load is past it: the links after the
// walk, the rows once the records are read.
Result<NodeRef> assemble(const Snapshot& s, std::unique_ptr<Snapshot> owned, int64_t id,
                         std::vector<Node*>* met, int64_t& loaded) {
  // The start node's own row decides whether there is a graph at all.
  const Snapshot::Row* row = s.RowOf(id);
  if (row == nullptr) return NodeRef();
  if (!row->valid) return invalidNodeRecord(id);
  if (s.Find(id) == Snapshot::kNone) {
    // No link names the node (one just stored, say): the walk would meet
    // it alone.
    NodeRef alone = multitree::NewNode(id, "");
    fill(alone.get(), *row);
    if (met != nullptr) *met = {alone.get()};
    ++loaded;
    return alone;
  }
  auto source = std::make_unique<SnapshotSource>(s);
  Walk w = walk(*source, source->KeyOf(id));
  if (owned) owned->FreeLinks();
  ARBO_TRY_ASSIGN(auto r, records(*source, w));
  source.reset();  // its rows by key are asked no more
  if (owned) owned->FreeRows();
  return finish(w, r, met, loaded);
}

}  // namespace

Result<std::vector<NodeRef>> DatabaseImpl::getParents(Tx&, int64_t id) {
  ARBO_TRY_ASSIGN(auto query, stmts_->Run(kParentsQuery, {id}));
  return rowsToNodes(query);
}

Result<std::vector<NodeRef>> DatabaseImpl::getChildren(Tx&, int64_t id) {
  ARBO_TRY_ASSIGN(auto query, stmts_->Run(kChildrenQuery, {id}));
  return rowsToNodes(query);
}

Node* DatabaseImpl::appendStoredChild(Node& parent, int64_t id) {
  Node* n = storedIn(parent, id);
  if (n != nullptr) multitree::appendLink(&parent, n);
  return n;
}

std::optional<NodeRow> DatabaseImpl::storedRowByQuery(int64_t id) {
  if (!rows_->GivenUp()) return std::nullopt;
  // A failure here shows again on the slower path the caller takes.
  auto query = stmts_->Run("SELECT " ARBO_NODE_COLUMNS " FROM nodes WHERE node_id = ?", {id});
  if (!query) return std::nullopt;
  auto found = query->Next();
  if (!found || !*found) return std::nullopt;
  NodeRow row = readNodeRow(*query);
  if (!row.valid) return std::nullopt;
  return row;
}

Node* DatabaseImpl::storedIn(Node& graph, int64_t id) {
  if (const Snapshot* s = rows_->Current()) {
    const Snapshot::Row* row = s->RowOf(id);
    if (row == nullptr || !row->valid) return nullptr;
    Node* n = graph.NewInArena(id, "");
    fill(n, *row);
    return n;
  }
  std::optional<NodeRow> row = storedRowByQuery(id);
  if (!row) return nullptr;
  Node* n = graph.NewInArena(id, "");
  fill(n, *row);
  return n;
}

NodeRef DatabaseImpl::storedAlone(int64_t id) {
  if (const Snapshot* s = rows_->Current()) {
    const Snapshot::Row* row = s->RowOf(id);
    if (row == nullptr || !row->valid) return NodeRef();
    NodeRef n = multitree::NewNode(id, "");
    fill(n.get(), *row);
    return n;
  }
  std::optional<NodeRow> row = storedRowByQuery(id);
  if (!row) return NodeRef();
  NodeRef n = multitree::NewNode(id, "");
  fill(n.get(), *row);
  return n;
}

Result<NodeRef> DatabaseImpl::getGraph(Tx& tx, int64_t id, std::vector<Node*>* met) {
  // The hint is for the next load, whichever operation makes it: a command
  // that writes after its last load writes without the snapshot.
  const bool last = std::exchange(lastLoad_, false);
  if constexpr (kReferencePaths) return reference::getGraph(*this, tx, id, met);
  // A node that is not stored has no graph; that needs no snapshot.
  if (!rows_->Checked()) {
    ARBO_TRY_ASSIGN(auto found, getNode(tx, id));
    if (!found) return NodeRef();
  }
  // After a last load gave the snapshot up, a load the command still makes
  // is most often of a small graph (a node just stored, a target in a
  // graph of its own): the queries read one of up to kSmallGraph nodes,
  // and a larger one reads the tables again.
  if (rows_->GivenUp() && rows_->Current() == nullptr) {
    QuerySource source(*stmts_);
    bool large = false;
    ARBO_TRY_ASSIGN(auto small, assemble(source, id, met, nodesLoaded_, kSmallGraph, &large));
    if (!large) return small;
  }
  ARBO_TRY_ASSIGN(auto s, rows_->Get());
  if (s != nullptr) {
    std::unique_ptr<Snapshot> owned = last ? rows_->Take() : nullptr;
    return assemble(*s, std::move(owned), id, met, nodesLoaded_);
  }
  QuerySource source(*stmts_);
  return assemble(source, id, met, nodesLoaded_);
}

Result<NodeRef> DatabaseImpl::getExistingGraph(Tx& tx, int64_t id) {
  ARBO_TRY_ASSIGN(NodeRef graph, getGraph(tx, id));
  if (!graph) return Fail("node does not exist");
  return graph;
}

Result<NodeRef> DatabaseImpl::GetGraph(int64_t id, std::vector<Node*>* met) {
  return execTxValue<NodeRef>([&](Tx& tx) { return getGraph(tx, id, met); }, TxMode::Read);
}

}  // namespace db

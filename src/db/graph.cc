// Graph loading: the connected graph of a node, walked breadth-first over
// links in both directions.
//
// The walk takes each node from its queue once and joins its links then:
// parents first, then children, each in the order the loader's queries give
// their rows; a link met a second time, from its other end, is already
// joined. The walk runs on identifiers only; the nodes are made from their
// rows when it is done. The joins are then checked against the multitree
// rules once: the first join that the rules refuse (the one a join-by-join
// check would have stopped at) fails the load with Damage::kBrokenRule,
// since the file then breaks the rules; a load of one graph ends the
// process on it (EndOnBrokenRule). Only a graph that passed is linked up
// and handed out.
//
// A load of several nodes' graphs (GetGraphs) walks them one after another
// over the same tables in memory, from each node that no walk before met:
// connected graphs are disjoint, so a later node is either in a graph
// walked already or starts a new one. Every walk is done before any node
// is made, and the graphs are checked and linked up in the order of their
// first node, each as a load of it alone would have been: a graph that
// breaks the rules fails the load there, with the nodes of the identifiers
// before its first one handed out, as loads one by one would have given
// them before the failing one.
//
// The links and rows come from a snapshot of both tables when the file and
// SQLite plan the queries as expected (snapshot.h), and from the queries
// themselves, two per node, otherwise; both give the same nodes in the same
// order (graph_sources.h).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/try.h"
#include "db/db_impl.h"
#include "db/graph_sources.h"
#include "db/read_route.h"
#include "db/reference.h"
#include "db/reference_paths.h"
#include "db/row_cache.h"
#include "db/rows.h"
#include "db/snapshot.h"
#include "db/statement.h"
#include "multitree/link_check.h"

namespace db {

namespace {

using multitree::IndexLink;

thread_local int64_t rowChecks = 0;

void fill(Node* n, const Snapshot::Row& row) { FillNode(*n, row.View()); }

// What the walks of one load found, graph after graph: each walk met the
// nodes of one connected graph, which no other walk meets, since a start
// node that an earlier walk met is not walked from again.
struct Walks {
  // Every graph's nodes, each graph's in the order met, which is the
  // queue's order: a graph's first node is the one its walk started from.
  std::vector<Key> met;
  // Every graph's joins, each by position among its own graph's nodes.
  std::vector<IndexLink> joins;
  // Per graph, where its nodes and its joins end in those lists.
  struct End {
    size_t met;
    size_t joins;
  };
  std::vector<End> ends;
  // What stopped the last walk, whose graph then has only the joins made
  // before; a walk stops unfinished once its source is exhausted.
  std::optional<Error> failure;
  bool unfinished = false;

  size_t Begin(size_t graph) const { return graph == 0 ? 0 : ends[graph - 1].met; }
  std::span<const IndexLink> Joins(size_t graph) const {
    const size_t begin = graph == 0 ? 0 : ends[graph - 1].joins;
    return std::span(joins).subspan(begin, ends[graph].joins - begin);
  }
};

// Where a node stands among the graphs walked: its graph and its position
// among that graph's nodes.
struct Place {
  uint32_t graph;
  uint32_t position;
};

// The breadth-first walks from start nodes, one after another, over one
// source.
class Walker {
 public:
  explicit Walker(LinkSource& source) : source_(source), position_(source.KeyCount(), kNone) {
    w_.met.reserve(source.KeyCount());
    w_.joins.reserve(source.LinkBound());
    asParent_.reserve(source.KeyCount());
    asChild_.reserve(source.KeyCount());
  }

  // Where the start node stands: in the graph of the walk that met it
  // before, else in its own graph, walked now. Once a walk failed or
  // stopped unfinished, nothing more is walked.
  Place Reach(Key start) {
    if (start >= position_.size()) position_.resize(source_.KeyCount(), kNone);
    if (const uint32_t p = position_[start]; p != kNone) {
      // The graph whose nodes end past the position holds it.
      const auto it = std::upper_bound(w_.ends.begin(), w_.ends.end(), p,
                                       [](uint32_t q, const Walks::End& e) { return q < e.met; });
      const auto graph = static_cast<uint32_t>(it - w_.ends.begin());
      return Place{graph, p - static_cast<uint32_t>(w_.Begin(graph))};
    }
    const auto graph = static_cast<uint32_t>(w_.ends.size());
    walk(start);
    w_.ends.push_back({w_.met.size(), w_.joins.size()});
    return Place{graph, 0};
  }
  bool Stopped() const { return w_.failure || w_.unfinished; }

  // What the walks found; the walker's own tables go.
  Walks Done() && { return std::move(w_); }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  // The position of the node among all met, met now if not before.
  uint32_t positionOf(Key k) {
    if (k >= position_.size()) position_.resize(std::max<size_t>(source_.KeyCount(), k + 1), kNone);
    if (position_[k] == kNone) {
      position_[k] = static_cast<uint32_t>(w_.met.size());
      w_.met.push_back(k);
      asParent_.push_back(0);
      asChild_.push_back(0);
    }
    return position_[k];
  }

  // The rows of one query become records only when every one of them can.
  // A node met before was found readable then (else the walk stopped), so
  // only the rows of nodes met now are looked at.
  bool readable(const std::vector<Key>& keys) {
    for (Key k : keys) {
      const bool met = k < position_.size() && position_[k] != kNone;
      if (met) continue;
      ++rowChecks;
      if (!source_.Readable(k)) {
        w_.failure = invalidNodeRecord(source_.ID(k)).error();
        return false;
      }
    }
    return true;
  }

  void walk(Key start) {
    const auto base = static_cast<uint32_t>(w_.met.size());
    positionOf(start);
    std::vector<Key> found;
    for (uint32_t current = base; current < w_.met.size(); ++current) {
      if (source_.Exhausted()) {
        w_.unfinished = true;
        return;
      }
      // Positions count from the first graph's first node, so steps do
      // too: each is new.
      const uint32_t step = current + 1;
      if (!join(current, base, step, true, found) || !join(current, base, step, false, found)) {
        return;
      }
    }
    // The last query may have stopped short at the budget.
    if (source_.Exhausted()) w_.unfinished = true;
  }

  // Joins the current node's links to its parents or to its children, in
  // the order the source gives them; false when the walk stops there.
  bool join(uint32_t current, uint32_t base, uint32_t step, bool parents, std::vector<Key>& found) {
    const Key node = w_.met[current];
    if (auto st = parents ? source_.Parents(node, found) : source_.Children(node, found); !st) {
      w_.failure = st.error();
      return false;
    }
    if (!readable(found)) return false;
    std::vector<uint32_t>& joined = parents ? asParent_ : asChild_;
    for (Key k : found) {
      const uint32_t other = positionOf(k);
      // A node taken from the queue before joined this link then.
      if (other < current || joined[other] == step) continue;
      joined[other] = step;
      if (parents) {
        w_.joins.emplace_back(other - base, current - base);
      } else {
        w_.joins.emplace_back(current - base, other - base);
      }
    }
    return true;
  }

  LinkSource& source_;
  Walks w_;
  // Per key, the position among all nodes met (kNone before it is met).
  std::vector<uint32_t> position_;
  // Per position, the walk step at which the node was last joined to the
  // current node as a parent and as a child: a row repeated in one query's
  // result meets the same link again.
  std::vector<uint32_t> asParent_, asChild_;
};

// What a load of the graphs of some identifiers found: the walks, the
// place of each identifier's node (none when no node has it) up to the one
// whose load failed, and that failure.
struct Reached {
  Walks walks;
  std::vector<std::optional<Place>> places;
  std::optional<Error> failure;
};

// Walks the graph of each identifier in turn, unless a walk before met its
// node; a failure stops the walks there.
Reached reach(LinkSource& source, std::span<const int64_t> ids) {
  Walker walker(source);
  Reached r;
  r.places.reserve(ids.size());
  for (int64_t id : ids) {
    auto start = source.Start(id);
    if (!start) {
      r.failure = start.error();
      break;
    }
    if (!*start) {
      r.places.emplace_back();
      continue;
    }
    // The start node's own row decides whether there is a graph at all.
    if (!source.Readable(**start)) {
      r.failure = invalidNodeRecord(id).error();
      break;
    }
    const Place place = walker.Reach(**start);
    if (walker.Stopped()) break;
    r.places.push_back(place);
  }
  r.walks = std::move(walker).Done();
  if (r.walks.failure) r.failure = r.walks.failure;
  return r;
}

// The records of the nodes the walks met, with their rows read: graph
// after graph, as Walks::met. Each graph's first node owns it.
struct Records {
  std::vector<NodeRef> graphs;
  std::vector<Node*> inOrder;
};

Result<Records> records(LinkSource& source, const Walks& w) {
  Records r;
  r.graphs.reserve(w.ends.size());
  r.inOrder.reserve(w.met.size());
  for (size_t g = 0; g < w.ends.size(); ++g) {
    const size_t begin = w.Begin(g);
    NodeRef first = multitree::NewNode(source.ID(w.met[begin]), "");
    r.inOrder.push_back(first.get());
    for (size_t i = begin + 1; i < w.ends[g].met; ++i) {
      r.inOrder.push_back(first->NewInArena(source.ID(w.met[i]), ""));
    }
    const size_t size = w.ends[g].met - begin;
    ARBO_TRY(source.ReadRows(std::span(w.met).subspan(begin, size),
                             std::span(r.inOrder).subspan(begin, size)));
    r.graphs.push_back(std::move(first));
  }
  return r;
}

// Checks the joins of every graph walked, in the order walked, and links up
// each graph that its walk finished; the failure that stopped the walks,
// if any, or the first graph that breaks the rules, which comes first.
// Gives `nodes` the node of each identifier reached before that failure, in
// order (an empty NodeRef where no node has it), failure or not. For a load
// of one identifier, lists in `met` its graph's nodes in the order met, when
// asked.
Status finish(Reached& reached, Records& r, std::vector<NodeRef>& nodes, int64_t& loaded,
              std::vector<Node*>* met) {
  Walks& w = reached.walks;
  // What the walks found goes as soon as it is used: the lists take room
  // next.
  w.met = std::vector<Key>();
  // The graphs from this one on are not handed out.
  size_t refusedGraph = w.ends.size();
  for (size_t g = 0; g < w.ends.size(); ++g) {
    const size_t begin = w.Begin(g);
    const auto graph = std::span(r.inOrder).subspan(begin, w.ends[g].met - begin);
    const auto joins = w.Joins(g);
    // The links joined before a walk stopped must obey the rules, whatever
    // stopped it.
    if (auto refused = multitree::FirstRefusedLink(graph, joins)) {
      const IndexLink& link = joins[refused->link];
      reached.failure = Error::Damaged(
          Damage::kBrokenRule,
          fmt::format("invalid multitree link in DB ({}->{}): {}", graph[link.first]->ID,
                      graph[link.second]->ID, refused->error.Message()));
      refusedGraph = g;
      break;
    }
    // Only the last graph can be unfinished.
    if (w.failure && g + 1 == w.ends.size()) break;
    multitree::appendLinks(graph, joins);
    loaded += static_cast<int64_t>(graph.size());
  }
  w.joins = std::vector<IndexLink>();
  nodes.reserve(nodes.size() + reached.places.size());
  for (const std::optional<Place>& p : reached.places) {
    // The identifiers in order: the refused graph's first one is the first
    // that would not load alone.
    if (p && p->graph >= refusedGraph) break;
    nodes.push_back(p ? NodeRef(r.inOrder[w.Begin(p->graph) + p->position]) : NodeRef());
  }
  if (reached.failure) return std::unexpected(*reached.failure);
  if (met != nullptr && !w.ends.empty()) *met = std::move(r.inOrder);
  return {};
}

// The graphs of the identifiers, as finish gives them. No node at all, and
// `unfinished` set, when the source was exhausted before the walks were
// done.
Status assembleAll(QuerySource& source, std::span<const int64_t> ids, std::vector<NodeRef>& nodes,
                   int64_t& loaded, std::vector<Node*>* met = nullptr, bool* unfinished = nullptr) {
  Reached reached = reach(source, ids);
  if (reached.walks.unfinished && unfinished != nullptr) {
    *unfinished = true;
    return {};
  }
  ARBO_TRY_ASSIGN(auto r, records(source, reached.walks));
  return finish(reached, r, nodes, loaded, met);
}

// With `owned` (the snapshot itself, taken for this one last load), frees
// each part of the snapshot once the load is past it: the links after the
// walks, the rows once the records are read.
Status assembleAll(const Snapshot& s, std::unique_ptr<Snapshot> owned, std::span<const int64_t> ids,
                   std::vector<NodeRef>& nodes, int64_t& loaded,
                   std::vector<Node*>* met = nullptr) {
  auto source = std::make_unique<SnapshotSource>(s);
  Reached reached = reach(*source, ids);
  if (owned) owned->FreeLinks();
  ARBO_TRY_ASSIGN(auto r, records(*source, reached.walks));
  source.reset();  // its rows by key are asked no more
  if (owned) owned->FreeRows();
  return finish(reached, r, nodes, loaded, met);
}

// The graph of one identifier, by assembleAll.
Result<NodeRef> assemble(QuerySource& source, int64_t id, std::vector<Node*>* met, int64_t& loaded,
                         bool* unfinished = nullptr) {
  std::vector<NodeRef> nodes;
  ARBO_TRY(assembleAll(source, std::span(&id, 1), nodes, loaded, met, unfinished));
  return nodes.empty() ? NodeRef() : nodes.front();
}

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
  std::vector<NodeRef> nodes;
  ARBO_TRY(assembleAll(s, std::move(owned), std::span(&id, 1), nodes, loaded, met));
  return nodes.front();
}

}  // namespace

int64_t RowChecks() { return rowChecks; }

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

bool DatabaseImpl::fillStored(Node& n, int64_t id) {
  const ReadRoute::RowFrom from = route_->ForRow();
  if (from.source == ReadRoute::RowFrom::Source::kSnapshot) {
    const Snapshot::Row* row = from.snapshot->RowOf(id);
    if (row == nullptr || !row->valid) return false;
    fill(&n, *row);
    return true;
  }
  if (from.source == ReadRoute::RowFrom::Source::kNowhere) return false;
  // A failure here shows again on the slower path the caller takes.
  auto query = stmts_->Run("SELECT " ARBO_NODE_COLUMNS " FROM nodes WHERE node_id = ?", {id});
  if (!query) return false;
  auto found = query->Next();
  if (!found || !*found) return false;
  NodeRow row = readNodeRow(*query);
  if (!row.valid) return false;
  FillNode(n, row);
  return true;
}

Node* DatabaseImpl::storedIn(Node& graph, int64_t id) {
  Node* n = graph.NewInArena(id, "");  // left unlinked in the arena when not filled
  return fillStored(*n, id) ? n : nullptr;
}

NodeRef DatabaseImpl::storedAlone(int64_t id) {
  NodeRef n = multitree::NewNode(id, "");
  return fillStored(*n, id) ? n : NodeRef();
}

Result<NodeRef> DatabaseImpl::getGraph(Tx& tx, int64_t id, std::vector<Node*>* met,
                                       bool likelySmall) {
  auto graph = loadGraph(tx, id, met, likelySmall);
  if (!graph) EndOnBrokenRule(graph.error());
  return graph;
}

Result<NodeRef> DatabaseImpl::loadGraph(Tx& tx, int64_t id, std::vector<Node*>* met,
                                        bool likelySmall) {
  // The hint is for the next load, whichever operation makes it: a command
  // that writes after its last load writes without the snapshot.
  const bool last = route_->BeginLoad();
  if constexpr (kReferencePaths) return reference::getGraph(*this, tx, id, met);
  // A node that is not stored has no graph; that needs no snapshot.
  if (route_->LookUpFirst()) {
    ARBO_TRY_ASSIGN(auto found, getNode(tx, id));
    if (!found) return NodeRef();
  }
  const bool writing = sqlite3_txn_state(DB, "main") == SQLITE_TXN_WRITE;
  ARBO_TRY_ASSIGN(const std::optional<int64_t> budget, route_->QueriesFirst(likelySmall, writing));
  if (budget) {
    QuerySource source(*stmts_, *budget);
    bool large = false;
    ARBO_TRY_ASSIGN(auto small, assemble(source, id, met, nodesLoaded_, &large));
    if (!large) return small;
  }
  ARBO_TRY_ASSIGN(ReadRoute::Serving serving, route_->ForGraph(id, last));
  if (serving.snapshot != nullptr) {
    return assemble(*serving.snapshot, std::move(serving.owned), id, met, nodesLoaded_);
  }
  QuerySource source(*stmts_);
  return assemble(source, id, met, nodesLoaded_);
}

Status DatabaseImpl::getGraphs(Tx& tx, std::span<const int64_t> ids, std::vector<NodeRef>& nodes) {
  const bool last = route_->BeginLoad();
  if constexpr (kReferencePaths) {
    for (int64_t id : ids) {
      ARBO_TRY_ASSIGN(NodeRef node, reference::getGraph(*this, tx, id));
      nodes.push_back(std::move(node));
    }
    return {};
  }
  if (ids.empty()) return {};
  ARBO_TRY_ASSIGN(ReadRoute::Serving serving, route_->ForGraphs(last));
  if (serving.snapshot != nullptr) {
    return assembleAll(*serving.snapshot, std::move(serving.owned), ids, nodes, nodesLoaded_);
  }
  QuerySource source(*stmts_);
  return assembleAll(source, ids, nodes, nodesLoaded_);
}

Result<NodeRef> DatabaseImpl::getExistingGraph(Tx& tx, int64_t id) {
  ARBO_TRY_ASSIGN(NodeRef graph, getGraph(tx, id));
  if (!graph) return Fail(kNodeMissing);
  return graph;
}

namespace {

// The first link of the graphs walked from the identifiers that the rules
// refuse, those of judgedLast judged last.
Result<std::optional<RefusedLink>> firstRefused(LinkSource& source, std::span<const int64_t> ids,
                                                const LinkEnds& judgedLast) {
  Reached reached = reach(source, ids);
  if (reached.failure) return std::unexpected(*reached.failure);
  ARBO_TRY_ASSIGN(auto r, records(source, reached.walks));
  const Walks& w = reached.walks;
  for (size_t g = 0; g < w.ends.size(); ++g) {
    const size_t begin = w.Begin(g);
    const auto graph = std::span(r.inOrder).subspan(begin, w.ends[g].met - begin);
    std::vector<IndexLink> joins(w.Joins(g).begin(), w.Joins(g).end());
    std::stable_partition(joins.begin(), joins.end(), [&](const IndexLink& l) {
      return !judgedLast.contains(std::pair(graph[l.first]->ID, graph[l.second]->ID));
    });
    if (auto refused = multitree::FirstRefusedLink(graph, joins)) {
      const IndexLink& l = joins[refused->link];
      return RefusedLink{graph[l.first]->ID, graph[l.second]->ID, refused->error.Message()};
    }
  }
  return std::nullopt;
}

}  // namespace

Result<std::optional<RefusedLink>> DatabaseImpl::refusedLink(Tx&, std::span<const int64_t> ids,
                                                             const LinkEnds& judgedLast) {
  // The snapshot when the file allows one: the queries find a node's
  // parents by a scan of the links each.
  ARBO_TRY_ASSIGN(const Snapshot* s, route_->ForRead());
  if (s != nullptr) {
    SnapshotSource source(*s);
    return firstRefused(source, ids, judgedLast);
  }
  QuerySource source(*stmts_);
  return firstRefused(source, ids, judgedLast);
}

Result<NodeRef> DatabaseImpl::GetGraph(int64_t id, const ReadOptions& options,
                                       std::vector<Node*>* met) {
  if (options.last) LastLoad();
  // A read of one graph holds the file's read lock for as long as it reads,
  // and every writer's commit waits for it: one of a few nodes is walked
  // by queries while they cost less than reading both tables, which on a
  // large file take far longer than the walk.
  return execTxValue<NodeRef>([&](Tx& tx) { return getGraph(tx, id, met, true); }, TxMode::Read);
}

Status DatabaseImpl::GetGraphs(std::span<const int64_t> ids, std::vector<NodeRef>& nodes,
                               const ReadOptions& options) {
  if (options.last) LastLoad();
  nodes.clear();
  Status loaded;
  auto st = execTxFunc(
      [&](Tx& tx) {
        loaded = getGraphs(tx, ids, nodes);
        return loaded;
      },
      TxMode::Read);
  // A failure of the transaction itself (to begin, to commit) gives no node.
  if (!st && loaded) nodes.clear();
  return st;
}

}  // namespace db

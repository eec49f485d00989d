// Which source serves a read of nodes and links: the snapshot of both
// tables that the connection keeps in memory (snapshot.h, row_cache.h), or
// SQLite's queries. The storage operations ask here and follow the answer;
// both sources give the same nodes in the same order (graph_sources.h), so
// the choice changes only the work done, never a result.
//
// The rules:
// - No snapshot serves when the file or SQLite do not fit one
//   (SnapshotFits), nor in the reference build (reference_paths.h): the
//   queries serve every read then.
// - Otherwise a read that needs the graph (a walk, the roots, every row)
//   takes the snapshot for its transaction, read at the first need and
//   again whenever stale (RowCache::Get).
// - A graph load that is most often of a node alone (one just stored as a
//   root), and every graph load after the command's last load gave the
//   snapshot up, walks by queries first while no snapshot is current: as
//   long as they have done less work than reading both tables once would
//   (about 5/8 of that in a read transaction, which holds every writer's
//   commit while it reads). A walk not done by then reads the snapshot.
// - The command's last graph load (ReadOptions::last) takes the snapshot
//   and frees it as it goes, unless the graph is a node alone, whose load
//   frees nothing: the hint then stays for the load after it.
// - The links of a node that a removal deletes, while the foreign keys are
//   off for it, are found in the snapshot; after the command's last load
//   gave the snapshot up, by their ends in the graph that load gave.
// - A change that loads a graph again after its last load (the parent of a
//   removed or moved node, which then completes) gets the hint passed on to
//   that load: the last load frees the snapshot as it goes all the same,
//   and the later one reads the tables again at once (its graph is most of
//   the one the last load held: a walk by queries would only be given up),
//   freeing them as it goes too. Reading the tables twice costs time; in
//   return no more than one graph and the part of the snapshot that its
//   load still needs are held at once (keeping the snapshot for the later
//   load would hold it whole beside a whole graph).
// - The row of one node (one just stored, to join a graph in memory) comes
//   from the snapshot while it is current, from one query while none is
//   held, and from nowhere while a stale one is held: the caller then loads
//   the graph, which reads the snapshot again.
// - A link whose origin or target has no node is refused before its
//   origin's graph is loaded when the snapshot can tell at once: the origin
//   when the snapshot was checked in the open transaction, the target when
//   the origin's graph was loaded from the snapshot with nothing written
//   since (a command failing target after target under one origin loads
//   that graph once). Outside one transaction of many operations, a
//   current snapshot is asked before the link's write transaction begins,
//   so that a failing link takes no write lock.
//
// What RowCache keeps beside the snapshot (the graph of the last tree's
// parent, the answers kept while nothing changed) and how its writes
// mirror the rows is row_cache.h's; which of the two answers a read is
// decided here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "db/error.h"
#include "db/row_cache.h"
#include "db/snapshot.h"
#include "multitree/node.h"

namespace db {

class ReadRoute {
 public:
  explicit ReadRoute(RowCache& rows) : rows_(rows) {}
  ReadRoute(const ReadRoute&) = delete;
  ReadRoute& operator=(const ReadRoute&) = delete;

  // ---- The command's last load ----
  // The next graph load is the command's last (ReadOptions::last).
  void LastLoad() {
    last_ = true;
    passed_ = false;
  }
  // Whether the next graph load is the last.
  [[nodiscard]] bool LastPending() const { return last_; }
  // The change will load a graph again after the next load, the last (a
  // removal or move whose parent then completes): the hint passes on to
  // that later load once the change makes it (PassedOn).
  void PassOnLast() { passed_ = last_; }
  // Whether the change makes that later load now (its next load): the hint
  // passed on then comes with it, read at once; else it goes.
  void PassedOn(bool loads) {
    if (std::exchange(passed_, false) && loads) {
      last_ = true;
      atOnce_ = true;
    }
  }

  // ---- Graph loads ----
  // The snapshot a load reads, and, when the load is the command's last,
  // the snapshot itself, given up to it to free as it goes. No snapshot:
  // the queries serve.
  struct Serving {
    const Snapshot* snapshot = nullptr;
    std::unique_ptr<Snapshot> owned;
  };
  // A graph load begins: whether it is the command's last. The hint goes
  // with the load whichever source serves it.
  [[nodiscard]] bool BeginLoad() {
    const bool last = last_;
    last_ = false;
    loadAtOnce_ = std::exchange(atOnce_, false);
    return last;
  }
  // Whether a load must look its node up first: no snapshot checked in
  // the open transaction tells that the node is stored.
  [[nodiscard]] bool LookUpFirst() const;
  // The work a walk by queries may do before the load reads the snapshot
  // instead; none when the load goes to the snapshot (or to the queries
  // without bound) at once. `writing`: inside a write transaction.
  [[nodiscard]] Result<std::optional<int64_t>> QueriesFirst(bool likelySmall, bool writing);
  // The source of a load of one node's graph (ForGraph) or of several
  // nodes' (ForGraphs), as `last` (BeginLoad) says.
  [[nodiscard]] Result<Serving> ForGraph(int64_t id, bool last);
  [[nodiscard]] Result<Serving> ForGraphs(bool last);

  // ---- Other reads ----
  // The snapshot for a read that keeps it (a walk that judges links, the
  // roots, every row); nullptr: the queries serve.
  [[nodiscard]] Result<const Snapshot*> ForRead();
  // Where the row of one node is read.
  struct RowFrom {
    enum class Source { kSnapshot, kQuery, kNowhere } source;
    const Snapshot* snapshot = nullptr;  // for kSnapshot
  };
  [[nodiscard]] RowFrom ForRow() const;
  // Where the links of a node being deleted are found: with the row, by
  // SQLite, while `foreignKeys` are on; else by their ends as `loaded` (the
  // node as the command's last load gave it) names them, once that load
  // gave the snapshot up and no link of it named an identifier that no
  // node has; else in the snapshot, read for it if need be; else by a
  // query.
  [[nodiscard]] Result<RowCache::LinksGo> ForRemovedLinks(bool foreignKeys,
                                                          const multitree::Node* loaded);

  // Whether a tree stored under `parent` (0: as a root) may go in without
  // a graph of the file and without the link rules below its root: no link
  // names an identifier that its new nodes can take. The snapshot tells
  // (or told, when the last load gave it up) whether any link names an
  // identifier that no node has; for a root, while no snapshot is held or
  // given up, one scan of the links tells whether any names one above the
  // largest stored. Never so in the reference build, which stores every
  // tree as first written.
  [[nodiscard]] Result<bool> TreeNeedsNoGraph(int64_t parent);

  // ---- Links ----
  // The end of a link from origin to dest that the snapshot tells at once
  // is missing (kOriginMissing or kTargetMissing); none when it does not
  // tell, and the loads of the link find out.
  [[nodiscard]] std::optional<std::string_view> MissingEnd(int64_t origin, int64_t dest);
  // When a link is checked for a missing end before its write transaction:
  // not at all (kNo), at once from the snapshot of the read transaction
  // that ended last (kNow), or in a read transaction of its own
  // (kOwnTransaction, then CheckedAlone). `inOneTransaction`: inside a
  // transaction of many operations, which is open already.
  enum class EarlyCheck { kNo, kNow, kOwnTransaction };
  [[nodiscard]] EarlyCheck BeforeLink(bool inOneTransaction);
  // That check was the link's own: the next link checks again.
  void CheckedAlone();
  // The origin's graph was just loaded for a link.
  void OriginLoaded(int64_t origin);

 private:
  RowCache& rows_;
  bool last_ = false;        // the next graph load is the last (LastLoad)
  bool passed_ = false;      // the hint passes on to a load after the next (PassOnLast)
  bool atOnce_ = false;      // the next graph load reads the tables at once (PassedOn)
  bool loadAtOnce_ = false;  // the load begun last does (BeginLoad)
};

}  // namespace db

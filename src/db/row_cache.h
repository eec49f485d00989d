// What a connection keeps in memory of the file's rows, and the writes that
// keep it true.
//
// The snapshot of both tables (snapshot.h) answers the graph loader, the
// list of roots and the search for a node's links in place of the queries;
// when it does, and when the queries do, is read_route.h's to decide. Get
// reads the snapshot at the first need in a transaction and again whenever
// it is stale; it gives none only when the file or SQLite do not fit one
// (SnapshotFits), and never in the reference build (reference_paths.h).
//
// A snapshot is current while every write of the connection since it was
// read is mirrored in it (the connection's count of changes tells), and it
// stays in use from one transaction to the next while no other connection
// commits (SQLite's data_version tells, asked once per transaction). So
// every write to nodes and links goes through this class: it runs the
// statement and, when the snapshot was current before it, makes the same
// change to the snapshot, or drops the snapshot when it cannot. A rollback
// of writes drops it too.
//
// Beside the snapshot it keeps answers that hold while nothing has changed:
// the last node looked up by name, while neither this connection nor
// another changes the file; the origin whose graph the last link loaded and
// the graph of the parent of the last tree stored, while the connection
// changes nothing and reads no new snapshot.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db/error.h"
#include "db/snapshot.h"
#include "db/statement.h"
#include "multitree/node.h"

namespace db {

// The page cache of the connection, in KiB: small while a command reads,
// since it reads each table about once (from the snapshot on) and a small
// cache touches less memory; larger for the rest of a write transaction
// once it has written kManyWrites rows (see RowCache::TransactionOver).
inline constexpr int kReadingPageCacheKiB = 128;
inline constexpr int kWritingPageCacheKiB = 32 * 1024;
inline constexpr int64_t kManyWrites = 256;

class RowCache {
 public:
  explicit RowCache(StatementCache& stmts) : stmts_(stmts) {}
  RowCache(const RowCache&) = delete;
  RowCache& operator=(const RowCache&) = delete;

  // ---- Transactions ----
  // A transaction (or a savepoint) began: a snapshot kept from before is
  // checked against other connections' commits at its next use.
  void Began() {
    checked_ = false;
    endedAt_.reset();
  }
  // A read transaction committed: a snapshot checked in it is known to have
  // been the file when it ended.
  void Ended();
  // Before a rollback to where the connection's count of changes stood at
  // `changes`: drops what mirrors the rows when rows changed since. A
  // rollback of nothing leaves them as true as before: a command that fails
  // item after item without writing reads the tables once.
  void RollingBack(int64_t changes);
  // Drops what mirrors the rows: the file changed by other means (an undo)
  // or in a way not known.
  void Forget();
  // A write transaction committed or rolled back. One that wrote many rows
  // had its page cache grown from its kManyWrites-th row on: the pages it
  // changed, and the tree pages above them, then stay in memory instead of
  // being read again for each row. The cache is small again from here.
  void TransactionOver();
  // Runs `write`, which changes no node or link (the history's own rows),
  // keeping a current snapshot current and the answers kept while nothing
  // changed.
  [[nodiscard]] Status Aside(const std::function<Status()>& write);

  // ---- The snapshot ----
  // Whether the file and SQLite fit a snapshot, decided once.
  [[nodiscard]] Result<bool> Fits();
  // The snapshot for the open transaction, read now when there is none or
  // it is stale; nullptr when the file or SQLite do not fit one.
  [[nodiscard]] Result<const Snapshot*> Get();
  // The snapshot when it is current (it may still be stale from another
  // connection's commit until Get has checked it in the open transaction);
  // nullptr otherwise.
  [[nodiscard]] const Snapshot* Current() const;
  // Whether Get was asked in the open transaction and the snapshot is still
  // current: it answers without a query.
  [[nodiscard]] bool Checked() const { return checked_ && Current() != nullptr; }
  // Outside a transaction: whether the snapshot was checked in the read
  // transaction that ended last and the connection has run nothing since.
  // It then was the file when that transaction ended, and an answer that
  // writes nothing may be taken from it as if it were given then; Get
  // answers without a query until the next transaction begins. True once
  // for each such transaction, so that answers after the first check the
  // file again.
  [[nodiscard]] bool TakeCheckWhenLastEnded();
  // Gives up the snapshot, current or not, to a caller that uses it once
  // more and frees it; the next Get reads the tables again.
  [[nodiscard]] std::unique_ptr<Snapshot> Take() {
    givenUp_ = snapshot_ != nullptr;
    givenUpNamedUnstored_ = givenUp_ && snapshot_->NamesUnstored();
    givenUpVersion_ = version_;
    if (givenUp_)
      givenUpRows_ = static_cast<int64_t>(snapshot_->RowCount() + snapshot_->LinkCount());
    return std::move(snapshot_);
  }
  // About how many rows both tables hold, for a walk by queries to weigh
  // its work against reading them: as the snapshot given up counted them,
  // else as the largest identifiers in both tables tell (SQLite counts up
  // from 1; two lookups, no scan).
  [[nodiscard]] Result<int64_t> TableRows();
  // Whether Take gave the snapshot up and none was read since.
  [[nodiscard]] bool GivenUp() const { return givenUp_; }
  // Whether the snapshot given up had a link naming an identifier that no
  // stored node has.
  [[nodiscard]] bool GivenUpNamedUnstored() const { return givenUpNamedUnstored_; }
  // Whether no link names an identifier that no stored node has: as the
  // snapshot tells (read now if need be), or, after Take, as it told when it
  // went, while no other connection has committed since (this connection's
  // own writes keep every link's ends stored). False when the file does not
  // fit a snapshot.
  [[nodiscard]] Result<bool> NoLinkNamesUnstored();
  // Whether no link names an identifier above the largest stored (the next
  // that SQLite gives), as one scan of the links tells; kept while no other
  // connection commits.
  [[nodiscard]] Result<bool> NoLinkNamesAboveLargest();
  // Whether a snapshot is held, current or not.
  [[nodiscard]] bool Held() const { return snapshot_ != nullptr; }
  // Snapshots read so far.
  [[nodiscard]] uint64_t Reads() const { return reads_; }
  // SQLite's count of commits by other connections, as this one sees it.
  [[nodiscard]] Result<int64_t> DataVersion();

  // Runs `write`, which inserts or deletes rows of nodes and links in bulk
  // without mirroring them (an import of an export): what mirrors the rows
  // is dropped after it. The rows go in by ascending identifier, so the
  // small page cache serves them as well as a large one would.
  [[nodiscard]] Status Unmirrored(const std::function<Status()>& write);

  // ---- Writes, mirrored ----
  // Inserts a row with the name alone; its identifier.
  [[nodiscard]] Result<int64_t> InsertNode(const std::string& name);
  // Inserts the link; its identifier.
  [[nodiscard]] Result<int64_t> InsertLink(int64_t origin, int64_t dest);
  // Deletes the links from origin to dest; the number deleted.
  [[nodiscard]] Result<int64_t> DeleteLinks(int64_t origin, int64_t dest);
  // Where the links of a node being deleted are found (ReadRoute decides):
  // deleted with the row by SQLite (foreign keys on, ON DELETE CASCADE);
  // with foreign keys off, by their two ends as `loaded`, the node as the
  // last load gave it, names them; by identifier, as the snapshot lists
  // them; or by SQLite, by either end.
  enum class LinksGo { kWithRow, kByLoadedEnds, kBySnapshot, kByQuery };
  // Deletes the node's row; the number deleted. Its links go first unless
  // they go with the row. With `parentDeleted`, the node's one parent was
  // deleted before it, links and all: the link from it is not looked for
  // again.
  [[nodiscard]] Result<int64_t> DeleteNode(int64_t id, LinksGo links,
                                           const multitree::Node* loaded = nullptr,
                                           bool parentDeleted = false);
  // Sets a node's completion time (none: not completed), name or alias (the
  // empty alias: none); the number of rows changed.
  [[nodiscard]] Result<int64_t> SetCompleted(int64_t id, std::optional<int64_t> time);
  [[nodiscard]] Result<int64_t> SetName(int64_t id, const std::string& name);
  [[nodiscard]] Result<int64_t> SetAlias(int64_t id, const std::string& alias);

  // ---- Answers kept while nothing changed ----
  // The first node with the name; an empty NodeRef when none. The same
  // question asked again while neither this connection nor another has
  // changed the file is answered from memory: no index leads to a name.
  [[nodiscard]] Result<multitree::NodeRef> NodeByName(const std::string& name);
  // The origin's graph just loaded while the snapshot is current.
  void OriginLoaded(int64_t origin);
  // Whether the origin's graph loaded from the snapshot in use, with nothing
  // written since: loading it again would give the same graph, and no
  // failure. Asks Get first.
  [[nodiscard]] bool OriginLoads(int64_t origin);
  // The graph of the parent of the last tree stored, in step with the file
  // (kept by KeepParentGraph, nothing changed since); an empty NodeRef
  // otherwise, and the kept graph is dropped. Asks Get first, or, after
  // Take, whether another connection has committed since.
  [[nodiscard]] Result<multitree::NodeRef> ParentGraph(int64_t parent);
  void KeepParentGraph(multitree::NodeRef parent);
  void DropParentGraph() { kept_.reset(); }

 private:
  // A snapshot read in an earlier transaction holds while no other
  // connection has committed: checked once in each transaction against the
  // file's data version, and dropped when that moved.
  void checkVersion(int64_t version);
  // After Take: whether the data version is still the one it was taken at.
  [[nodiscard]] Result<bool> unchangedSinceGivenUp();

  // When an answer was kept: the snapshots read and the connection's count
  // of changes then.
  struct Stamp {
    uint64_t reads = 0;   // snapshots read
    int64_t changes = 0;  // the connection's count of changes
    bool operator==(const Stamp&) const = default;
  };
  Stamp now() const { return Stamp{reads_, stmts_.TotalChanges()}; }
  // After a write made while the snapshot was current: keeps it when the
  // write was mirrored in it, drops it otherwise.
  void keep(bool mirrored);
  // Before each row written: counts it, and grows the page cache at the
  // kManyWrites-th of the transaction.
  [[nodiscard]] Status writing();

  StatementCache& stmts_;
  std::optional<bool> fits_;            // decided at the first need
  std::unique_ptr<Snapshot> snapshot_;  // the tables as last read, if read
  int64_t changes_ = 0;                 // the connection's changes when last mirrored
  int64_t version_ = 0;                 // the data version when read
  bool checked_ = false;                // checked in the open transaction
  std::optional<int64_t> endedAt_;      // statements run when a checked one ended
  uint64_t reads_ = 0;                  // snapshots read so far
  bool givenUp_ = false;                // Take gave the snapshot up, none read since
  bool givenUpNamedUnstored_ = false;   // the snapshot given up had a link to no node
  int64_t givenUpVersion_ = 0;          // the data version when it was given up
  int64_t givenUpRows_ = 0;             // the rows and links it held
  // NoLinkNamesNewIdentifiers' answer by query, and the data version then.
  struct NewIdentifiers {
    bool none = false;
    int64_t version = 0;
  };
  std::optional<NewIdentifiers> newIdentifiers_;
  int64_t writes_ = 0;  // rows written in the open write transaction

  struct ByName {
    std::string name;
    multitree::NodeRef node;  // a copy; none when no node had the name
    int64_t changes = 0;
    int64_t version = 0;
  };
  std::optional<ByName> lastByName_;
  struct Loaded {
    int64_t origin = 0;
    Stamp at;
  };
  std::optional<Loaded> loadedOrigin_;
  struct Kept {
    multitree::NodeRef parent;
    Stamp at;
  };
  std::optional<Kept> kept_;
};

}  // namespace db

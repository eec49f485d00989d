// The storage handle on the database file graph.db.
//
// The file holds two tables, nodes and links, at schema version 1 (SQLite's
// user_version). Opening creates the file and its schema when missing and
// refuses newer or damaged files. Every operation that runs more than one
// statement runs in one transaction: on failure the file is as it was. Every
// value reaches SQLite as a bound parameter.
//
// Nodes come back as multitree::NodeRef; an empty NodeRef is "no node". A
// loaded graph (GetGraph) holds the node with every node connected to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/error.h"
#include "db/history.h"
#include "multitree/node.h"

struct sqlite3;

namespace db {

class Recorder;
class RowCache;
class StatementCache;

using multitree::Link;
using multitree::Node;
using multitree::NodeRef;

class Database {
 public:
  // Opens (creating when missing) the file, applies the connection settings
  // and migrates the schema. The folder must exist.
  static Result<std::unique_ptr<Database>> New(const std::string& filename);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Closes the connection; SQLite's result.
  Status Close();

  std::string Filename;  // set once the open has fully succeeded

  // Runs body with the operations it calls on this connection inside one
  // write transaction. Each operation that would run in a transaction of
  // its own runs in a savepoint of it instead: a failed one is undone alone
  // and fails as it would on its own, and the others are committed together
  // once body returns. The failure to begin or to commit; after a failed
  // commit nothing that body's operations wrote is stored. When SQLite gives
  // up the whole transaction during an operation (a full disk, for one),
  // that operation and every later one fail with that error, and so does
  // this call.
  Status InOneTransaction(const std::function<void()>& body);
  // InOneTransaction in two calls, for a caller that decides as it goes
  // where one transaction ends and the next begins. BeginTransaction opens
  // it, waiting for the write lock as any write does; the failure to
  // begin. EndTransaction commits it and gives what InOneTransaction
  // gives. TransactionLost tells whether SQLite has given up the open
  // transaction: every operation then fails until EndTransaction, which
  // gives the failure that ended it.
  // With `yieldFirst`, BeginTransaction first pauses for as long as another
  // connection waiting for a lock pauses between its tries at most, so that
  // a caller that has just ended a transaction does not take the lock again
  // before the others waiting for it had a try.
  Status BeginTransaction(bool yieldFirst = false);
  Status EndTransaction();
  bool TransactionLost() const { return oneTxFailure_.has_value(); }

  // ---- Node records ----
  Result<NodeRef> GetNode(int64_t id);
  Result<NodeRef> GetNodeByName(const std::string& name);
  Result<NodeRef> GetNodeByAlias(const std::string& alias);
  // Every node without a parent (tasks and date nodes), without links.
  Result<std::vector<NodeRef>> GetRoots();
  // A new node; under the parent when parent is not 0. The new identifier.
  Result<int64_t> CreateNode(const std::string& name, int64_t parent);
  Status RenameNode(int64_t id, const std::string& name);
  // The empty alias removes the alias.
  Status SetAlias(int64_t id, const std::string& alias);

  // ---- Graph loading ----
  // The node with its whole connected graph; an empty NodeRef when no node
  // has the identifier. With `met`, also every node of the graph, in the
  // order the load met them.
  Result<NodeRef> GetGraph(int64_t id, std::vector<Node*>* met = nullptr);
  // The same graph, loaded the first way: two queries per node and the link
  // rules checked at every join. Slow; kept as the reference for tests.
  Result<NodeRef> GetGraphReference(int64_t id);

  // The number of statements run on the connection so far: tests count the
  // work an operation does with it.
  int64_t StatementsRun() const;
  // The number of nodes that graph loads have made so far, and of snapshots
  // of the tables read: tests count work with them too.
  int64_t NodesLoaded() const { return nodesLoaded_; }
  int64_t SnapshotsRead() const;

  // ---- Completion ----
  Status CheckNode(int64_t id);
  Status UncheckNode(int64_t id);

  // ---- Links ----
  Result<std::optional<Link>> GetLink(int64_t id);
  Result<int64_t> CreateLink(int64_t origin, int64_t dest);
  Result<int64_t> CreateLinkFromDateNode(const std::string& date, int64_t dest);
  // CreateLink as first written, with two loads: slower, with the same
  // results. Kept as the reference for tests.
  Result<int64_t> CreateLinkReference(int64_t origin, int64_t dest);
  Status DeleteLinkByEndpoints(int64_t origin, int64_t dest);

  // ---- Moving ----
  // Puts dest under origin and takes it from its other parents of the same
  // kind as origin: its other date nodes when origin is a date node, its
  // other parent tasks otherwise. In one transaction: the old links are
  // deleted, the new link is judged and stored as CreateLink does, on the
  // graphs as they are without the old links, and then each old parent is
  // left as DeleteLinkByEndpoints leaves the origin of a link it removes (an
  // emptied date node goes, any other is judged against the children it
  // has left). A dest already under origin keeps that link. On any failure
  // nothing changes. Fails with "link origin does not exist", "link target
  // does not exist" or a refusal of the link rules.
  Status MoveNode(int64_t origin, int64_t dest);
  // MoveNode under the date node of the date name, created when missing
  // (and gone again when the move fails).
  Status MoveNodeToDate(const std::string& date, int64_t dest);

  // ---- Reading everything ----
  // Calls node with every stored node, by ascending identifier, as a node
  // without links (one record, refilled for each row), then link with the
  // origin and destination of every stored link, by ascending link
  // identifier; either may be empty, and its table is then not read. Both
  // tables are read in one read transaction, row by row: memory does not
  // grow with the file. A row that the schema does not allow (only in a
  // damaged file) fails with "invalid node record in DB (%d)".
  using NodeVisitor = std::function<void(const Node&)>;
  using LinkVisitor = std::function<void(int64_t origin, int64_t dest)>;
  Status ReadAll(const NodeVisitor& node, const LinkVisitor& link);

  // ---- Creation and removal ----
  Result<int64_t> CreateChildOfDateNode(const std::string& date, const std::string& name);
  // Stores a copy of the tree rooted at root (names only); the root's new ID.
  Result<int64_t> CreateTree(const Node& root, int64_t parent);
  Result<int64_t> CreateTreeAsChildOfDateNode(const std::string& date, const Node& root);
  // ---- Creation and what it created, in one transaction ----
  // Each of these creates as the operation of the same name without
  // "AndLoad" (or "AndGet"), then reads back, in the same transaction, the
  // graph of the new node (of the tree's root), or the new link. A failure of
  // either step leaves the file as it was: nothing is stored that the caller
  // is told has failed.
  Result<NodeRef> CreateNodeAndLoad(const std::string& name, int64_t parent);
  Result<NodeRef> CreateChildOfDateNodeAndLoad(const std::string& date, const std::string& name);
  // The new node (the tree's root) and everything below it are as a load
  // gives them; under a parent, the graph it hangs in is the parent's as
  // loaded from the parent, whose lists may stand in another order than a
  // load from the new node would give. The connection may keep that graph,
  // in step with its own writes, for the next tree stored under the same
  // parent (an import stores one tree after another): read it, do not
  // change it.
  Result<NodeRef> CreateTreeAndLoad(const Node& root, int64_t parent);
  Result<NodeRef> CreateTreeAsChildOfDateNodeAndLoad(const std::string& date, const Node& root);
  Result<std::optional<Link>> CreateLinkAndGet(int64_t origin, int64_t dest);
  Result<std::optional<Link>> CreateLinkFromDateNodeAndGet(const std::string& date, int64_t dest);

  // CreateTree as first written, node by node: slower, with the same
  // results. Kept as the reference for tests.
  Result<int64_t> CreateTreeReference(const Node& root, int64_t parent);
  // The removed node's former children, with the graph loaded before removal.
  Result<std::vector<NodeRef>> DeleteNode(int64_t id);
  // What DeleteNode removed: the node with its graph as loaded before the
  // removal, and the node's former children.
  struct Removal {
    NodeRef node;
    std::vector<NodeRef> orphans;
  };
  // DeleteNode, giving the removed node too.
  Result<Removal> DeleteNodeShowing(int64_t id);
  // The removed nodes: the node first, then removed descendants in walk order.
  Result<std::vector<NodeRef>> DeleteNodeRecursive(int64_t id);
  // DeleteNode (recursive false) or DeleteNodeRecursive as first written:
  // slower, with the same results. Kept as the reference for tests.
  Result<std::vector<NodeRef>> DeleteNodeReference(int64_t id, bool recursive);

  // ---- History (history.h) ----
  // From now on every write transaction that changes nodes or links stores
  // its changeset in historyFile (created when missing), under commandLine,
  // in the same transaction. A history file that cannot be used never stops
  // a change: notRecorded hears why, once, and the change is stored alone.
  void RecordChanges(std::string historyFile, std::string commandLine,
                     NotRecordedFunc notRecorded);
  // The kept changes not undone, newest first; at most limit (-1: all). No
  // history file: none.
  Result<std::vector<Change>> History(const std::string& historyFile, int64_t limit);
  // Takes back the newest change not undone, all its parts in one
  // transaction, and marks it undone. On a conflict nothing changes.
  Result<UndoResult> Undo(const std::string& historyFile);

 private:
  // Proof that a transaction is open: made only by beginTx and handed to the
  // body of execTxFunc. The private operations that take one run their
  // statements inside that transaction.
  class Tx {
    friend class Database;
    Tx() = default;
  };
  using TxFunc = std::function<Status(Tx&)>;

  // How a transaction begins. A transaction that may write takes the write
  // lock at once ("BEGIN IMMEDIATE"), so that it waits (the busy handler)
  // while another process writes. A deferred one that has read fails at once
  // at its first write when another connection holds the write lock: SQLite
  // does not wait while holding a read lock, which could deadlock. Read-only
  // transactions stay deferred ("BEGIN") so that readers share the file.
  enum class TxMode { Write, Read };

  explicit Database(sqlite3* conn);

  // SQLite's busy handler: waits for a lock held by another connection, up
  // to 5000 ms from the first refusal (db.cc).
  static int waitForLock(void* self, int tries);

  // ---- Settings, schema and transactions (db.cc, migrate.cc) ----
  Status init();
  Status migrate();
  Result<int64_t> getUserVersion();
  Status setUserVersion(int64_t version);
  // "BEGIN IMMEDIATE" or "BEGIN"; the failure to begin.
  Result<Tx> beginTx(TxMode mode);
  // Drops what mirrors the rows, unless the transaction wrote nothing, and
  // rolls back the open transaction, if SQLite has not already ended it.
  void abandonTx();
  // "COMMIT"; when it fails, abandonTx and the failure.
  Status commitTx();
  // Runs body in a transaction: "ROLLBACK" when it fails, "COMMIT" otherwise.
  // Inside InOneTransaction, in a savepoint of that transaction instead.
  Status execTxFunc(const TxFunc& body, TxMode mode = TxMode::Write);
  // Runs body in a savepoint of InOneTransaction's transaction: rolled back
  // to it when body fails, released otherwise.
  Status execSavepoint(const TxFunc& body);
  // Undo with the history attached and foreign keys off (history.cc).
  Result<UndoResult> undoLast();
  // Runs body as execTxFunc does; the value it produced once committed.
  template <typename T>
  Result<T> execTxValue(const std::function<Result<T>(Tx&)>& body, TxMode mode = TxMode::Write);
  // Runs create and then reads the link it created, in one transaction.
  Result<std::optional<Link>> createAndGet(const std::function<Result<int64_t>(Tx&)>& create);

  // ---- Node records (node.cc) ----
  Result<NodeRef> getNode(Tx& tx, int64_t id);
  Result<NodeRef> getNodeByName(Tx& tx, const std::string& name);
  Result<NodeRef> getNodeByAlias(Tx& tx, const std::string& alias);
  // Inserts a row with the name alone; its identifier.
  Result<int64_t> insertNode(Tx& tx, const std::string& name);
  // Inserts the node; with a parent other than 0 also links it under the
  // parent and carries completion upward.
  // With `shown`, under a parent, also gives the new node as linked into
  // the parent's graph in memory (CreateNodeAndLoad); it stays empty when
  // the node was created as first written. That is done always with
  // `asFirstWritten`, and whenever a link names an identifier that no
  // stored node has (linksNameUnstored).
  Result<int64_t> createNode(Tx& tx, const std::string& name, int64_t parent,
                             NodeRef* shown = nullptr, bool asFirstWritten = false);
  // Whether a link of the file may name an identifier that no stored node
  // has. A new node may then take that identifier and come with links, so
  // that the shortcuts which take a new node for one without links (no
  // propagation from it, trees stored below it without the link rules, a
  // parent's graph loaded before it) do not hold: the operations that
  // create nodes then work as first written. Never so in a file that only
  // this program has changed, whose foreign keys keep every end stored.
  Result<bool> linksNameUnstored(Tx& tx);
  // createNode, then the new node with its graph: under a parent the
  // parent's graph with the node linked in, else the node's own.
  Result<NodeRef> createNodeAndLoad(Tx& tx, const std::string& name, int64_t parent);
  Result<int64_t> createDateNodeIfNotExists(Tx& tx, const std::string& date);
  Status deleteNode(Tx& tx, int64_t id);

  // ---- Graph loading (graph.cc) ----
  Result<std::vector<NodeRef>> getParents(Tx& tx, int64_t id);
  Result<std::vector<NodeRef>> getChildren(Tx& tx, int64_t id);
  Result<NodeRef> getGraph(Tx& tx, int64_t id, std::vector<Node*>* met = nullptr);
  // getGraph, failing with "node does not exist" when no node has the
  // identifier.
  Result<NodeRef> getExistingGraph(Tx& tx, int64_t id);
  // GetGraphReference inside the open transaction; with `met`, every node
  // of the graph in the order the load met them.
  Result<NodeRef> getGraphReference(Tx& tx, int64_t id, std::vector<Node*>* met = nullptr);
  // Adds the node with the identifier, just inserted under parent and named
  // by no other link, to parent's graph in memory as parent's last child,
  // with its row as the current snapshot holds it; nullptr when the
  // snapshot is not current or does not hold the row.
  Node* appendStoredChild(Node& parent, int64_t id);
  // The node with the identifier, just inserted and named by no link, as a
  // load gives it: alone, with its row as the current snapshot holds it; an
  // empty NodeRef when the snapshot is not current or does not hold the row.
  NodeRef storedAlone(int64_t id);

  // ---- Completion (completion.cc) ----
  Status checkNode(int64_t id, bool check);
  // Stores a node's completion time (none: not completed); the number of
  // rows changed.
  Result<int64_t> setCompleted(Tx& tx, int64_t id, std::optional<int64_t> time);
  // Brings the ancestors of node's leaves in line with their children.
  Status backpropCompletion(Tx& tx, Node* node);

  // ---- Trees and removal (tree.cc, remove.cc) ----
  Result<int64_t> createTree(Tx& tx, const Node& root, int64_t parent);
  // The reference forms inside the open transaction (tree_reference.cc,
  // remove_reference.cc); the removal fills in what it removed as
  // DeleteNodeShowing (recursive false) or DeleteNodeRecursive (true) give
  // it: the node, and its former children or every removed node.
  Result<int64_t> createTreeReference(Tx& tx, const Node& root, int64_t parent);
  Status deleteNodeReference(Tx& tx, int64_t id, bool recursive, Removal& removal);
  // createTree, then the graph of the stored root.
  Result<NodeRef> createTreeAndLoad(Tx& tx, const Node& root, int64_t parent);
  // createTreeAndLoad under a parent while the snapshot is in use: the
  // parent's graph is the kept one when it is still in step, and is kept
  // for the next tree.
  Result<NodeRef> storeTreeUnder(Tx& tx, const Node& root, int64_t parent);
  // createTreeAndLoad without a parent while the snapshot is in use: the
  // stored tree is its own graph, built as it is stored.
  Result<NodeRef> storeRootTree(Tx& tx, const Node& root);
  // Inserts the nodes below the copy's root (stored already, shown as
  // `shown` in a graph in memory) as insertDescendants does, and adds each
  // to that graph as its parent's last child. False when the snapshot could
  // not follow: the graph in memory is then incomplete.
  Result<bool> insertDescendantsShown(Tx& tx, Node& copy, Node& shown);
  // The graph of the parent, as kept by the last tree stored under it when
  // it is still in step with the file, else loaded afresh.
  Result<NodeRef> parentGraph(Tx& tx, int64_t parent);
  // Inserts every node below the copy's root, itself stored already, each
  // with its link under its parent, parents before children; calls stored
  // with each node once it is stored (its ID set).
  Status insertDescendants(Tx& tx, Node& copy, const std::function<void(const Node&)>& stored);
  // Carries completion upward from each parent, not itself removed, of the
  // removed nodes, on a graph loaded from that parent after the removal.
  Status backpropSurvivingParents(Tx& tx, const std::vector<NodeRef>& removed);
  // The nodes of the list that are date nodes (no parents, a date name), in
  // list order. Meant for nodes of a loaded graph, whose parent lists are
  // complete.
  static std::vector<Node*> filterDateNodes(const std::vector<Node*>& nodes);
  // Loads the node's graph, then deletes the node's row; the graph as loaded.
  Result<NodeRef> loadAndDeleteNode(Tx& tx, int64_t id);
  // Runs body as execTxFunc does; when the snapshot fits, with foreign keys
  // off, so that deleteNode deletes each node's links itself (remove.cc).
  Status execRemovalTx(const TxFunc& body);

  // ---- Links (link.cc) ----
  Result<int64_t> insertLink(Tx& tx, int64_t origin, int64_t dest);
  // With `joined`, also gives the destination in the graph that the link
  // joined, as it stands in memory after the link.
  Result<int64_t> createLink(Tx& tx, int64_t origin, int64_t dest, NodeRef* joined = nullptr);
  Status deleteLinkByEndpoints(Tx& tx, int64_t origin, int64_t dest);
  // deleteLinkByEndpoints, then what the removal of a link leaves to do: an
  // origin that is a date node left without children is deleted, any other
  // origin and its ancestors are judged against the children left.
  Status removeLink(Tx& tx, int64_t origin, int64_t dest);
  // What removeLink does after the deletion.
  Status tidyAfterUnlink(Tx& tx, int64_t origin);
  // The body of MoveNode.
  Status moveNode(Tx& tx, int64_t origin, int64_t dest);

  sqlite3* DB = nullptr;
  // When the current wait for a lock began: the first refusal.
  std::chrono::steady_clock::time_point busySince_;
  std::unique_ptr<StatementCache> stmts_;  // every statement of the connection
  std::unique_ptr<RowCache> rows_;         // the rows in memory; every write to them
  int64_t txChanges_ = 0;                  // the connection's changes when it began
  int64_t nodesLoaded_ = 0;                // nodes made by graph loads so far
  bool foreignKeys_ = true;                // off only inside execRemovalTx
  bool inOneTx_ = false;                   // inside InOneTransaction
  std::optional<Error> oneTxFailure_;      // what ended its transaction early
  std::unique_ptr<Recorder> recorder_;     // set by RecordChanges
};

template <typename T>
Result<T> Database::execTxValue(const std::function<Result<T>(Tx&)>& body, TxMode mode) {
  T value{};
  auto st = execTxFunc(
      [&](Tx& tx) -> Status {
        auto produced = body(tx);
        if (!produced) return std::unexpected(produced.error());
        value = std::move(*produced);
        return {};
      },
      mode);
  if (!st) return std::unexpected(st.error());
  return value;
}

}  // namespace db

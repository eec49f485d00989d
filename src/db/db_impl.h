// The storage handle's implementation (db.h): the connection, its
// transactions, the rows it keeps in memory (row_cache.h) and the private
// steps that the operations are made of. Only the storage layer's own files
// include this header.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/try.h"
#include "db/db.h"
#include "db/rows.h"
#include "multitree/propagation.h"

struct sqlite3;

namespace db {

class ChangesetWriter;
class Recorder;
struct UndoTouched;
class ReadRoute;
class RowCache;
class StatementCache;

// A stored link that the link rules refuse, and their refusal.
struct RefusedLink {
  int64_t origin = 0;
  int64_t dest = 0;
  std::string why;
};

// Links by their ends, origin and destination.
struct LinkEndsHash {
  size_t operator()(const std::pair<int64_t, int64_t>& ends) const {
    return std::hash<int64_t>()(ends.first * 1000003 ^ ends.second);
  }
};
using LinkEnds = std::unordered_set<std::pair<int64_t, int64_t>, LinkEndsHash>;

class DatabaseImpl final : public Database {
 public:
  // Database::New.
  [[nodiscard]] static Result<std::unique_ptr<DatabaseImpl>> Open(const std::string& filename);
  ~DatabaseImpl() override;

  // The operations of Database, as db.h describes them.
  [[nodiscard]] Status Close() override;
  [[nodiscard]] Status BeginTransaction(const TxOptions& options = {}) override;
  [[nodiscard]] Status EndTransaction() override;
  bool TransactionLost() const override { return oneTxFailure_.has_value(); }
  [[nodiscard]] Result<NodeRef> GetNode(const NodeKey& key) override;
  [[nodiscard]] Result<std::vector<NodeRef>> GetRoots() override;
  [[nodiscard]] Status UpdateNode(int64_t id, const NodeUpdate& update) override;
  [[nodiscard]] Result<NodeRef> GetGraph(int64_t id, const ReadOptions& options = {},
                                         std::vector<Node*>* met = nullptr) override;
  [[nodiscard]] Status GetGraphs(std::span<const int64_t> ids, std::vector<NodeRef>& nodes,
                                 const ReadOptions& options = {}) override;
  [[nodiscard]] Status ReadAll(const NodeVisitor& node, const LinkVisitor& link) override;
  [[nodiscard]] Result<NodeRef> AddNode(const std::string& name, const Parent& parent,
                                        const ReadOptions& options = {}) override;
  [[nodiscard]] Result<NodeRef> AddTree(const Node& root, const Parent& parent,
                                        const ReadOptions& options = {}) override;
  [[nodiscard]] Result<std::optional<std::vector<Carried>>> CarryTasks(
      const std::string& to, std::span<const int64_t> days, const CarryChoice& keep,
      const ReadOptions& options = {}) override;
  [[nodiscard]] Status StoreTreePiece(TreePieces& tree, size_t maxNodes) override;
  [[nodiscard]] Status TakeBackTree(TreePieces& tree) override;
  [[nodiscard]] Status PutRows(std::span<multitree::NodeRecord> nodes,
                               std::span<LinkRow> links) override;
  [[nodiscard]] Status DeleteRows(std::span<const int64_t> nodes,
                                  std::span<const int64_t> links) override;
  [[nodiscard]] Status SetChecked(int64_t id, Check check,
                                  const ReadOptions& options = {}) override;
  [[nodiscard]] Result<std::optional<Link>> AddLink(const Parent& origin, int64_t dest,
                                                    const ReadOptions& options = {}) override;
  [[nodiscard]] Status RemoveLink(int64_t origin, int64_t dest,
                                  const ReadOptions& options = {}) override;
  [[nodiscard]] Status MoveNode(const Parent& origin, int64_t dest,
                                const ReadOptions& options = {}) override;
  [[nodiscard]] Result<Removal> RemoveNode(int64_t id, bool withDescendants,
                                           const ReadOptions& options = {}) override;
  void RecordChanges(std::string historyFile, std::string commandLine, NotRecordedFunc notRecorded,
                     SetAsideFunc setAside = {}) override;
  [[nodiscard]] Result<std::vector<Change>> History(const std::string& historyFile,
                                                    int64_t limit) override;
  [[nodiscard]] Result<UndoResult> Undo(const std::string& historyFile) override;

  // ---- For the storage layer's tests and reference forms ----
  // The work done on the connection so far: tests count it.
  struct Stats {
    int64_t statementsRun = 0;              // statements run
    int64_t nodesLoaded = 0;                // nodes made by graph loads
    int64_t snapshotsRead = 0;              // snapshots of the tables read
    int64_t pagesRead = 0;                  // pages read into SQLite's page cache (its misses)
    int64_t writeTransactions = 0;          // write transactions begun
    multitree::PropagationWork propagated;  // the propagations' work
  };
  [[nodiscard]] Stats TEST_Stats() const;
  // The connection, for a test that reads its settings.
  sqlite3* TEST_Connection() const { return DB; }
  // The operations in the forms they had before Parent and ReadOptions,
  // which the tests and the reference forms call: each runs in its own
  // transaction as the operation of db.h it is part of. The plain forms
  // give the new identifier and load nothing back; those with "AndLoad"
  // (or "AndGet") read back what they created as AddNode, AddTree and
  // AddLink do; those with "DateNode" hang under a day by its date.
  // InOneTransaction is BeginTransaction, body, EndTransaction.
  [[nodiscard]] Status InOneTransaction(const std::function<void()>& body);
  [[nodiscard]] Status CheckNode(int64_t id);
  [[nodiscard]] Status UncheckNode(int64_t id);
  [[nodiscard]] Result<NodeRef> GetNodeByName(const std::string& name);
  [[nodiscard]] Result<NodeRef> GetNodeByAlias(const std::string& alias);
  [[nodiscard]] Status RenameNode(int64_t id, const std::string& name);
  [[nodiscard]] Status SetAlias(int64_t id, const std::string& alias);
  [[nodiscard]] Result<int64_t> CreateNode(const std::string& name, int64_t parent);
  [[nodiscard]] Result<int64_t> CreateChildOfDateNode(const std::string& date,
                                                      const std::string& name);
  [[nodiscard]] Result<NodeRef> CreateNodeAndLoad(const std::string& name, int64_t parent);
  [[nodiscard]] Result<NodeRef> CreateChildOfDateNodeAndLoad(const std::string& date,
                                                             const std::string& name);
  [[nodiscard]] Result<int64_t> CreateTree(const Node& root, int64_t parent);
  [[nodiscard]] Result<int64_t> CreateTreeAsChildOfDateNode(const std::string& date,
                                                            const Node& root);
  [[nodiscard]] Result<NodeRef> CreateTreeAndLoad(const Node& root, int64_t parent);
  [[nodiscard]] Result<NodeRef> CreateTreeAsChildOfDateNodeAndLoad(const std::string& date,
                                                                   const Node& root);
  [[nodiscard]] Result<std::optional<Link>> GetLink(int64_t id);
  [[nodiscard]] Result<int64_t> CreateLink(int64_t origin, int64_t dest);
  [[nodiscard]] Result<int64_t> CreateLinkFromDateNode(const std::string& date, int64_t dest);
  [[nodiscard]] Result<std::optional<Link>> CreateLinkAndGet(int64_t origin, int64_t dest);
  [[nodiscard]] Result<std::optional<Link>> CreateLinkFromDateNodeAndGet(const std::string& date,
                                                                         int64_t dest);
  [[nodiscard]] Status DeleteLinkByEndpoints(int64_t origin, int64_t dest);
  // The removed node's former children, with the graph loaded before removal.
  [[nodiscard]] Result<std::vector<NodeRef>> DeleteNode(int64_t id);
  // DeleteNode, giving the removed node too (Removal's node and orphans).
  [[nodiscard]] Result<Removal> DeleteNodeShowing(int64_t id);
  // The removed nodes: the node first, then removed descendants in walk order.
  [[nodiscard]] Result<std::vector<NodeRef>> DeleteNodeRecursive(int64_t id);
  // Both removals as Database::RemoveNode gives them: with `recursive`,
  // Removal's node and removed, else its node and orphans.
  [[nodiscard]] Result<Removal> removeNode(int64_t id, bool recursive);
  // The next graph load is the command's last (ReadOptions::last).
  void LastLoad();

  // ---- The steps the operations are made of ----
  // For the storage layer's own files, the reference forms (reference.h)
  // among them.

  // Proof that a transaction is open: made only by beginTx and handed to the
  // body of execTxFunc. The steps that take one run their statements inside
  // that transaction.
  class Tx {
    friend class DatabaseImpl;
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

  // Runs body in a transaction: "ROLLBACK" when it fails, "COMMIT" otherwise.
  // Inside InOneTransaction, in a savepoint of that transaction instead.
  [[nodiscard]] Status execTxFunc(const TxFunc& body, TxMode mode = TxMode::Write);
  // Runs body as execTxFunc does; the value it produced once committed.
  template <typename T>
  [[nodiscard]] Result<T> execTxValue(const std::function<Result<T>(Tx&)>& body,
                                      TxMode mode = TxMode::Write);
  // Runs create and then reads the link it created, in one transaction.
  [[nodiscard]] Result<std::optional<Link>> createAndGet(
      const std::function<Result<int64_t>(Tx&)>& create);

  // ---- Node records (node.cc) ----
  [[nodiscard]] Result<NodeRef> getNode(Tx& tx, int64_t id);
  [[nodiscard]] Result<NodeRef> getNodeByName(Tx& tx, const std::string& name);
  [[nodiscard]] Result<NodeRef> getNodeByAlias(Tx& tx, const std::string& alias);
  // Inserts a row with the name alone; its identifier.
  [[nodiscard]] Result<int64_t> insertNode(Tx& tx, const std::string& name);
  // Inserts the node; with a parent other than 0 also links it under the
  // parent and carries completion upward.
  // With `shown`, under a parent, also gives the new node as linked into
  // the parent's graph in memory (CreateNodeAndLoad); it stays empty when
  // the node was created as first written. That is done always with
  // `asFirstWritten`, and whenever a link names an identifier that no
  // stored node has (linksNameUnstored).
  [[nodiscard]] Result<int64_t> createNode(Tx& tx, const std::string& name, int64_t parent,
                                           NodeRef* shown = nullptr, bool asFirstWritten = false);
  // Whether a link of the file may name an identifier that no stored node
  // has. A new node may then take that identifier and come with links, so
  // that the shortcuts which take a new node for one without links (no
  // propagation from it, trees stored below it without the link rules, a
  // parent's graph loaded before it) do not hold: the operations that
  // create nodes then work as first written. Never so in a file that only
  // this program has changed, whose foreign keys keep every end stored.
  [[nodiscard]] Result<bool> linksNameUnstored(Tx& tx);
  // createNode, then the new node with its graph: under a parent the
  // parent's graph with the node linked in, else the node's own.
  [[nodiscard]] Result<NodeRef> createNodeAndLoad(Tx& tx, const std::string& name, int64_t parent);
  [[nodiscard]] Result<int64_t> createDateNodeIfNotExists(Tx& tx, const std::string& date);
  // With `loaded`, the node as the removal's load gave it, and whether its
  // one parent was deleted before it (RowCache::DeleteNode).
  [[nodiscard]] Status deleteNode(Tx& tx, int64_t id, const Node* loaded = nullptr,
                                  bool parentDeleted = false);

  // ---- Graph loading (graph.cc) ----
  [[nodiscard]] Result<std::vector<NodeRef>> getParents(Tx& tx, int64_t id);
  [[nodiscard]] Result<std::vector<NodeRef>> getChildren(Tx& tx, int64_t id);
  // After LastLoad, the snapshot in use is taken and freed as the load goes.
  // `likelySmall`: the graph is most often the node alone (one just stored
  // as a root): without a snapshot in memory, it is walked by queries while
  // they cost less than reading the tables. A graph that breaks the
  // multitree rules ends the process (EndOnBrokenRule).
  [[nodiscard]] Result<NodeRef> getGraph(Tx& tx, int64_t id, std::vector<Node*>* met = nullptr,
                                         bool likelySmall = false);
  // getGraph, failing with Damage::kBrokenRule in place of ending the
  // process.
  [[nodiscard]] Result<NodeRef> loadGraph(Tx& tx, int64_t id, std::vector<Node*>* met,
                                          bool likelySmall);
  // The body of GetGraphs; appends to `nodes`.
  [[nodiscard]] Status getGraphs(Tx& tx, std::span<const int64_t> ids, std::vector<NodeRef>& nodes);
  // The first link of the stored graphs of the identifiers that the link
  // rules refuse, the links of judgedLast (origin, destination) judged
  // after all others, so that a fault they bring is named by one of them;
  // none when the graphs keep the rules. Never fatal: the way to judge rows
  // put in without the rules (undo). Reads the tables as the transaction
  // sees them: the rows in memory must have been dropped (RowCache::Forget)
  // before anything was written past them.
  [[nodiscard]] Result<std::optional<RefusedLink>> refusedLink(Tx& tx, std::span<const int64_t> ids,
                                                               const LinkEnds& judgedLast);
  // getGraph, failing with "node does not exist" when no node has the
  // identifier.
  [[nodiscard]] Result<NodeRef> getExistingGraph(Tx& tx, int64_t id);
  // Adds the node with the identifier, just inserted under parent and named
  // by no other link, to parent's graph in memory as parent's last child,
  // with its row as the current snapshot holds it (read by a query once a
  // last load has taken the snapshot); nullptr when there is no such row.
  Node* appendStoredChild(Node& parent, int64_t id);
  // The node with the identifier, just inserted and named by no link, as a
  // load gives it: alone, with its row as appendStoredChild finds it; an
  // empty NodeRef when there is no such row.
  NodeRef storedAlone(int64_t id);
  // The node as storedAlone gives it, but made in the arena of `graph`'s
  // graph and linked to nothing yet; nullptr when storedAlone gives none.
  Node* storedIn(Node& graph, int64_t id);
  // Fills the node with the stored row of the identifier, as the current
  // snapshot holds it or, when no snapshot is held (a last load took it, or
  // none was read), as a query reads it; false when there is no such valid
  // row.
  bool fillStored(Node& n, int64_t id);

  // ---- Completion (completion.cc) ----
  [[nodiscard]] Status checkNode(int64_t id, bool check);
  // SetChecked with Check::GivenBack.
  [[nodiscard]] Status giveBackCompletion(int64_t id, int64_t time);
  // Stores a node's completion time (none: not completed); the number of
  // rows changed.
  [[nodiscard]] Result<int64_t> setCompleted(Tx& tx, int64_t id, std::optional<int64_t> time);
  // Brings the ancestors of node's leaves in line with their children.
  [[nodiscard]] Status backpropCompletion(Tx& tx, Node* node);

  // ---- Trees and removal (tree.cc, remove.cc) ----
  [[nodiscard]] Result<int64_t> createTree(Tx& tx, const Node& root, int64_t parent);
  // createTree node by node, each created under its stored parent with the
  // link rules and the propagation of completion as a node on its own is,
  // and a propagation from the root at the end: the way for a file whose
  // links may name an identifier that no stored node has.
  [[nodiscard]] Result<int64_t> createTreeNodeByNode(Tx& tx, const Node& root, int64_t parent);
  // createTree, then the graph of the stored root.
  [[nodiscard]] Result<NodeRef> createTreeAndLoad(Tx& tx, const Node& root, int64_t parent);
  // createTreeAndLoad under a parent while the snapshot is in use: the
  // parent's graph is the kept one when it is still in step, and is kept
  // for the next tree.
  [[nodiscard]] Result<NodeRef> storeTreeUnder(Tx& tx, const Node& root, int64_t parent);
  // createTreeAndLoad without a parent while the snapshot is in use: the
  // stored tree is its own graph, built as it is stored.
  [[nodiscard]] Result<NodeRef> storeRootTree(Tx& tx, const Node& root);
  // Inserts the nodes below the copy's root (stored already, shown as
  // `shown` in a graph in memory) as insertDescendants does, and adds each
  // to that graph as its parent's last child. False when the snapshot could
  // not follow: the graph in memory is then incomplete.
  [[nodiscard]] Result<bool> insertDescendantsShown(Tx& tx, Node& copy, Node& shown);
  // The graph of the parent, as kept by the last tree stored under it when
  // it is still in step with the file (then `kept` is set), else loaded
  // afresh.
  [[nodiscard]] Result<NodeRef> parentGraph(Tx& tx, int64_t parent, bool& kept);
  // Inserts every node below the copy's root, itself stored already, each
  // with its link under its parent, parents before children; calls stored
  // with each node once it is stored (its ID set).
  [[nodiscard]] Status insertDescendants(Tx& tx, Node& copy,
                                         const std::function<void(const Node&)>& stored);
  // ---- A tree in pieces (tree_pieces.cc) ----
  // The body of StoreTreePiece; its first piece stores the root.
  [[nodiscard]] Status storeTreePiece(Tx& tx, TreePieces& tree, size_t maxNodes);
  [[nodiscard]] Status storeTreeRoot(Tx& tx, TreePieces& tree);
  // Whether a link names an identifier above the largest of a stored node,
  // which the next new node takes.
  [[nodiscard]] Result<bool> linkNamesNewIdentifiers();
  // One transaction of TakeBackTree: the newest run of stored identifiers.
  [[nodiscard]] Status takeBackRun(Tx& tx, TreePieces& tree);
  // With the hint of a last load given: when the snapshot tells that one of
  // the parents (those of `child` in the snapshot when none are given)
  // disagrees with its children once `child` is no longer one of them, the
  // change will load that parent's graph after the hinted load, and the
  // hint passes on to that load (ReadRoute::PassOnLast; the change says
  // when it comes, ReadRoute::PassedOn).
  [[nodiscard]] Status passLastOnToParents(int64_t child, std::span<const int64_t> parents = {});
  // The parents, not themselves removed, of the removed nodes from which
  // completion may have to be carried upward, in order: from the first one
  // whose propagation the graph loaded before the removal (without the
  // removed nodes) finds would change something. Read from that graph, so
  // that it may be let go before the parents' graphs are loaded.
  [[nodiscard]] static std::vector<int64_t> parentsToJudge(const std::vector<NodeRef>& removed);
  // Carries completion upward from each of those parents that needs it, on
  // a graph loaded from that parent after the removal (the first needs it).
  [[nodiscard]] Status backpropSurvivingParents(Tx& tx, std::span<const int64_t> parents);
  // The nodes of the list that are date nodes (no parents, a date name), in
  // list order. Meant for nodes of a loaded graph, whose parent lists are
  // complete.
  static std::vector<Node*> filterDateNodes(const std::vector<Node*>& nodes);
  // Loads the node's graph, then deletes the node's row; the graph as loaded.
  [[nodiscard]] Result<NodeRef> loadAndDeleteNode(Tx& tx, int64_t id);
  // After the deletion of the node (loaded with its graph), deletes what
  // goes with it and adds each to `removed`: the date nodes among its
  // parents that it leaves without children; or every descendant that has
  // one parent (only each node's own number of parents counts: one whose
  // parent stays, having other parents, goes all the same).
  [[nodiscard]] Status deleteEmptiedDates(Tx& tx, Node* node, std::vector<NodeRef>& removed);
  [[nodiscard]] Status deleteSoleDescendants(Tx& tx, Node* node, std::vector<NodeRef>& removed);
  // Runs body as execTxFunc does; when the snapshot fits, with foreign keys
  // off, so that deleteNode deletes each node's links itself (remove.cc).
  [[nodiscard]] Status execRemovalTx(const TxFunc& body);

  // ---- Links (link.cc) ----
  [[nodiscard]] Result<int64_t> insertLink(Tx& tx, int64_t origin, int64_t dest);
  // With `joined`, also gives the destination in the graph that the link
  // joined, as it stands in memory after the link; with `joinedNodes`, every
  // node of that graph, in no particular order.
  // The node with the identifier among a loaded graph's nodes; nullptr when
  // none (a graph holds each node once).
  static Node* findByID(const std::vector<Node*>& nodes, int64_t id);
  [[nodiscard]] Result<int64_t> createLink(Tx& tx, int64_t origin, int64_t dest,
                                           NodeRef* joined = nullptr,
                                           std::vector<Node*>* joinedNodes = nullptr);
  // Outside a transaction, with a snapshot kept from an earlier one: the
  // refusal that createLink gives for an end that no node has, when the
  // snapshot tells it (ReadRoute::MissingEnd), so that a link that fails so
  // takes no write lock and writes no journal. Succeeds when the write
  // transaction has to tell.
  [[nodiscard]] Status refuseMissingEnd(int64_t origin, int64_t dest);
  [[nodiscard]] Status deleteLinkByEndpoints(Tx& tx, int64_t origin, int64_t dest);
  // deleteLinkByEndpoints, then what the removal of a link leaves to do: an
  // origin that is a date node left without children is deleted, any other
  // origin and its ancestors are judged against the children left.
  [[nodiscard]] Status removeLink(Tx& tx, int64_t origin, int64_t dest);
  // What removeLink does after the deletion.
  [[nodiscard]] Status tidyAfterUnlink(Tx& tx, int64_t origin);
  // The body of MoveNode.
  [[nodiscard]] Status moveNode(Tx& tx, int64_t origin, int64_t dest);

  // How long a statement waits in all for a lock that another connection
  // holds before it fails as busy: 5 s, shorter only in tests that wait out
  // a lock on purpose.
  void SetLockTimeout(std::chrono::milliseconds timeout) { lockTimeout_ = timeout; }

 private:
  explicit DatabaseImpl(sqlite3* conn);

  // SQLite's busy handler: waits for a lock held by another connection, up
  // to lockTimeout_ from the first refusal (db.cc).
  static int waitForLock(void* self, int tries);

  // ---- Settings, schema and transactions (db.cc, migrate.cc) ----
  [[nodiscard]] Status init();
  [[nodiscard]] Status migrate();
  [[nodiscard]] Result<int64_t> getUserVersion();
  [[nodiscard]] Status setUserVersion(int64_t version);
  // Between two write transactions of one operation: pauses for as long as
  // another connection waiting for the lock pauses between its tries at
  // most, so that those waiting take the lock before the next transaction.
  static void yieldLock();
  // BeginTransaction with TxOptions::manyRows, and its settings set back
  // once it is over.
  [[nodiscard]] Status beginManyRows(OwnRows* own);
  [[nodiscard]] Status manyRowsOver();
  // "BEGIN IMMEDIATE" or "BEGIN"; the failure to begin.
  [[nodiscard]] Result<Tx> beginTx(TxMode mode);
  // Drops what mirrors the rows, unless the transaction wrote nothing, and
  // rolls back the open transaction, if SQLite has not already ended it.
  void abandonTx();
  // "COMMIT"; when it fails, abandonTx and the failure.
  [[nodiscard]] Status commitTx();
  // Runs body in a savepoint of InOneTransaction's transaction: rolled back
  // to it when body fails, released otherwise.
  [[nodiscard]] Status execSavepoint(const TxFunc& body);
  // After a recorded transaction failed as its record was stored or as it
  // committed (and is over): makes the change again, without its record,
  // when graph.db is still as the transaction found it (history.cc), and
  // says why it is not recorded; else, and when that fails, the failure.
  [[nodiscard]] Status remakeUnrecorded(Error failure, Error why);
  // Fails, saying so, when the history attached (at the current version)
  // belongs to another graph.db (binding.h); read in a transaction of its
  // own.
  [[nodiscard]] Status checkBelongs(const std::string& historyFile);
  // Undo with the history attached and foreign keys off (history.cc): the
  // run part by part, then, after a refusal, the parts taken back put back.
  [[nodiscard]] Result<UndoResult> undoRun();
  // Takes back the newest part not undone of the run in `result` (once
  // begun) or of the newest run, in a transaction of its own; the part's
  // id, or 0 with the outcome in `result` when no part was taken back.
  [[nodiscard]] Result<int64_t> undoPart(UndoResult& result, bool begun);
  // Applies the changeset inside the open transaction and judges the result
  // (rows as the changeset expects them, no link to a node gone, the link
  // rules); false with the refusal in `result` (then the transaction must
  // be abandoned).
  [[nodiscard]] Result<bool> applyJudged(int size, void* changeset, const UndoTouched& touched,
                                         UndoResult& result);
  // Marks the part undone (0: none), and the run once no part stands.
  [[nodiscard]] Status markUndone(int64_t run, int64_t part);
  // Binds the history to graph.db as the open transaction, which began
  // with the change counter given, leaves it.
  [[nodiscard]] Status rebind(int64_t counter);
  // Puts back the undone part of the run, judged as an undo is; false when
  // it cannot be.
  [[nodiscard]] Result<bool> redoPart(int64_t run, int64_t part);

  // PutRows of each table, each row recorded in `record` (none: no record
  // is kept).
  [[nodiscard]] Status putNodes(std::span<multitree::NodeRecord> nodes, ChangesetWriter* record);
  [[nodiscard]] Status putLinks(std::span<LinkRow> links, ChangesetWriter* record);
  // Their prepared INSERT statements (put_rows.cc), kept for the next call:
  // a restore calls PutRows once every kRowsPerPut rows.
  struct RowInserters;
  struct RowInsertersDelete {
    void operator()(RowInserters* r) const;
  };
  std::unique_ptr<RowInserters, RowInsertersDelete> inserters_;

  sqlite3* DB = nullptr;
  // When the current wait for a lock began: the first refusal.
  std::chrono::steady_clock::time_point busySince_;
  std::chrono::milliseconds lockTimeout_{5000};
  std::unique_ptr<StatementCache> stmts_;  // every statement of the connection
  std::unique_ptr<RowCache> rows_;         // the rows in memory, every write to them
  std::unique_ptr<ReadRoute> route_;       // which of rows_ and the queries serves a read
  int64_t txChanges_ = 0;                  // the connection's changes when it began
  int64_t nodesLoaded_ = 0;                // nodes made by graph loads so far
  int64_t writeTransactions_ = 0;          // write transactions begun so far
  multitree::PropagationWork propagated_;  // the propagations' work so far
  bool foreignKeys_ = true;                // off only inside execRemovalTx
                                           // and in a run of TxOptions::ownRows
  bool manyRows_ = false;                  // inside a transaction of TxOptions::manyRows
  bool inOneTx_ = false;                   // inside InOneTransaction
  std::optional<Error> oneTxFailure_;      // what ended its transaction early
  std::unique_ptr<Recorder> recorder_;     // set by RecordChanges
  bool beginning_ = false;                 // inside a recorded BEGIN with the history attached
  bool attaching_ = false;                 // the recorder attaching and reading the history
  bool committing_ = false;                // in a recorded COMMIT with the history attached
  // Since when that COMMIT found the history locked by another process at
  // every try.
  std::optional<std::chrono::steady_clock::time_point> historyReadSince_;
  bool historyHeldUp_ = false;  // that BEGIN waited for the history's lock
  std::chrono::steady_clock::time_point historyWaitSince_;  // from then on
  bool superJournalsSeen_ = false;  // left-over super-journals cleared this run
};

template <typename T>
Result<T> DatabaseImpl::execTxValue(const std::function<Result<T>(Tx&)>& body, TxMode mode) {
  T value{};
  ARBO_TRY(execTxFunc(
      [&](Tx& tx) -> Status {
        ARBO_TRY_ASSIGN(value, body(tx));
        return {};
      },
      mode));
  return value;
}

}  // namespace db

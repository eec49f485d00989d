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
// A new node, tree or link hangs under a Parent: a stored node, or a day by
// its date name, whose date node is created on first use (values.h). The
// operations that load graphs take ReadOptions.
//
// This header holds the operations that callers use; their implementation,
// with the connection's transactions, the rows it keeps in memory, the
// counters the tests read (TEST_Stats) and the steps the operations are made
// of, is DatabaseImpl (db_impl.h), internal to the storage layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "db/error.h"
#include "db/history.h"
#include "db/tree_pieces.h"
#include "db/values.h"
#include "multitree/node.h"

namespace db {

using multitree::Link;
using multitree::Node;
using multitree::NodeRef;

class Database {
 public:
  // Opens (creating when missing) the file, applies the connection settings
  // and migrates the schema. The folder must exist.
  [[nodiscard]] static Result<std::unique_ptr<Database>> New(const std::string& filename);

  virtual ~Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Closes the connection; SQLite's result.
  [[nodiscard]] virtual Status Close() = 0;

  // ---- One transaction for many operations ----
  // Opens one write transaction for the operations called on this
  // connection until EndTransaction, waiting for the write lock as any
  // write does; the failure to begin. Each operation that would run in a
  // transaction of its own runs in a savepoint of it instead: a failed one
  // is undone alone and fails as it would on its own, and the others are
  // committed together by EndTransaction, which gives the failure to
  // commit; after a failed commit nothing that the operations wrote is
  // stored. When SQLite gives up the whole transaction during an operation
  // (a full disk, for one), that operation and every later one fail with
  // that error, and so does EndTransaction; TransactionLost tells whether
  // that happened.
  // TxOptions (values.h) tell how it opens.
  [[nodiscard]] virtual Status BeginTransaction(const TxOptions& options = {}) = 0;
  [[nodiscard]] virtual Status EndTransaction() = 0;
  virtual bool TransactionLost() const = 0;

  // ---- Node records ----
  // The node an identifier or a key names (values.h), without links; an
  // empty NodeRef when none does.
  [[nodiscard]] virtual Result<NodeRef> GetNode(const NodeKey& key) = 0;
  // Every node without a parent (tasks and date nodes), without links.
  [[nodiscard]] virtual Result<std::vector<NodeRef>> GetRoots() = 0;
  // Sets the node's name, its alias or both, in one transaction: a node
  // that does not exist fails with "not found" for its name, else with
  // "node does not exist"; an alias already in use fails with the unique
  // constraint. The empty alias removes the alias.
  [[nodiscard]] virtual Status UpdateNode(int64_t id, const NodeUpdate& update) = 0;

  // ---- Graph loading ----
  // The node with its whole connected graph; an empty NodeRef when no node
  // has the identifier. With `met`, also every node of the graph, in the
  // order the load met them. A graph that breaks the multitree rules ends
  // the process (EndOnBrokenRule).
  [[nodiscard]] virtual Result<NodeRef> GetGraph(int64_t id, const ReadOptions& options = {},
                                                 std::vector<Node*>* met = nullptr) = 0;
  // The graphs of the nodes with the identifiers, in one read transaction,
  // each connected graph loaded once: `nodes` gets, for each identifier in
  // order, its node in its graph (an empty NodeRef when no node has it), and
  // nodes of one connected graph share it. The nodes, links and records are
  // those that GetGraph of each identifier gives; only the order of a
  // node's lists may differ, as they follow the walk from the first
  // identifier of their graph. A failure comes where loading one identifier
  // after the other would have met it: `nodes` then holds the nodes of the
  // identifiers before that one. A graph that breaks the multitree rules
  // fails so too, with Damage::kBrokenRule, where GetGraph ends the process:
  // the caller ends the run once it has used the nodes before
  // (EndOnBrokenRule). A failure to begin or to end the transaction gives
  // no node. ReadOptions count it as one load.
  [[nodiscard]] virtual Status GetGraphs(std::span<const int64_t> ids, std::vector<NodeRef>& nodes,
                                         const ReadOptions& options = {}) = 0;

  // ---- Carrying ----
  // Moves the open tasks of the date nodes `days` (oldest first) onto the
  // date node of the date name `to`, as MoveNode does each (its other
  // days' links go, its parent tasks stay), in one transaction and one load
  // of the graphs: which tasks and in which order, multitree::OpenTasksByDay
  // of the days with `keep`. A task that would reach a node along a second
  // path stays as it was, refused with multitree::Describe of the second
  // path (multitree::FindSecondPath); the others still move. The date node
  // is created when the first task moves; a day left without tasks goes, a
  // day whose open tasks all left is completed as after unlink. Each task
  // as the graph stands after the carry. None, with nothing changed, when
  // a link of the file names an identifier that no stored node has (a new
  // date node could take it), or when a node of the graphs disagrees with
  // its children (a file changed by other means): the carry must then be
  // made one move at a time (MoveNode), as first written.
  [[nodiscard]] virtual Result<std::optional<std::vector<Carried>>> CarryTasks(
      const std::string& to, std::span<const int64_t> days, const CarryChoice& keep,
      const ReadOptions& options = {}) = 0;

  // ---- Reading everything ----
  // Calls node with every stored node, by ascending identifier, as a node
  // without links (one record, refilled for each row), then link with the
  // identifier, origin and destination of every stored link, by ascending link
  // identifier; either may be empty, and its table is then not read. Both
  // tables are read in one read transaction, row by row: memory does not
  // grow with the file. The nodes alone (link empty) come from the tables
  // held in memory for the graph loads that usually follow, when the file
  // allows. A row that the schema does not allow (only in a damaged file)
  // fails with "invalid node record in DB (%d)". Every row is read and
  // judged before the first call: a failure comes before any row is
  // visited, so that a caller writing as it visits never leaves its output
  // cut off.
  using NodeVisitor = std::function<void(const Node&)>;
  using LinkVisitor = std::function<void(int64_t id, int64_t origin, int64_t dest)>;
  [[nodiscard]] virtual Status ReadAll(const NodeVisitor& node, const LinkVisitor& link) = 0;

  // ---- Creation, each with what it created, in one transaction ----
  // A new node under the parent (a root when it names none), with its
  // graph: under a parent the parent's graph with the node linked in, else
  // the node's own. A failure of either step leaves the file as it was:
  // nothing is stored that the caller is told has failed.
  [[nodiscard]] virtual Result<NodeRef> AddNode(const std::string& name, const Parent& parent,
                                                const ReadOptions& options = {}) = 0;
  // Stores a copy of the tree rooted at root (names only) under the parent,
  // giving the stored root with its graph. The new root and everything
  // below it are as a load gives them; under a parent, the graph it hangs
  // in is the parent's as loaded from the parent, whose lists may stand in
  // another order than a load from the new node would give. The connection
  // may keep that graph, in step with its own writes, for the next tree
  // stored under the same parent (an import stores one tree after
  // another): read it, do not change it.
  [[nodiscard]] virtual Result<NodeRef> AddTree(const Node& root, const Parent& parent,
                                                const ReadOptions& options = {}) = 0;

  // ---- A large tree, in pieces (tree_pieces.h) ----
  // Stores the next nodes of the tree, at most maxNodes, inside the
  // transaction that BeginTransaction opened; on failure none of them stays
  // stored (the pieces before do).
  [[nodiscard]] virtual Status StoreTreePiece(TreePieces& tree, size_t maxNodes) = 0;
  // Outside a transaction: takes back every node stored of the tree, the
  // newest first, in write transactions of its own. On failure the nodes
  // not yet taken back stay stored (tree.Stored() of them).
  [[nodiscard]] virtual Status TakeBackTree(TreePieces& tree) = 0;

  // ---- Rows as given (an import of an export) ----
  // Inserts the node rows, then the link rows, as they are, in one
  // transaction: no link rule is applied and no completion carried, for a
  // caller that has judged the graph they make. A row whose identifier is 0
  // gets the next one SQLite gives, written back into it. An alias already
  // in use fails with the unique constraint, and nothing is stored.
  [[nodiscard]] virtual Status PutRows(std::span<multitree::NodeRecord> nodes,
                                       std::span<LinkRow> links) = 0;
  // Deletes the link rows and then the node rows with these identifiers, in
  // one transaction (PutRows taken back).
  [[nodiscard]] virtual Status DeleteRows(std::span<const int64_t> nodes,
                                          std::span<const int64_t> links) = 0;

  // ---- Completion ----
  // Checks the node (completed now) with everything below it, or unchecks
  // it, or gives its completion back (Check, values.h), and carries
  // completion upward.
  [[nodiscard]] virtual Status SetChecked(int64_t id, Check check,
                                          const ReadOptions& options = {}) = 0;

  // ---- Links ----
  // A new link from the parent to dest, judged by the link rules, read back
  // in its transaction.
  [[nodiscard]] virtual Result<std::optional<Link>> AddLink(const Parent& origin, int64_t dest,
                                                            const ReadOptions& options = {}) = 0;
  // Deletes the link from origin to dest; an origin that is a date node left
  // without children is deleted, any other origin and its ancestors are
  // judged against the children left.
  [[nodiscard]] virtual Status RemoveLink(int64_t origin, int64_t dest,
                                          const ReadOptions& options = {}) = 0;
  // Puts dest under origin and takes it from its other parents of the same
  // kind as origin: its other date nodes when origin is a date node, its
  // other parent tasks otherwise. In one transaction: the old links are
  // deleted, the new link is judged and stored as AddLink does, on the
  // graphs as they are without the old links, and then each old parent is
  // left as RemoveLink leaves the origin of a link it removes (an emptied
  // date node goes, any other is judged against the children it has left).
  // A dest already under origin keeps that link. On any failure nothing
  // changes, a day's date node made for the move included. Fails with "link
  // origin does not exist", "link target does not exist" or a refusal of
  // the link rules.
  [[nodiscard]] virtual Status MoveNode(const Parent& origin, int64_t dest,
                                        const ReadOptions& options = {}) = 0;

  // ---- Removal ----
  // Removes the node, with the date nodes it leaves empty; with
  // `withDescendants`, also every descendant that has one parent (only each
  // node's own number of parents counts). What it removed (values.h).
  [[nodiscard]] virtual Result<Removal> RemoveNode(int64_t id, bool withDescendants,
                                                   const ReadOptions& options = {}) = 0;

  // ---- History (history.h) ----
  // From now on every write transaction that changes nodes or links stores
  // its changeset in historyFile (created when first needed), under
  // commandLine, in the same transaction. A history file that cannot be
  // used never stops a change: notRecorded hears why, once, and the change
  // is stored alone. A history that belongs to another graph.db is kept
  // aside (setAside hears its new name) and a new one begins.
  virtual void RecordChanges(std::string historyFile, std::string commandLine,
                             NotRecordedFunc notRecorded, SetAsideFunc setAside = {}) = 0;
  // The kept changes not undone, newest first; at most limit (-1: all). No
  // history file: none.
  [[nodiscard]] virtual Result<std::vector<Change>> History(const std::string& historyFile,
                                                            int64_t limit) = 0;
  // Takes back the newest change not undone, part by part (history.h), and
  // marks it undone. On a refusal nothing changes.
  [[nodiscard]] virtual Result<UndoResult> Undo(const std::string& historyFile) = 0;

 protected:
  Database() = default;
};

}  // namespace db

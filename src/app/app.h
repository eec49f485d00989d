// The application handle: opens the database at its fixed place and offers
// every operation that the front end calls. Each operation resolves the
// user's selectors, applies the rules the storage does not apply itself, and
// reports the failures it recognises with their class (errors.h).
//
// The database is graph.db in the folder "arbo" of the user's configuration
// folder ($XDG_CONFIG_HOME, else .config in the home folder: never a
// relative path, see config_dir.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/day_words.h"
#include "app/errors.h"
#include "db/db.h"
#include "multitree/node.h"

namespace app {

using multitree::Link;
using multitree::Node;
using multitree::NodeRef;

// How a user names a node: the text typed (an identifier, a date or an
// alias), or an identifier that the front end already holds.
using Selector = std::variant<std::string, int64_t>;

// The values that pass through the storage face, as the front end names
// them (db/values.h).
using ReadOptions = db::ReadOptions;
using Removal = db::Removal;
using Change = db::Change;
using UndoResult = db::UndoResult;
using NodeVisitor = db::Database::NodeVisitor;
using LinkVisitor = db::Database::LinkVisitor;
using TreePieces = db::TreePieces;
using Carried = db::Carried;
using LinkRow = db::LinkRow;
using OwnRows = db::OwnRows;
using TxOptions = db::TxOptions;

// One day of the agenda: the date node, how many days from today it lies
// (negative before today), and its open tasks, sorted by name as ls sorts
// them (tasks of one name by identifier). The tasks stand in the day's
// graph, which `day` keeps alive.
struct AgendaDay {
  NodeRef day;
  int64_t offset = 0;
  std::vector<Node*> tasks;
};

// Whether the task is planned on a day named `first` or later.
[[nodiscard]] bool PlannedFrom(const Node& task, std::string_view first);

class App {
 public:
  // Creates the configuration folder when needed and opens the database.
  // What it creates is the user's alone; a folder or file that another user
  // owns or may write is refused (private_files.h).
  [[nodiscard]] static Result<std::unique_ptr<App>> New();

  // Closes the database; a failure to close is ignored.
  void Close();

  std::unique_ptr<db::Database> Database;
  // history.db, beside the database.
  std::string HistoryFile;
  // The configuration folder, graph.db and history.db, those of them that
  // other users may read, in that order.
  std::vector<std::string> ReadableByOthers;

  // ---- Selectors ----
  [[nodiscard]] Result<int64_t> selectorToID(const Selector& sel);
  [[nodiscard]] Result<int64_t> stringSelectorToID(const std::string& text);
  // The selector as every operation reads it: a day word (day_words.h)
  // stands for the date name of its local date, as if it had been typed,
  // unless a node bears the text as its alias (a stored alias keeps its
  // meaning). Every other selector comes back unchanged,
  // without a lookup. A failure of the alias lookup is returned.
  [[nodiscard]] Result<Selector> DaySelector(const Selector& sel);

  // Runs body with the operations it calls inside one transaction of the
  // database (db::Database::BeginTransaction): each operation still fails
  // alone, and the others are stored together, or not at all when this
  // fails.
  [[nodiscard]] Status InOneTransaction(const std::function<void()>& body);
  // The same in two calls (db::Database::BeginTransaction), with
  // TransactionLost: whether SQLite gave up the open transaction.
  [[nodiscard]] Status BeginTransaction(bool yieldFirst = false);
  [[nodiscard]] Status BeginTransaction(const TxOptions& options);
  [[nodiscard]] Status EndTransaction();
  [[nodiscard]] bool TransactionLost() const;

  // ---- Operations ----
  // Those that load graphs take ReadOptions (db/values.h): a command tells
  // with `last` that the operation's load is its last question to the file.
  [[nodiscard]] Result<NodeRef> AddRoot(const std::string& name);
  [[nodiscard]] Result<NodeRef> AddChild(const std::string& name, const Selector& predecessor,
                                         const ReadOptions& options = {});
  [[nodiscard]] Result<int64_t> AddRootTree(const Node& tree);
  [[nodiscard]] Result<int64_t> AddChildTree(const Node& tree, const Selector& predecessor);
  // AddRootTree and AddChildTree, giving the stored root with the tree below
  // it as loaded back in the transaction that stored the tree: when it
  // cannot be loaded, nothing of the tree is stored. The rest of the graph
  // the root hangs in is for reading only (db::Database::AddTree).
  [[nodiscard]] Result<NodeRef> AddRootTreeGraph(const Node& tree);
  [[nodiscard]] Result<NodeRef> AddChildTreeGraph(const Node& tree, const Selector& predecessor,
                                                  const ReadOptions& options = {});
  // A tree too large for one short transaction, stored in pieces
  // (db/tree_pieces.h): made with its names checked and, under a
  // predecessor, the predecessor resolved (a parent removed before the
  // first piece fails it, a missing date node is created by it); then
  // stored piece by piece, or taken back when a piece fails.
  [[nodiscard]] Result<std::unique_ptr<TreePieces>> RootTreeInPieces(const Node& tree);
  [[nodiscard]] Result<std::unique_ptr<TreePieces>> ChildTreeInPieces(const Node& tree,
                                                                      const Selector& predecessor);
  [[nodiscard]] Status StoreTreePiece(TreePieces& tree, size_t maxNodes);
  [[nodiscard]] Status TakeBackTree(TreePieces& tree);
  [[nodiscard]] Status RenameNode(const Selector& sel, const std::string& name);
  // An empty NodeRef when a numeric selector names no node. With `met`, also
  // every node of the graph (db::Database::GetGraph).
  [[nodiscard]] Result<NodeRef> GetGraph(const Selector& sel, const ReadOptions& options = {},
                                         std::vector<Node*>* met = nullptr);
  // GetGraph of each identifier, in one load that reads each connected
  // graph once (db::Database::GetGraphs): `nodes` gets each identifier's
  // node in its graph, in order, an empty NodeRef where no node has it; on
  // a failure, those of the identifiers before the one that failed, also
  // when a graph breaks the multitree rules (BreaksRules: the caller ends
  // the run once it has used them). Only the order of a node's lists may
  // differ from GetGraph's: for a command that only reads and does not show
  // that order.
  [[nodiscard]] Status GetGraphs(const std::vector<int64_t>& ids, std::vector<NodeRef>& nodes,
                                 const ReadOptions& options = {});
  [[nodiscard]] Result<std::optional<Link>> LinkNodes(const Selector& origin, const Selector& dest,
                                                      const ReadOptions& options = {});
  [[nodiscard]] Status UnlinkNodes(const Selector& origin, const Selector& dest,
                                   const ReadOptions& options = {});
  [[nodiscard]] Status SetAlias(int64_t id, const std::string& alias);
  [[nodiscard]] Result<std::vector<NodeRef>> RemoveNode(const Selector& sel);
  // RemoveNode, giving also the removed node as GetGraph of the selector
  // gave it before the removal, read in the removal's own transaction.
  [[nodiscard]] Result<Removal> RemoveNodeShowing(const Selector& sel,
                                                  const ReadOptions& options = {});
  [[nodiscard]] Result<std::vector<NodeRef>> RemoveNodeRecursive(const Selector& sel,
                                                                 const ReadOptions& options = {});
  [[nodiscard]] Status CheckNode(const Selector& sel, const ReadOptions& options = {});
  [[nodiscard]] Status UncheckNode(const Selector& sel, const ReadOptions& options = {});
  // Checks (check) or unchecks the nodes one after the other, each in a
  // transaction of its own in which its selector is resolved and the node
  // changed, so that what the selector names cannot change in between.
  // Stops at the first failure and gives it; the nodes before stay changed.
  // The last node's load is the command's last question to the file.
  [[nodiscard]] Status CheckNodes(const std::vector<std::string>& selectors, bool check);
  [[nodiscard]] Result<std::vector<NodeRef>> GetRoots();
  [[nodiscard]] Result<std::vector<NodeRef>> GetDateNodes();

  // ---- One item after the other (each.cc) ----
  // link, move and remove of several items: each item in the transaction
  // of its own operation, so that one that fails stays as it was and does
  // not stop the rest. The last item's load is the command's last question
  // to the file. failed hears each failure as it comes, with the item's
  // index.
  using FailedItem = std::function<void(size_t index, const Error& failure)>;
  // LinkNodes from origin to each target.
  void LinkEach(const Selector& origin, const std::vector<std::string>& targets,
                const FailedItem& failed);
  // MoveNode of each target under origin.
  void MoveEach(const Selector& origin, const std::vector<std::string>& targets,
                const FailedItem& failed);
  // RemoveNodeShowing of each selector, or with `withDescendants`
  // RemoveNodeRecursive, whose removed nodes come in the Removal's
  // `removed`; removed hears each item's outcome as it comes, which it may
  // take (a removal's graph is not kept beyond it).
  using RemovedItem = std::function<void(size_t index, Result<Removal>& outcome)>;
  void RemoveEach(const std::vector<std::string>& selectors, bool withDescendants,
                  const RemovedItem& removed);

  // The nodes whose name or alias holds the word, ignoring case and accents
  // and matching whole characters (alnumcmp/fold.h), each with its graph,
  // sorted by name (the digit-aware comparison), nodes of equal names by
  // identifier; with open, only those not completed. An empty list when
  // none matches. The graphs come in one load (GetGraphs). A word that is
  // not Searchable fails (ErrForbidden "empty word") without a look at the
  // file.
  [[nodiscard]] Result<std::vector<NodeRef>> FindNodes(const std::string& word, bool open = false,
                                                       const ReadOptions& options = {});
  // Puts the target under origin and takes it from its other parents of
  // the same kind, in one transaction (db::Database::MoveNode). A day that
  // has no date node yet gets one; an origin that names nothing fails with
  // "link origin does not exist", a target that names nothing with "link
  // target does not exist".
  [[nodiscard]] Status MoveNode(const Selector& origin, const Selector& target,
                                const ReadOptions& options = {});
  // What is left to do, for agenda, with today's date name: first every
  // day before today with the open tasks planned on it, oldest day first;
  // a task planned on several of them comes once, under the latest, and
  // not at all when it is also planned for today or later. Then today and
  // each of the `days` days after it that has open tasks, in date order.
  // A task is open when it is not completed. Days without open tasks are
  // left out. Every day's graph comes in one load (GetGraphs), which is
  // the command's last question to the file.
  [[nodiscard]] Result<std::vector<AgendaDay>> Agenda(const std::string& today, int64_t days);
  // Carries open tasks onto the day `to` (a date or a day word; anything
  // else fails with ErrInvalidSelector, "not a day"), in one transaction
  // (db::Database::CarryTasks): from the days named by `from` (dates or day
  // words; a day without a date node has nothing to carry), or, when
  // `from` is empty, from every day before today that has open tasks, the
  // tasks agenda lists under them (none planned again from today on).
  // Each task with the day it came from; a refused one with its reason.
  // The result's `to` is the target's date name.
  struct CarryResult {
    std::string to;
    std::vector<Carried> tasks;
  };
  [[nodiscard]] Result<CarryResult> Carry(const std::string& today, const Selector& to,
                                          const std::vector<std::string>& from);
  // Rows put in as given, and taken out again (db::Database::PutRows,
  // DeleteRows): for an import of an export, which judges its graph itself.
  // An alias already in use fails with ErrForbidden "alias already exists".
  [[nodiscard]] Status PutRows(std::span<multitree::NodeRecord> nodes, std::span<LinkRow> links);
  [[nodiscard]] Status DeleteRows(std::span<const int64_t> nodes, std::span<const int64_t> links);
  // Whether the file holds no node.
  [[nodiscard]] Result<bool> Empty();
  // The node that bears the alias; 0 when none does.
  [[nodiscard]] Result<int64_t> AliasOwner(const std::string& alias);
  // Every node and every link of the file (db::Database::ReadAll).
  [[nodiscard]] Status ReadAll(const NodeVisitor& node, const LinkVisitor& link);

  // ---- History ----
  // Records every change of this run under commandLine (db::Database::
  // RecordChanges); notRecorded hears, once, why a change went unrecorded;
  // setAside, the name a history that belonged to another graph.db was
  // kept under.
  void RecordChanges(std::string commandLine, std::function<void(const Error&)> notRecorded,
                     std::function<void(const std::string&)> setAside = {});
  // The kept changes not undone, newest first; at most limit (-1: all).
  [[nodiscard]] Result<std::vector<Change>> History(int64_t limit);
  // Takes back the newest change not undone.
  [[nodiscard]] Result<UndoResult> Undo();

 private:
  // Every date node named up to `last`, each with its graph, in one load,
  // by date.
  [[nodiscard]] Result<std::vector<NodeRef>> loadDays(std::string_view last,
                                                      const ReadOptions& options = {});
  [[nodiscard]] Status checkNode(const Selector& sel, bool check, const ReadOptions& options);
  [[nodiscard]] Status validateTree(const Node& tree);
};

// Whether find can look for the word: not when it folds to nothing (it is
// empty, or holds only accents), as it would then match every name.
[[nodiscard]] bool Searchable(std::string_view word);

}  // namespace app

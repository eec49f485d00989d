// The values that pass through the storage face (db.h) besides nodes and
// links: where a new node goes (Parent), how a command reads (ReadOptions),
// what a removal or a carry did (Removal, Carried), and the history's
// records (Change, UndoResult).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "multitree/node.h"

namespace db {

// Where a new node, tree or link hangs, or where a node moves: under a
// stored node, by its identifier (0 for none: a root, or a link origin that
// names nothing), or under a day, by its date name, whose date node is
// created on first use, in the operation's transaction.
struct Parent {
  int64_t id = 0;
  std::optional<std::string> day;  // set for a day named by its date

  Parent(int64_t node = 0) : id(node) {}  // NOLINT: an identifier reads as its node
  static Parent Day(std::string date) {
    Parent p;
    p.day = std::move(date);
    return p;
  }
};

// How a lookup names a node: by its identifier, or by a key, a date name
// for the day's date node (the node of that name) or any other text for the
// node with that alias.
struct NodeKey {
  int64_t id = 0;
  std::optional<std::string> key;  // set for a node named by a key

  NodeKey(int64_t node) : id(node) {}  // NOLINT: an identifier reads as its node
  static NodeKey Key(std::string text) {
    NodeKey k(0);
    k.key = std::move(text);
    return k;
  }
};

// A change of a node's own columns: its name, its alias (empty: none), or
// both; what is unset stays.
struct NodeUpdate {
  std::optional<std::string> name;
  std::optional<std::string> alias;
};

// What Database::SetChecked makes of a node: checked now, with everything
// below it, or unchecked (a bool converts to those); or, GivenBack, a
// completion time given back to a node left without children, as a check
// at that time would give it, while it is not completed (a node that has
// children, or is completed, or is gone stays as it is). The last is for
// the take-back of an import that gave a completed node its first
// children: without them it would stay open, since nothing derives the
// state of a node without children.
struct Check {
  Check(bool checked) : checked(checked) {}  // NOLINT: SetChecked(id, true)
  [[nodiscard]] static Check GivenBack(int64_t time) {
    Check c(true);
    c.givenBack = time;
    return c;
  }
  bool checked;
  std::optional<int64_t> givenBack;
};

// How an operation reads the graphs it loads.
struct ReadOptions {
  // The operation's graph load (its next one) is the command's last
  // question to the file: that load frees the tables' rows kept in memory
  // as it goes, in place of keeping them for questions to come. What is
  // written after it is written without them; a graph still loaded later is
  // read by queries when small and from the tables again otherwise.
  bool last = false;
};

// What a removal removed: the node with its graph as loaded before the
// removal, and its former children (a removal of the node alone) or every
// removed node, the node first and then its removed descendants in walk
// order (a removal with its descendants). When the removal went on to load
// other graphs (a parent's propagation), the nodes are copies that hold
// only their ancestors and descendants (multitree::CopyWithLineage): their
// lines are the same, and the graph loaded before need not stay in memory.
struct Removal {
  multitree::NodeRef node;
  std::vector<multitree::NodeRef> orphans;
  std::vector<multitree::NodeRef> removed;
};

// A task carried, or refused, with the day it came from
// (Database::CarryTasks); which tasks to carry.
struct Carried {
  multitree::NodeRef task;
  multitree::NodeRef from;
  std::string refusal;  // empty when carried; else why it could not move
};
using CarryChoice = std::function<bool(const multitree::Node& task)>;

// One recorded run (history.h).
struct Change {
  int64_t id = 0;       // the run's number, growing with every run recorded
  int64_t time = 0;     // when its first part was stored, Unix seconds
  std::string command;  // its command line, as the front end gave it
};

// What Undo did.
struct UndoResult {
  enum class Outcome {
    Undone,         // change was taken back
    NothingToUndo,  // every kept change is undone already, or none was kept
    Conflict,  // change's rows were changed since by something it did not record; nothing changed
    BreaksRules,   // the result would break the multitree rules (see refused); nothing changed
    MadeAgain,     // a node it puts back is there again as origin (why: "day D", "task (N)")
    Damaged,       // the change's record is missing, empty or damaged (see why)
    NotThisGraph,  // the history belongs to another graph.db; nothing changed
    UnderWay,      // another undo of this history ran longer than the lock wait
  };
  Outcome outcome = Outcome::NothingToUndo;
  Change change;
  // BreaksRules: the link the rules refuse, and their refusal. MadeAgain:
  // the node there now, and which node the change would put back.
  int64_t origin = 0;
  int64_t dest = 0;
  std::string why;  // also what is damaged
  // After a refusal: the change's parts still undone, which could not be
  // put back (another process changed their rows meanwhile); 0 normally.
  int64_t partsLeftUndone = 0;
};

// A link row as stored: 0 for an identifier not given yet.
struct LinkRow {
  int64_t id = 0;
  int64_t origin = 0;
  int64_t dest = 0;
};

// What a caller that puts rows in as given (Database::PutRows) over many
// transactions knows of the file between them, for TxOptions::ownRows:
// every link row it puts in joins nodes that it put in itself, in that
// transaction or an earlier one of the same run. While no other connection
// has committed since the first of them began, those nodes are all stored
// still, and the foreign keys need no check row by row.
struct OwnRows {
  std::optional<int64_t> since;  // the file's data_version in the first
  bool othersWrote = false;      // another connection committed since
};

// How BeginTransaction opens its transaction.
struct TxOptions {
  // First pause for as long as another connection waiting for a lock
  // pauses between its tries at most, so that a caller that has just ended
  // a transaction does not take the lock again before the others waiting
  // for it had a try.
  bool yieldFirst = false;
  // Rows put in as given, many of them: the journals of the statements and
  // savepoints are kept in memory rather than in a temporary file (each
  // holds only the pages that one operation changes).
  bool manyRows = false;
  // With manyRows, the caller's run (above): the foreign keys are not
  // checked while no other connection has committed since the run's first
  // transaction, and are as in any transaction from the first one that
  // finds another's commit on.
  OwnRows* ownRows = nullptr;
};

}  // namespace db

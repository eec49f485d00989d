// A tree too large to be stored in one short write transaction, stored in
// pieces instead, each in a transaction of its own.
//
// A piece is the next nodes of the tree's walk (a node before its children,
// children in order), so every piece hangs below nodes stored before it and
// the file between two pieces is a multitree holding the first part of the
// tree: the root under its parent (the one link judged by the link rules,
// completion carried upward from it as for any new node), and below it new,
// unfinished nodes under unfinished ones, which change no completion. Each
// piece is a part of the run in the history, so that an undo can take it
// back part by part.
//
// Another command may change the file between two pieces. The next piece
// then asks the stored nodes it hangs below: one that is gone fails the tree
// ("link origin does not exist"), and under one completed since, the first
// new child is linked by the link rules, carrying completion upward again.
// A link that names an identifier no stored node has (written by other
// means) makes the rest of the piece go node by node, each judged by the
// rules.
//
// When a piece fails, the pieces stored before it are taken back together
// (Database::TakeBackTree), in transactions as short as the pieces, the
// newest nodes first: the parent's completion is judged again, and a date
// node that the first piece created goes when it is left empty.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "multitree/node.h"

namespace db {

class DatabaseImpl;

class TreePieces {
 public:
  // The tree to store: under parent (0: as a root), or under the date node
  // of `day` (created by the first piece when missing).
  TreePieces(const multitree::Node& root, int64_t parent, std::optional<std::string> day);
  TreePieces(const TreePieces&) = delete;
  TreePieces& operator=(const TreePieces&) = delete;

  // The number of nodes of the tree, and of those stored so far.
  [[nodiscard]] size_t Size() const { return walk_.size(); }
  [[nodiscard]] size_t Stored() const { return stored_; }
  [[nodiscard]] bool Done() const { return stored_ == walk_.size(); }
  // The stored root's identifier once the first piece is stored.
  [[nodiscard]] int64_t RootID() const { return stored_ > 0 ? ids_[0] : 0; }
  // Once Done: the stored root with its graph as a load gives it (the
  // nodes' names and identifiers, the parent's graph around it), when
  // nothing but these pieces changed the file since the first one; else
  // empty, and the graph is to be loaded.
  [[nodiscard]] const multitree::NodeRef& Shown() const { return shown_; }

  // The open transaction ended without its commit: the nodes it stored are
  // not stored.
  void TransactionLost() {
    stored_ = std::min(stored_, txStart_);
    inStep_ = false;
  }

 private:
  friend class DatabaseImpl;

  multitree::NodeRef copy_;                   // the tree's own copy, one parent per node
  std::vector<multitree::Node*> walk_;        // its nodes in walk order; ID: the walk index
  std::vector<int64_t> ids_;                  // the stored identifiers, in walk order
  std::vector<multitree::Node*> shownNodes_;  // each stored node in shown_'s graph
  int64_t parent_;
  std::optional<std::string> day_;
  bool dayCreated_ = false;                 // the first piece created the date node
  std::optional<int64_t> parentCompleted_;  // the parent's completion before
  multitree::NodeRef shown_;
  bool inStep_ = true;                  // shown_ holds every stored node, nothing else changed
  size_t stored_ = 0;                   // walk_[0, stored_) are stored
  size_t txStart_ = 0;                  // stored_ when the open transaction began
  size_t takenFrom_ = 0;                // stored_ when the open taking back began
  int64_t tx_ = -1;                     // the write transaction of the last piece
  int64_t version_ = 0;                 // SQLite's data version in it
  bool othersWrote_ = false;            // another connection committed before it
  bool careful_ = false;                // a link may name the next identifiers
  std::unordered_set<size_t> checked_;  // parents asked in it (walk indexes)
};

}  // namespace db

// Storing the trees of an import: the use-case that slices the import into
// transactions, so that the front end only reads the outline and draws what
// was stored.
//
// Each tree is stored by its own operation, and a tree that cannot be
// stored leaves nothing of itself behind. The trees are stored in write
// transactions of about kSlice each, never splitting a tree: a commit per
// tree would cost a flush to disk each, and one transaction for all of them
// would keep every other command waiting for the write lock as long as the
// whole import lasts. A transaction that has stored trees for kSlice is
// committed, and the next tree begins the next one after a pause in which
// the other processes waiting for the lock take it first.
//
// A tree of more than kLargeTree nodes would hold the write lock too long
// in one transaction: it goes in transactions of its own, each storing the
// next nodes of it for about kSlice (db/tree_pieces.h), and is drawn once
// its last piece is committed. When a piece fails, the pieces before it are
// taken back, and the tree fails with the reason.
//
// A stored tree is handed to Show once its transaction is committed,
// outside any transaction, for the caller to draw. When the caller's output
// fails, the import goes on all the same (the trees are what the user asked
// for, their drawings only the report of it). Every tree that is not stored
// has its
// reason among the failures, whatever stopped it: its own refusal, the
// write lock not had in time (every tree left fails then), a commit that
// failed (every tree of that transaction). When SQLite gives up a whole
// transaction while storing a tree (a full disk, say), that tree fails, and
// the trees stored before it in that transaction, which went with it, are
// stored once more in the next one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "multitree/node.h"

namespace app {

class TreeImport {
 public:
  // Hears each stored tree: its root as loaded back, with everything below.
  using Show = std::function<void(const multitree::Node& root)>;

  static constexpr std::chrono::milliseconds kSlice{100};
  // Trees larger than this go in pieces; a piece stores kPieceNodes nodes
  // between two looks at the clock.
  static constexpr size_t kLargeTree = 4096;
  static constexpr size_t kPieceNodes = 1024;

  // The trees go under the predecessor, or each at the top level when there
  // is none. Under a predecessor, its graph is loaded for the first tree and
  // kept for the others: that load is the import's last.
  TreeImport(App& app, const std::vector<multitree::NodeRef>& trees,
             std::optional<Selector> predecessor, Show show)
      : app_(app),
        trees_(trees),
        predecessor_(std::move(predecessor)),
        show_(std::move(show)),
        failures_(trees.size()) {}

  // Stores every tree, showing each stored one as its transaction commits.
  void Run();

  // The trees stored and their nodes (each root with everything below it).
  [[nodiscard]] int64_t Trees() const { return stored_; }
  [[nodiscard]] int64_t Nodes() const { return nodes_; }
  // Why each tree that was not stored was not, in the order of the trees.
  [[nodiscard]] std::vector<std::string> Failures() const;

 private:
  // A tree stored in the open transaction: its position and stored root.
  struct Pending {
    size_t tree;
    multitree::NodeRef root;
  };

  // Commits the open transaction; shows its trees, or fails them all.
  void commit(std::vector<Pending>& pending);
  // Whether the tree has more than kLargeTree nodes.
  static bool isLarge(const multitree::Node& tree);
  // Stores one tree in the open transaction: the stored root with its graph.
  Result<multitree::NodeRef> store(const multitree::Node& tree);
  // Stores the large tree at i in pieces, outside any open transaction.
  void storeInPieces(size_t i);
  // Takes back what a failed tree in pieces had stored; `why` is its failure.
  void takeBack(size_t i, TreePieces& pieces, const std::string& why);
  void show(const multitree::Node& root);

  App& app_;
  const std::vector<multitree::NodeRef>& trees_;
  std::optional<Selector> predecessor_;
  Show show_;
  std::vector<std::optional<std::string>> failures_;  // per tree
  int64_t stored_ = 0;
  int64_t nodes_ = 0;
  bool committed_ = false;  // a transaction of this import committed before
  bool first_ = true;       // no tree has been stored under the predecessor yet
};

}  // namespace app

// Storing the trees of an import.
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
// A stored tree is drawn on standard output once its transaction is
// committed, outside any transaction. When standard output fails (a pipe
// closed by `head`, a full disk, a closed descriptor), the import goes on
// and stores every tree all the same, drawing none from there on: the trees
// are what the user asked for, their drawings only the report of it, and an
// import cut off at an arbitrary tree would leave the user to find out which
// trees are missing. OutputFailure then tells why, for the caller to report
// with the count. Every tree that is not stored has its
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

namespace cli {

class TreeImport {
 public:
  // Stores one tree: the stored root with its graph, as loaded back.
  using Store = std::function<app::Result<multitree::NodeRef>(const multitree::Node&)>;

  // Makes the pieces of one large tree, outside any transaction.
  using InPieces =
      std::function<app::Result<std::unique_ptr<app::TreePieces>>(const multitree::Node&)>;

  static constexpr std::chrono::milliseconds kSlice{100};
  // Trees larger than this go in pieces; a piece stores kPieceNodes nodes
  // between two looks at the clock.
  static constexpr size_t kLargeTree = 4096;
  static constexpr size_t kPieceNodes = 1024;

  TreeImport(app::App& app, const std::vector<multitree::NodeRef>& trees, Store store,
             InPieces inPieces)
      : app_(app),
        trees_(trees),
        store_(std::move(store)),
        inPieces_(std::move(inPieces)),
        failures_(trees.size()) {}

  // Stores every tree, drawing each stored one as its transaction commits.
  void Run();

  // Tells that standard output cannot be written (why: the system's text),
  // before Run: no tree is drawn.
  void OutputFailed(std::string why) { outputFailure_ = std::move(why); }
  // Why standard output failed, when a drawing could not be written.
  [[nodiscard]] const std::optional<std::string>& OutputFailure() const { return outputFailure_; }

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

  // Commits the open transaction; draws its trees, or fails them all.
  void commit(std::vector<Pending>& pending);
  // Whether the tree has more than kLargeTree nodes.
  static bool isLarge(const multitree::Node& tree);
  // Stores the large tree at i in pieces, outside any open transaction.
  void storeInPieces(size_t i);
  // Takes back what a failed tree in pieces had stored; `why` is its failure.
  void takeBack(size_t i, app::TreePieces& pieces, const std::string& why);
  void show(const multitree::Node& root);

  app::App& app_;
  const std::vector<multitree::NodeRef>& trees_;
  Store store_;
  InPieces inPieces_;
  std::vector<std::optional<std::string>> failures_;  // per tree
  std::optional<std::string> outputFailure_;
  int64_t stored_ = 0;
  int64_t nodes_ = 0;
  bool committed_ = false;  // a transaction of this import committed before
};

}  // namespace cli

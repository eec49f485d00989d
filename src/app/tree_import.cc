#include "app/tree_import.h"

#include <deque>
#include <utility>

#include <fmt/format.h>

namespace app {

void TreeImport::show(const multitree::Node& root) {
  show_(root);
  ++stored_;
  // In a multitree each node below the root is reached once.
  nodes_ += 1 + static_cast<int64_t>(root.Descendants().size());
}

void TreeImport::commit(std::vector<Pending>& pending) {
  auto committed = app_.EndTransaction();
  for (const Pending& p : pending) {
    if (committed) {
      show(*p.root);
    } else {
      failures_[p.tree] = committed.error().Message();
    }
  }
  pending.clear();
}

void TreeImport::Run() {
  using Clock = std::chrono::steady_clock;
  std::deque<size_t> queue;  // the trees still to store, in order
  for (size_t i = 0; i < trees_.size(); ++i) queue.push_back(i);
  std::vector<bool> again(trees_.size(), false);  // stored once more after a loss
  std::vector<Pending> pending;
  bool open = false;
  Clock::time_point began;

  while (!queue.empty()) {
    const size_t i = queue.front();
    queue.pop_front();
    if (isLarge(*trees_[i])) {
      if (open) {
        commit(pending);
        open = false;
        committed_ = true;
      }
      storeInPieces(i);
      continue;
    }
    if (!open) {
      // After a commit, the others waiting for the lock go first.
      if (auto begun = app_.BeginTransaction(committed_); !begun) {
        // No write lock in time: the trees left would wait for it in vain.
        failures_[i] = begun.error().Message();
        for (size_t j : queue) failures_[j] = begun.error().Message();
        return;
      }
      open = true;
      began = Clock::now();
    }

    auto loaded = store(*trees_[i]);
    if (app_.TransactionLost()) {
      auto ended = app_.EndTransaction();
      open = false;
      const std::string why = !loaded  ? loaded.error().Message()
                              : !ended ? ended.error().Message()
                                       : std::string(kTransactionLost);
      failures_[i] = why;
      // The trees stored before it in the transaction are gone with it.
      for (auto p = pending.rbegin(); p != pending.rend(); ++p) {
        if (again[p->tree]) {
          failures_[p->tree] = why;
          continue;
        }
        again[p->tree] = true;
        queue.push_front(p->tree);
      }
      pending.clear();
      continue;
    }
    if (!loaded) {
      failures_[i] = loaded.error().Message();
    } else if (!*loaded) {
      failures_[i] = kNodeMissing;
    } else {
      pending.push_back({i, std::move(*loaded)});
    }
    if (Clock::now() - began >= kSlice) {
      commit(pending);
      open = false;
      committed_ = true;
    }
  }
  if (open) commit(pending);
}

void TreeImport::storeInPieces(size_t i) {
  using Clock = std::chrono::steady_clock;
  // The tree's copy is made before the write lock is taken: for a million
  // nodes that is a good part of a second.
  auto made = predecessor_ ? app_.ChildTreeInPieces(*trees_[i], *predecessor_)
                           : app_.RootTreeInPieces(*trees_[i]);
  if (!made) {
    failures_[i] = made.error().Message();
    return;
  }
  std::unique_ptr<TreePieces> pieces = std::move(*made);
  std::optional<std::string> failure;
  while (!failure && !pieces->Done()) {
    if (auto begun = app_.BeginTransaction(committed_); !begun) {
      failure = begun.error().Message();
      break;
    }
    const auto began = Clock::now();
    while (!failure && !pieces->Done() && Clock::now() - began < kSlice) {
      if (auto stored = app_.StoreTreePiece(*pieces, kPieceNodes); !stored) {
        failure = stored.error().Message();
      }
    }
    auto ended = app_.EndTransaction();
    if (ended) committed_ = true;
    if (!ended) {
      if (!failure) failure = ended.error().Message();
      pieces->TransactionLost();
    }
  }
  if (failure) {
    if (pieces->Stored() > 0) return takeBack(i, *pieces, *failure);
    failures_[i] = *failure;
    return;
  }
  if (pieces->Shown()) return show(*pieces->Shown());
  // Another command wrote between the pieces: the tree as it is stored now.
  auto loaded = app_.GetGraph(pieces->RootID());
  if (!loaded) {
    failures_[i] = loaded.error().Message();
  } else if (!*loaded) {
    failures_[i] = kNodeMissing;
  } else {
    show(**loaded);
  }
}

void TreeImport::takeBack(size_t i, TreePieces& pieces, const std::string& why) {
  const int64_t root = pieces.RootID();
  if (auto taken = app_.TakeBackTree(pieces); !taken) {
    failures_[i] = fmt::format("{}; {} of its nodes stay stored, from node {}: {}", why,
                               pieces.Stored(), root, taken.error().Message());
    return;
  }
  failures_[i] = why;
}

Result<multitree::NodeRef> TreeImport::store(const multitree::Node& tree) {
  if (!predecessor_) return app_.AddRootTreeGraph(tree);
  return app_.AddChildTreeGraph(tree, *predecessor_, {.last = std::exchange(first_, false)});
}

bool TreeImport::isLarge(const multitree::Node& tree) {
  size_t nodes = 0;
  tree.TraverseDescendants([&](multitree::Node*, const multitree::StopFunc& stop) {
    if (++nodes > kLargeTree) stop();
  });
  return nodes > kLargeTree;
}

std::vector<std::string> TreeImport::Failures() const {
  std::vector<std::string> out;
  for (const auto& f : failures_) {
    if (f) out.push_back(*f);
  }
  return out;
}

}  // namespace app

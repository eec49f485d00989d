// The rows of an import of JSON (an export -j document, Taskwarrior's
// tasks), stored in write transactions of about app::TreeImport::kSlice each, as
// the trees of an outline are, and taken back together when one fails.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/tree_import.h"
#include "base/try.h"

namespace cli {

using ImportClock = std::chrono::steady_clock;

// Rows per PutRows call: small enough to look at the clock often.
inline constexpr size_t kRowsPerPut = 1024;

// The rows of one import, stored in transactions of about kSlice, and
// taken back together when one fails.
class ImportRows {
 public:
  explicit ImportRows(app::App& a) : a_(a) {}

  // Stores the nodes (their identifiers written back) and then the links.
  app::Status Put(std::span<multitree::NodeRecord> nodes, std::span<app::LinkRow> links) {
    for (size_t at = 0; at < nodes.size(); at += kRowsPerPut) {
      const size_t n = std::min(kRowsPerPut, nodes.size() - at);
      ARBO_TRY(step([&]() -> app::Status {
        ARBO_TRY(a_.PutRows(nodes.subspan(at, n), {}));
        for (size_t i = at; i < at + n; ++i) pendingNodes_.push_back(nodes[i].ID);
        return {};
      }));
    }
    for (size_t at = 0; at < links.size(); at += kRowsPerPut) {
      const size_t n = std::min(kRowsPerPut, links.size() - at);
      ARBO_TRY(step([&]() -> app::Status {
        ARBO_TRY(a_.PutRows({}, links.subspan(at, n)));
        for (size_t i = at; i < at + n; ++i) pendingLinks_.push_back(links[i].id);
        return {};
      }));
    }
    return {};
  }

  // A node made by another operation (a project), to take back with the
  // rest.
  void Made(int64_t id) { pendingNodes_.push_back(id); }

  // One operation of the import inside the open transaction (begun when
  // none is): its own failure is returned, and so is a lost transaction.
  template <typename F>
  app::Status step(F&& op) {
    if (!open_) {
      ARBO_TRY(a_.BeginTransaction(committed_));
      open_ = true;
      began_ = ImportClock::now();
    }
    auto done = op();
    if (a_.TransactionLost()) {
      auto ended = a_.EndTransaction();
      open_ = false;
      pendingNodes_.clear();
      pendingLinks_.clear();
      if (!done) return done;
      if (!ended) return ended;
      return app::Fail(app::ErrOther, "transaction lost");
    }
    if (!done) return done;
    if (ImportClock::now() - began_ >= app::TreeImport::kSlice) ARBO_TRY(Commit());
    return {};
  }

  app::Status Commit() {
    if (!open_) return {};
    open_ = false;
    auto ended = a_.EndTransaction();
    if (!ended) {
      pendingNodes_.clear();
      pendingLinks_.clear();
      return ended;
    }
    committed_ = true;
    nodes_.insert(nodes_.end(), pendingNodes_.begin(), pendingNodes_.end());
    links_.insert(links_.end(), pendingLinks_.begin(), pendingLinks_.end());
    pendingNodes_.clear();
    pendingLinks_.clear();
    return {};
  }

  // Takes back every row committed, the links first, after a failure:
  // what cannot be taken back is added to `why`.
  std::string TakeBack(std::string why) {
    if (open_) {
      open_ = false;
      (void)a_.EndTransaction();  // commits what the failed operation left: taken back below
      nodes_.insert(nodes_.end(), pendingNodes_.begin(), pendingNodes_.end());
      links_.insert(links_.end(), pendingLinks_.begin(), pendingLinks_.end());
    }
    // Newest first, in pieces of their own.
    std::reverse(nodes_.begin(), nodes_.end());
    std::reverse(links_.begin(), links_.end());
    size_t links = 0, nodes = 0;
    while (links < links_.size() || nodes < nodes_.size()) {
      const size_t nl = std::min(kRowsPerPut * 8, links_.size() - links);
      const size_t nn = nl > 0 ? 0 : std::min(kRowsPerPut * 8, nodes_.size() - nodes);
      auto deleted =
          a_.DeleteRows(std::span(nodes_).subspan(nodes, nn), std::span(links_).subspan(links, nl));
      if (!deleted) {
        return fmt::format("{}; {} of its nodes stay stored: {}", why, nodes_.size() - nodes,
                           deleted.error().Message());
      }
      links += nl;
      nodes += nn;
    }
    return why;
  }

 private:
  app::App& a_;
  bool open_ = false;
  bool committed_ = false;
  ImportClock::time_point began_;
  std::vector<int64_t> pendingNodes_, pendingLinks_;  // in the open transaction
  std::vector<int64_t> nodes_, links_;                // committed
};

}  // namespace cli

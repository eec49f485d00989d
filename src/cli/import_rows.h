// The rows of an import of JSON (an export -j document, Taskwarrior's
// tasks), stored in write transactions of about app::TreeImport::kSlice each, as
// the trees of an outline are, and taken back together when one fails.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/tree_import.h"
#include "base/try.h"
#include "multitree/node.h"

namespace cli {

using ImportClock = std::chrono::steady_clock;

// Rows per PutRows call: small enough to look at the clock often.
inline constexpr size_t kRowsPerPut = 1024;

// Identifiers in the order they were stored, kept as runs of consecutive
// ones: an import stores mostly runs (a document's identifiers, or those
// SQLite gives one after another), so that a restore of a large file keeps
// a few numbers, not one for every row.
class IdRuns {
 public:
  void Add(int64_t id) {
    append(id, id);
    ++count_;
  }
  void Add(const IdRuns& more) {
    for (const auto& [first, last] : more.runs_) append(first, last);
    count_ += more.count_;
  }
  size_t Count() const { return count_; }
  bool Contains(int64_t id) const {
    return std::any_of(runs_.begin(), runs_.end(),
                       [id](const auto& r) { return r.first <= id && id <= r.second; });
  }
  // Calls each(identifiers) with the identifiers newest first, at most n at
  // a time; its failure ends the walk.
  template <typename F>
  app::Status NewestFirst(size_t n, F&& each) const {
    std::vector<int64_t> piece;
    for (auto r = runs_.rbegin(); r != runs_.rend(); ++r) {
      for (int64_t id = r->second;; --id) {
        piece.push_back(id);
        if (piece.size() == n) {
          ARBO_TRY(each(std::span<const int64_t>(piece)));
          piece.clear();
        }
        if (id == r->first) break;
      }
    }
    if (!piece.empty()) ARBO_TRY(each(std::span<const int64_t>(piece)));
    return {};
  }

 private:
  void append(int64_t first, int64_t last) {
    if (!runs_.empty() && runs_.back().second != INT64_MAX && runs_.back().second + 1 == first) {
      runs_.back().second = last;
    } else {
      runs_.emplace_back(first, last);
    }
  }

  std::vector<std::pair<int64_t, int64_t>> runs_;  // first and last of each
  size_t count_ = 0;
};

// The rows of one import, stored in transactions of about kSlice, and
// taken back together when one fails.
class ImportRows {
 public:
  // `ownLinks`: every link row that Put is given joins nodes Put was given
  // before (app::OwnRows).
  explicit ImportRows(app::App& a, bool ownLinks = false) : a_(a), ownLinks_(ownLinks) {}

  // Stores the nodes (their identifiers written back) and then the links.
  app::Status Put(std::span<multitree::NodeRecord> nodes, std::span<app::LinkRow> links) {
    for (size_t at = 0; at < nodes.size(); at += kRowsPerPut) {
      const size_t n = std::min(kRowsPerPut, nodes.size() - at);
      ARBO_TRY(step([&]() -> app::Status {
        ARBO_TRY(a_.PutRows(nodes.subspan(at, n), {}));
        for (size_t i = at; i < at + n; ++i) pending_.nodes.Add(nodes[i].ID);
        return {};
      }));
    }
    for (size_t at = 0; at < links.size(); at += kRowsPerPut) {
      const size_t n = std::min(kRowsPerPut, links.size() - at);
      ARBO_TRY(step([&]() -> app::Status {
        ARBO_TRY(a_.PutRows({}, links.subspan(at, n)));
        for (size_t i = at; i < at + n; ++i) pending_.links.Add(links[i].id);
        return {};
      }));
    }
    return {};
  }

  // A node made by another operation (a project), to take back with the
  // rest; `under`, the stored node it was made under, if any.
  void Made(int64_t id, int64_t under = 0) {
    pending_.nodes.Add(id);
    if (under != 0) pending_.judged.emplace_back(under, id);
  }

  // A link judged by the rules (App::LinkNodes), inside an operation of
  // step. It may reach a stored node, whose completion (and that of the
  // nodes above it) it changes, or make the date node of a date name: a
  // take-back removes it as unlink does, which brings those completions back
  // in line and removes a date node left without children.
  app::Result<std::optional<multitree::Link>> Link(const app::Selector& origin, int64_t dest) {
    ARBO_TRY_ASSIGN(std::optional<multitree::Link> link, a_.LinkNodes(origin, dest));
    if (link) pending_.judged.emplace_back(link->OriginID, link->DestID);
    return link;
  }

  // One operation of the import inside the open transaction (begun when
  // none is): its own failure is returned, and so is a lost transaction.
  template <typename F>
  app::Status step(F&& op) {
    if (!open_) {
      ARBO_TRY(a_.BeginTransaction({.yieldFirst = committed_,
                                    .manyRows = true,
                                    .ownRows = ownLinks_ ? &ownRows_ : nullptr}));
      open_ = true;
      began_ = ImportClock::now();
    }
    auto done = op();
    if (a_.TransactionLost()) {
      auto ended = a_.EndTransaction();
      open_ = false;
      pending_ = {};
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
      pending_ = {};
      return ended;
    }
    committed_ = true;
    stored_.Add(std::move(pending_));
    pending_ = {};
    return {};
  }

  // Takes back every row committed after a failure: the links put in as
  // rows, then the judged links newest first (each bringing completion
  // back in line), then the nodes. What cannot be taken back is added to
  // `why`.
  std::string TakeBack(std::string why) {
    if (open_) {
      open_ = false;
      (void)a_.EndTransaction();  // commits what the failed operation left: taken back below
      stored_.Add(std::move(pending_));
      pending_ = {};
    }
    const Taken& t = stored_;
    size_t nodesLeft = t.nodes.Count();
    auto stays = [&](const app::Error& e) {
      return fmt::format("{}; {} of its nodes stay stored: {}", why, nodesLeft, e.Message());
    };
    if (auto deleted = t.links.NewestFirst(
            kRowsPerPut * 8, [&](std::span<const int64_t> ids) { return a_.DeleteRows({}, ids); });
        !deleted) {
      return stays(deleted.error());
    }
    for (auto it = t.judged.rbegin(); it != t.judged.rend(); ++it) {
      // Links from nodes the import made go with those nodes.
      if (t.nodes.Contains(it->first)) continue;
      // One removed meanwhile by another command is gone already.
      if (auto unlinked = a_.UnlinkNodes(it->first, it->second);
          !unlinked && unlinked.error().Code() != app::ErrNotFound) {
        return stays(unlinked.error());
      }
    }
    if (auto deleted = t.nodes.NewestFirst(kRowsPerPut * 8,
                                           [&](std::span<const int64_t> ids) -> app::Status {
                                             ARBO_TRY(a_.DeleteRows(ids, {}));
                                             nodesLeft -= ids.size();
                                             return {};
                                           });
        !deleted) {
      return stays(deleted.error());
    }
    return why;
  }

 private:
  // What the import stored, to take back.
  struct Taken {
    IdRuns nodes, links;                              // rows
    std::vector<std::pair<int64_t, int64_t>> judged;  // links judged, in order
    void Add(Taken&& more) {
      nodes.Add(more.nodes);
      links.Add(more.links);
      judged.insert(judged.end(), more.judged.begin(), more.judged.end());
    }
  };

  app::App& a_;
  const bool ownLinks_;
  app::OwnRows ownRows_;
  bool open_ = false;
  bool committed_ = false;
  ImportClock::time_point began_;
  Taken pending_;  // in the open transaction
  Taken stored_;   // committed
};

}  // namespace cli

// Storing the rows of an import of JSON (an export -j document,
// Taskwarrior's tasks): the use-case that slices the import into write
// transactions of about TreeImport::kSlice each, as the trees of an outline
// are (tree_import.h), and takes back together what it stored when one
// step fails. The front end reads the document and says what to store; it
// begins, ends and checks no transaction itself.
//
// Each step of the import (Put, Step, LinkOrRefusal) runs inside the open
// transaction, begun when none is; once the transaction has lasted kSlice
// it is committed after the step. A step that fails, or that finds the
// transaction given up by SQLite, fails the import: TakeBack then removes
// every row the import committed.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "base/try.h"
#include "multitree/node.h"

namespace app {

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
  Status NewestFirst(size_t n, F&& each) const {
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
  // before (OwnRows).
  explicit ImportRows(App& a, bool ownLinks = false) : a_(a), ownLinks_(ownLinks) {}

  // Stores the nodes (their identifiers written back) and then the links,
  // kRowsPerPut rows a step.
  [[nodiscard]] Status Put(std::span<multitree::NodeRecord> nodes, std::span<LinkRow> links);

  // A node made by another operation (a project), to take back with the
  // rest; `under`, the stored node it was made under, if any.
  void Made(int64_t id, int64_t under = 0);

  // A stored node that the import is about to give a child (a link judged,
  // a project made under it), inside an operation of Step: when it is
  // completed, its time is kept for the take-back, which gives it back if
  // the node is left without children (nothing derives the state of a node
  // without children, and an open child has opened it).
  [[nodiscard]] Status Reaching(int64_t stored);

  // A link judged by the rules (App::LinkNodes), inside an operation of
  // Step. It may reach a stored node, whose completion (and that of the
  // nodes above it) it changes, or make the date node of a date name: a
  // take-back removes it as unlink does, which brings those completions back
  // in line and removes a date node left without children.
  [[nodiscard]] Result<std::optional<multitree::Link>> Link(const Selector& origin, int64_t dest);

  // Link as a step of its own, for an import that leaves out a link the
  // rules refuse: the refusal (or a node gone) is the value, and only a
  // failure that ends the import (the transaction given up, a commit that
  // failed) is an error.
  [[nodiscard]] Result<std::optional<Error>> LinkOrRefusal(const Selector& origin, int64_t dest);

  // One operation of the import inside the open transaction (begun when
  // none is): its own failure is returned, and so is a lost transaction.
  [[nodiscard]] Status Step(const std::function<Status()>& op);

  // Commits the open transaction, if any.
  [[nodiscard]] Status Commit();

  // Takes back every row committed after a failure: the links put in as
  // rows, then the judged links newest first (each bringing completion
  // back in line), then the nodes; a completed node that the import gave
  // its first children gets its time back (Reaching). What cannot be taken
  // back is added to `why`.
  [[nodiscard]] std::string TakeBack(std::string why);

 private:
  using Clock = std::chrono::steady_clock;

  // What the import stored, to take back.
  struct Taken {
    IdRuns nodes, links;                              // rows
    std::vector<std::pair<int64_t, int64_t>> judged;  // links judged, in order
    std::map<int64_t, int64_t> completed;             // stored parents reached: their times
    void Add(Taken&& more) {
      nodes.Add(more.nodes);
      links.Add(more.links);
      judged.insert(judged.end(), more.judged.begin(), more.judged.end());
      completed.merge(more.completed);
    }
  };

  App& a_;
  const bool ownLinks_;
  OwnRows ownRows_;
  bool open_ = false;
  bool committed_ = false;
  Clock::time_point began_;
  Taken pending_;  // in the open transaction
  Taken stored_;   // committed
  // The stored nodes Reaching has seen, completed or not: only the state
  // before the import's first child counts.
  std::set<int64_t> reached_;
};

}  // namespace app

// The rows of an import of JSON (an export -j document, Taskwarrior's
// tasks), stored in write transactions of about TreeImport::kSlice each, as
// the trees of an outline are, and taken back together when one fails.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "base/try.h"
#include "cli/tree_import.h"
#include "multitree/node.h"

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
        for (size_t i = at; i < at + n; ++i) pending_.nodes.push_back(nodes[i].ID);
        return {};
      }));
    }
    for (size_t at = 0; at < links.size(); at += kRowsPerPut) {
      const size_t n = std::min(kRowsPerPut, links.size() - at);
      ARBO_TRY(step([&]() -> app::Status {
        ARBO_TRY(a_.PutRows({}, links.subspan(at, n)));
        for (size_t i = at; i < at + n; ++i) pending_.links.push_back(links[i].id);
        return {};
      }));
    }
    return {};
  }

  // A node made by another operation (a project), to take back with the
  // rest; `under`, the stored node it was made under, if any.
  void Made(int64_t id, int64_t under = 0) {
    pending_.nodes.push_back(id);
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
      ARBO_TRY(a_.BeginTransaction(committed_));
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
    if (ImportClock::now() - began_ >= TreeImport::kSlice) ARBO_TRY(Commit());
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
    Taken& t = stored_;
    std::reverse(t.nodes.begin(), t.nodes.end());
    std::reverse(t.links.begin(), t.links.end());
    auto stays = [&](const app::Error& e) {
      return fmt::format("{}; {} of its nodes stay stored: {}", why, t.nodes.size(), e.Message());
    };
    for (size_t at = 0; at < t.links.size(); at += kRowsPerPut * 8) {
      const size_t n = std::min(kRowsPerPut * 8, t.links.size() - at);
      if (auto deleted = a_.DeleteRows({}, std::span(t.links).subspan(at, n)); !deleted) {
        return stays(deleted.error());
      }
    }
    // Links from nodes the import made go with those nodes.
    const std::unordered_set<int64_t> made(t.nodes.begin(), t.nodes.end());
    for (auto it = t.judged.rbegin(); it != t.judged.rend(); ++it) {
      if (made.contains(it->first)) continue;
      // One removed meanwhile by another command is gone already.
      if (auto unlinked = a_.UnlinkNodes(it->first, it->second);
          !unlinked && unlinked.error().Code() != app::ErrNotFound) {
        return stays(unlinked.error());
      }
    }
    for (size_t at = 0; at < t.nodes.size(); at += kRowsPerPut * 8) {
      const size_t n = std::min(kRowsPerPut * 8, t.nodes.size() - at);
      if (auto deleted = a_.DeleteRows(std::span(t.nodes).subspan(at, n), {}); !deleted) {
        return fmt::format("{}; {} of its nodes stay stored: {}", why, t.nodes.size() - at,
                           deleted.error().Message());
      }
    }
    return why;
  }

 private:
  // What the import stored, to take back.
  struct Taken {
    std::vector<int64_t> nodes, links;                // rows
    std::vector<std::pair<int64_t, int64_t>> judged;  // links judged, in order
    void Add(Taken&& more) {
      nodes.insert(nodes.end(), more.nodes.begin(), more.nodes.end());
      links.insert(links.end(), more.links.begin(), more.links.end());
      judged.insert(judged.end(), more.judged.begin(), more.judged.end());
    }
  };

  app::App& a_;
  bool open_ = false;
  bool committed_ = false;
  ImportClock::time_point began_;
  Taken pending_;  // in the open transaction
  Taken stored_;   // committed
};

}  // namespace cli

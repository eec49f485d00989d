#include "cli/json_import.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/try.h"
#include "cli/tree_import.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

// Rows per PutRows call: small enough to look at the clock often.
constexpr size_t kRowsPerPut = 1024;

// The rows of one import, stored in transactions of about kSlice, and
// taken back together when one fails.
class Rows {
 public:
  explicit Rows(app::App& a) : a_(a) {}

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

  // One operation of the import inside the open transaction (begun when
  // none is): its own failure is returned, and so is a lost transaction.
  template <typename F>
  app::Status step(F&& op) {
    if (!open_) {
      ARBO_TRY(a_.BeginTransaction(committed_));
      open_ = true;
      began_ = Clock::now();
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
    if (Clock::now() - began_ >= TreeImport::kSlice) ARBO_TRY(Commit());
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
  Clock::time_point began_;
  std::vector<int64_t> pendingNodes_, pendingLinks_;  // in the open transaction
  std::vector<int64_t> nodes_, links_;                // committed
};

// The whole document as it was exported.
app::Status storeAsGiven(Rows& rows, JsonDocument& doc, JsonImportReport& report) {
  std::vector<app::LinkRow> links;
  links.reserve(doc.links.size());
  for (const JsonDocument::Link& l : doc.links) {
    links.push_back({l.id, doc.nodes[l.origin].ID, doc.nodes[l.dest].ID});
  }
  ARBO_TRY(rows.Put(doc.nodes, links));
  ARBO_TRY(rows.Commit());
  report.nodes = static_cast<int64_t>(doc.nodes.size());
  report.links = static_cast<int64_t>(links.size());
  return {};
}

// The document beside what the file holds.
app::Status storeBeside(app::App& a, Rows& rows, JsonDocument& doc,
                        const std::optional<std::string>& under, JsonImportReport& report) {
  const size_t n = doc.nodes.size();
  std::vector<int64_t> stored(n, 0);  // per node: its identifier in the file
  std::vector<bool> kept(n, false);   // a day already stored
  for (size_t i = 0; i < n; ++i) {
    if (!doc.days[i]) continue;
    ARBO_TRY_ASSIGN(const int64_t day, a.stringSelectorToID(std::string(doc.nodes[i].Name.view())));
    if (day != 0) {
      stored[i] = day;
      kept[i] = true;
      ++report.daysKept;
    }
  }
  // The new rows, without the identifiers of the document.
  std::vector<multitree::NodeRecord> fresh;
  std::vector<size_t> freshOf;  // position in the document of each
  std::vector<size_t> dropped;  // positions in fresh of the aliases dropped
  for (size_t i = 0; i < n; ++i) {
    if (kept[i]) continue;
    multitree::NodeRecord r = doc.nodes[i];
    r.ID = 0;
    if (!r.Alias.empty()) {
      ARBO_TRY_ASSIGN(const int64_t owner, a.AliasOwner(std::string(r.Alias.view())));
      if (owner != 0) {
        dropped.push_back(fresh.size());
        r.Alias = "";
      }
    }
    fresh.push_back(std::move(r));
    freshOf.push_back(i);
  }
  std::vector<bool> hasParent(n, false);
  for (const auto& l : doc.links) hasParent[l.dest] = true;

  // Nodes first, so that the links can name them.
  ARBO_TRY(rows.Put(fresh, {}));
  for (size_t k = 0; k < fresh.size(); ++k) stored[freshOf[k]] = fresh[k].ID;
  for (const size_t k : dropped) {
    report.notes.push_back(fmt::format("Alias {} is in use: node {} is stored without it",
                                       doc.nodes[freshOf[k]].Alias.view(), fresh[k].ID));
  }

  // The links among new nodes as they are; those from a day kept judged.
  std::vector<app::LinkRow> among;
  std::vector<std::pair<int64_t, int64_t>> judged;
  for (const auto& l : doc.links) {
    if (kept[l.origin]) {
      judged.emplace_back(stored[l.origin], stored[l.dest]);
    } else {
      among.push_back({0, stored[l.origin], stored[l.dest]});
    }
  }
  ARBO_TRY(rows.Put({}, among));
  report.links = static_cast<int64_t>(among.size());

  auto judge = [&](const app::Selector& origin, int64_t dest,
                   const std::string& named) -> app::Status {
    std::optional<app::Error> refused;
    ARBO_TRY(rows.step([&]() -> app::Status {
      auto linked = a.LinkNodes(origin, dest);
      if (!linked) {
        // Refused by the rules (or a node gone): left out, and reported.
        if (a.TransactionLost()) return std::unexpected(linked.error());
        refused = linked.error();
        return {};
      }
      ++report.links;
      return {};
    }));
    if (refused) {
      report.notes.push_back(
          fmt::format("Couldn't create link ({}) -> ({}): {}", named, dest, refused->Message()));
    }
    return {};
  };
  for (const auto& [origin, dest] : judged) {
    ARBO_TRY(judge(origin, dest, std::to_string(origin)));
  }
  if (under) {
    ARBO_TRY_ASSIGN(const app::Selector parent, a.DaySelector(*under));
    for (size_t i = 0; i < n; ++i) {
      if (hasParent[i] || doc.days[i]) continue;
      ARBO_TRY(judge(parent, stored[i], *under));
    }
  }
  ARBO_TRY(rows.Commit());
  report.nodes = static_cast<int64_t>(fresh.size());
  return {};
}

}  // namespace

JsonImportReport StoreJsonDocument(app::App& a, JsonDocument& doc,
                                   const std::optional<std::string>& under) {
  JsonImportReport report;
  Rows rows(a);
  app::Status stored;
  if (!under) {
    auto empty = a.Empty();
    if (!empty) {
      report.failure = empty.error().Message();
      return report;
    }
    stored = *empty ? storeAsGiven(rows, doc, report) : storeBeside(a, rows, doc, under, report);
  } else {
    stored = storeBeside(a, rows, doc, under, report);
  }
  if (!stored) {
    report.failure = rows.TakeBack(stored.error().Message());
    report.nodes = report.links = report.daysKept = 0;
    report.notes.clear();
  }
  return report;
}

}  // namespace cli

#include "cli/json_import.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/import_rows.h"
#include "base/try.h"

namespace cli {

namespace {

// The whole document as it was exported, its nodes stored as they are read.
JsonImportReport restore(app::App& a, std::istream& in, FdStreamBuf* input) {
  JsonImportReport report;
  // Every link joins two nodes of the document, stored before the links.
  app::ImportRows rows(a, /*ownLinks=*/true);
  std::vector<multitree::NodeRecord> piece;
  piece.reserve(app::kRowsPerPut);
  std::optional<app::Error> failed;  // a piece that could not be stored
  int64_t nodes = 0;
  auto put = [&]() -> bool {
    auto stored = rows.Put(piece, {});
    nodes += static_cast<int64_t>(piece.size());
    piece.clear();
    if (!stored) failed = stored.error();
    return stored.has_value();
  };
  // Before the input makes the reading wait, what was stored is committed.
  if (input != nullptr) {
    input->SetBeforeWait([&] {
      if (failed) return;
      if (auto committed = rows.Commit(); !committed) failed = committed.error();
    });
  }
  auto doc =
      ReadJsonDocument(in, [&](multitree::NodeRecord&& r) -> std::expected<void, std::string> {
        if (failed) return std::unexpected(failed->Message());
        piece.push_back(std::move(r));
        if (piece.size() == app::kRowsPerPut && !put()) return std::unexpected(failed->Message());
        return {};
      });
  if (input != nullptr) input->SetBeforeWait(nullptr);
  if (doc && !failed && !piece.empty()) put();
  if (failed) {
    report.failure = rows.TakeBack(failed->Message());
    return report;
  }
  if (!doc) {
    report.readFailure = rows.TakeBack(doc.error());
    return report;
  }
  // The link rows a piece at a time, so that they are not held twice.
  auto links = [&]() -> app::Status {
    std::vector<app::LinkRow> piece;
    for (size_t at = 0; at < doc->links.size(); at += app::kRowsPerPut) {
      piece.clear();
      for (size_t i = at; i < std::min(doc->links.size(), at + app::kRowsPerPut); ++i) {
        const JsonDocument::Link& l = doc->links[i];
        piece.push_back({l.id, doc->ids[l.origin], doc->ids[l.dest]});
      }
      ARBO_TRY(rows.Put({}, piece));
    }
    return rows.Commit();
  }();
  if (!links) {
    report.failure = rows.TakeBack(links.error().Message());
    return report;
  }
  report.nodes = nodes;
  report.links = static_cast<int64_t>(doc->links.size());
  return report;
}

// The document beside what the file holds.
app::Status storeBeside(app::App& a, app::ImportRows& rows, JsonDocument& doc,
                        const std::optional<std::string>& under, JsonImportReport& report) {
  const size_t n = doc.nodes.size();
  std::vector<int64_t> stored(n, 0);  // per node: its identifier in the file
  std::vector<bool> kept(n, false);   // a day already stored
  // The stored date nodes by name, and whether each is completed.
  ARBO_TRY_ASSIGN(const std::vector<multitree::NodeRef> storedDays, a.GetDateNodes());
  std::unordered_map<std::string_view, const multitree::Node*> dayNamed;
  for (const multitree::NodeRef& d : storedDays) dayNamed.emplace(d->Name.view(), d.get());
  std::unordered_map<int64_t, bool> dayCompleted;
  for (size_t i = 0; i < n; ++i) {
    if (!doc.days[i]) continue;
    const auto found = dayNamed.find(doc.nodes[i].Name.view());
    if (found == dayNamed.end()) continue;
    stored[i] = found->second->ID;
    dayCompleted[stored[i]] = found->second->Completed.has_value();
    kept[i] = true;
    ++report.daysKept;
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

  // The links among new nodes as they are. A stored day that one day of the
  // document joins reaches only new nodes through the new links, along the
  // document's own paths, which were judged: the rules accept them all.
  // Only its completion may change, and a date node is a root: nothing
  // above it changes with it. An open task under a completed day opens it,
  // and a day that is open may have no task yet and be completed by those
  // that come: then one judged link (to an open task when there is one)
  // carries completion. Otherwise the day stays as it is. A stored day that
  // two days of the document join (one date twice) has every link from
  // them judged.
  std::vector<app::LinkRow> among;
  std::vector<std::pair<int64_t, int64_t>> judged;
  std::map<int64_t, size_t> joinedBy;  // stored day -> position of the doc day
  for (size_t i = 0; i < n; ++i) {
    if (!kept[i]) continue;
    auto [at, fresh] = joinedBy.emplace(stored[i], i);
    if (!fresh) at->second = SIZE_MAX;  // joined twice
  }
  std::map<int64_t, size_t> carrier;  // stored day -> the link that judges it
  for (size_t li = 0; li < doc.links.size(); ++li) {
    const auto& l = doc.links[li];
    if (!kept[l.origin] || joinedBy[stored[l.origin]] == SIZE_MAX) continue;
    auto [at, first] = carrier.emplace(stored[l.origin], li);
    if (!first && doc.nodes[doc.links[at->second].dest].Completed && !doc.nodes[l.dest].Completed) {
      at->second = li;
    }
  }
  std::erase_if(carrier, [&](const auto& dayLink) {
    const bool open = !doc.nodes[doc.links[dayLink.second].dest].Completed;
    return dayCompleted[dayLink.first] != open;
  });
  for (size_t li = 0; li < doc.links.size(); ++li) {
    const auto& l = doc.links[li];
    auto carries = [&] {
      const auto found = carrier.find(stored[l.origin]);
      return found != carrier.end() && found->second == li;
    };
    const bool judge = kept[l.origin] && (joinedBy[stored[l.origin]] == SIZE_MAX || carries());
    if (judge) {
      judged.emplace_back(stored[l.origin], stored[l.dest]);
    } else {
      among.push_back({0, stored[l.origin], stored[l.dest]});
    }
  }
  ARBO_TRY(rows.Put({}, among));
  report.links = static_cast<int64_t>(among.size());

  auto judge = [&](const app::Selector& origin, int64_t dest,
                   const std::string& named) -> app::Status {
    ARBO_TRY_ASSIGN(const std::optional<app::Error> refused, rows.LinkOrRefusal(origin, dest));
    if (refused) {
      // Refused by the rules (or a node gone): left out, and reported.
      report.notes.push_back(
          fmt::format("Couldn't create link ({}) -> ({}): {}", named, dest, refused->Message()));
    } else {
      ++report.links;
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

JsonImportReport ImportJsonDocument(app::App& a, std::istream& in,
                                    const std::optional<std::string>& under, FdStreamBuf* input) {
  JsonImportReport report;
  if (!under) {
    auto empty = a.Empty();
    if (!empty) {
      report.failure = empty.error().Message();
      return report;
    }
    if (*empty) return restore(a, in, input);
  }
  auto doc = ReadJsonDocument(in);
  if (!doc) {
    report.readFailure = doc.error();
    return report;
  }
  app::ImportRows rows(a);
  if (auto stored = storeBeside(a, rows, *doc, under, report); !stored) {
    report = {};
    report.failure = rows.TakeBack(stored.error().Message());
  }
  return report;
}

}  // namespace cli

#include "db/snapshot.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string>

#include "db/schema.h"

namespace db {

namespace {

// The schema text as SQLite keeps it: without the white space before CREATE.
std::string_view stored(std::string_view create) {
  return create.substr(create.find_first_not_of("\n\t"));
}

// The plan SQLite makes for a statement, one line per step.
Result<std::vector<std::string>> plan(StatementCache& stmts, std::string_view sql) {
  auto query = stmts.Run(std::string("EXPLAIN QUERY PLAN ") + std::string(sql));
  if (!query) return std::unexpected(query.error());
  std::vector<std::string> steps;
  while (true) {
    auto row = query->Next();
    if (!row) return std::unexpected(row.error());
    if (!*row) return steps;
    steps.push_back(query->Text(3));
  }
}

}  // namespace

Result<bool> SnapshotFits(StatementCache& stmts) {
  auto schema = stmts.Run("SELECT type, name, tbl_name, sql FROM sqlite_schema");
  if (!schema) return std::unexpected(schema.error());
  const std::array<std::array<std::string_view, 4>, 4> expected{{
      {"table", "nodes", "nodes", stored(kCreateNodes)},
      {"index", "sqlite_autoindex_nodes_1", "nodes", ""},
      {"table", "links", "links", stored(kCreateLinks)},
      {"index", "sqlite_autoindex_links_1", "links", ""},
  }};
  size_t matched = 0;
  while (true) {
    auto row = schema->Next();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    std::array<std::string, 4> got{schema->Text(0), schema->Text(1), schema->Text(2),
                                   schema->Text(3)};
    auto same = [&](const std::array<std::string_view, 4>& e) {
      return std::equal(e.begin(), e.end(), got.begin());
    };
    if (std::none_of(expected.begin(), expected.end(), same)) return false;
    ++matched;
  }
  if (matched != expected.size()) return false;

  auto parents = plan(stmts, kParentsQuery);
  if (!parents) return std::unexpected(parents.error());
  auto children = plan(stmts, kChildrenQuery);
  if (!children) return std::unexpected(children.error());
  const std::vector<std::string> byRow{"SCAN links",
                                       "SEARCH nodes USING INTEGER PRIMARY KEY (rowid=?)"};
  const std::vector<std::string> byIndex{
      "SEARCH links USING COVERING INDEX sqlite_autoindex_links_1 (origin_id=?)",
      "SEARCH nodes USING INTEGER PRIMARY KEY (rowid=?)"};
  return *parents == byRow && *children == byIndex;
}

Result<std::unique_ptr<Snapshot>> Snapshot::Read(StatementCache& stmts) {
  std::unique_ptr<Snapshot> s(new Snapshot());
  struct Row {
    int64_t id, origin, dest;
  };
  std::vector<Row> rows;
  {
    auto links = stmts.Run("SELECT link_id, origin_id, dest_id FROM links");
    if (!links) return std::unexpected(links.error());
    while (true) {
      auto row = links->Next();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      // A value of another type than integer equals no node identifier.
      if (links->Type(1) != SQLITE_INTEGER || links->Type(2) != SQLITE_INTEGER) continue;
      rows.push_back(Row{links->Int64(0), links->Int64(1), links->Int64(2)});
    }
  }
  // A full scan of a rowid table comes in rowid order.
  if (!std::is_sorted(rows.begin(), rows.end(),
                      [](const Row& a, const Row& b) { return a.id < b.id; })) {
    return Fail("links read out of identifier order");
  }

  s->ids_.reserve(2 * rows.size());
  for (const Row& r : rows) {
    s->ids_.push_back(r.origin);
    s->ids_.push_back(r.dest);
  }
  std::sort(s->ids_.begin(), s->ids_.end());
  s->ids_.erase(std::unique(s->ids_.begin(), s->ids_.end()), s->ids_.end());
  s->ids_.shrink_to_fit();

  s->links_.reserve(rows.size());
  for (const Row& r : rows) s->links_.push_back(Link{r.id, s->Find(r.origin), s->Find(r.dest)});
  s->deleted_.assign(s->links_.size(), false);
  s->buildIndexes();
  return s;
}

uint32_t Snapshot::Find(int64_t id) const {
  auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
  if (it == ids_.end() || *it != id) return kNone;
  return static_cast<uint32_t>(it - ids_.begin());
}

void Snapshot::buildIndexes() {
  const uint32_t n = size();
  // Counting sorts are stable: by destination, links keep link_id order; by
  // origin after a first pass by destination, each origin's links come by
  // ascending destination number, which is ascending identifier.
  auto countingSort = [&](const std::vector<uint32_t>& order, auto key,
                          std::vector<uint32_t>& start, std::vector<uint32_t>& out) {
    start.assign(n + 1, 0);
    for (uint32_t l : order) ++start[key(l) + 1];
    for (uint32_t i = 0; i < n; ++i) start[i + 1] += start[i];
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    out.assign(order.size(), 0);
    for (uint32_t l : order) out[next[key(l)]++] = l;
  };
  std::vector<uint32_t> all(links_.size());
  for (uint32_t l = 0; l < all.size(); ++l) all[l] = l;
  countingSort(all, [&](uint32_t l) { return links_[l].dest; }, destStart_, byDest_);
  countingSort(byDest_, [&](uint32_t l) { return links_[l].origin; }, originStart_, byOrigin_);
}

void Snapshot::Parents(uint32_t number, std::vector<uint32_t>& out) const {
  out.clear();
  for (uint32_t k = destStart_[number]; k < destStart_[number + 1]; ++k) {
    if (!deleted_[byDest_[k]]) out.push_back(links_[byDest_[k]].origin);
  }
}

void Snapshot::Children(uint32_t number, std::vector<uint32_t>& out) const {
  out.clear();
  for (uint32_t k = originStart_[number]; k < originStart_[number + 1]; ++k) {
    if (!deleted_[byOrigin_[k]]) out.push_back(links_[byOrigin_[k]].dest);
  }
}

std::vector<int64_t> Snapshot::LinksOf(uint32_t number) const {
  std::vector<int64_t> out;
  for (uint32_t k = destStart_[number]; k < destStart_[number + 1]; ++k) {
    if (!deleted_[byDest_[k]]) out.push_back(links_[byDest_[k]].id);
  }
  for (uint32_t k = originStart_[number]; k < originStart_[number + 1]; ++k) {
    uint32_t l = byOrigin_[k];
    // A link to itself is listed once.
    if (!deleted_[l] && links_[l].dest != number) out.push_back(links_[l].id);
  }
  return out;
}

void Snapshot::DeleteNode(uint32_t number) {
  for (uint32_t k = destStart_[number]; k < destStart_[number + 1]; ++k) deleted_[byDest_[k]] = true;
  for (uint32_t k = originStart_[number]; k < originStart_[number + 1]; ++k) {
    deleted_[byOrigin_[k]] = true;
  }
}

}  // namespace db

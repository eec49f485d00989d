#include "db/snapshot.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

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
  {
    auto nodes = stmts.Run("SELECT * FROM nodes");
    if (!nodes) return std::unexpected(nodes.error());
    while (true) {
      auto row = nodes->Next();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      s->rows_.push_back(readNodeRow(*nodes));
    }
  }
  // A full scan of a rowid table comes in rowid order; sorting again costs
  // a pass when it does.
  auto byID = [](const NodeRow& a, const NodeRow& b) { return a.id < b.id; };
  if (!std::is_sorted(s->rows_.begin(), s->rows_.end(), byID)) {
    std::stable_sort(s->rows_.begin(), s->rows_.end(), byID);
  }

  auto links = stmts.Run("SELECT link_id, origin_id, dest_id FROM links");
  if (!links) return std::unexpected(links.error());
  while (true) {
    auto row = links->Next();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    // A value of another type than integer equals no node identifier.
    if (links->Type(1) != SQLITE_INTEGER || links->Type(2) != SQLITE_INTEGER) continue;
    s->links_.push_back(LinkRow{links->Int64(0), s->indexOf(links->Int64(1)),
                                s->indexOf(links->Int64(2))});
  }
  auto byLinkID = [](const LinkRow& a, const LinkRow& b) { return a.id < b.id; };
  if (!std::is_sorted(s->links_.begin(), s->links_.end(), byLinkID)) {
    std::stable_sort(s->links_.begin(), s->links_.end(), byLinkID);
  }
  s->rowGone_.assign(s->rows_.size(), false);
  s->buildIndexes();
  return s;
}

size_t Snapshot::indexOf(int64_t id) const {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), id,
                             [](const NodeRow& r, int64_t v) { return r.id < v; });
  return it != rows_.end() && it->id == id ? static_cast<size_t>(it - rows_.begin()) : kNone;
}

void Snapshot::buildIndexes() {
  const size_t n = rows_.size();
  // Counting sorts are stable: by destination, links keep link_id order; by
  // origin after a first pass by destination, each origin's links come by
  // ascending destination row, which is ascending destination identifier.
  auto countingSort = [&](const std::vector<size_t>& order, auto key, std::vector<size_t>& start,
                          std::vector<size_t>& out) {
    start.assign(n + 2, 0);
    for (size_t l : order) ++start[key(l) + 1];
    for (size_t i = 0; i + 1 < start.size(); ++i) start[i + 1] += start[i];
    std::vector<size_t> next(start.begin(), start.end() - 1);
    out.assign(order.size(), 0);
    for (size_t l : order) out[next[key(l)]++] = l;
  };
  // Links whose end is not stored sort last, under key n.
  auto destKey = [&](size_t l) { return links_[l].dest == kNone ? n : links_[l].dest; };
  auto originKey = [&](size_t l) { return links_[l].origin == kNone ? n : links_[l].origin; };

  std::vector<size_t> all(links_.size());
  for (size_t l = 0; l < all.size(); ++l) all[l] = l;
  countingSort(all, destKey, destStart_, byDest_);
  countingSort(byDest_, originKey, originStart_, byOrigin_);
}

const NodeRow* Snapshot::Find(int64_t id) const {
  size_t i = indexOf(id);
  return i == kNone || rowGone_[i] ? nullptr : &rows_[i];
}

void Snapshot::Parents(int64_t id, std::vector<const NodeRow*>& out) const {
  out.clear();
  size_t i = indexOf(id);
  if (i == kNone || rowGone_[i]) return;
  for (size_t k = destStart_[i]; k < destStart_[i + 1]; ++k) {
    const LinkRow& l = links_[byDest_[k]];
    if (!l.gone && l.origin != kNone && !rowGone_[l.origin]) out.push_back(&rows_[l.origin]);
  }
}

void Snapshot::Children(int64_t id, std::vector<const NodeRow*>& out) const {
  out.clear();
  size_t i = indexOf(id);
  if (i == kNone || rowGone_[i]) return;
  for (size_t k = originStart_[i]; k < originStart_[i + 1]; ++k) {
    const LinkRow& l = links_[byOrigin_[k]];
    if (!l.gone && l.dest != kNone && !rowGone_[l.dest]) out.push_back(&rows_[l.dest]);
  }
}

std::vector<int64_t> Snapshot::LinksOf(int64_t id) const {
  std::vector<int64_t> out;
  size_t i = indexOf(id);
  if (i == kNone) return out;
  for (size_t k = destStart_[i]; k < destStart_[i + 1]; ++k) {
    const LinkRow& l = links_[byDest_[k]];
    if (!l.gone) out.push_back(l.id);
  }
  for (size_t k = originStart_[i]; k < originStart_[i + 1]; ++k) {
    const LinkRow& l = links_[byOrigin_[k]];
    if (!l.gone && l.dest != i) out.push_back(l.id);  // a link to itself is listed once
  }
  return out;
}

bool Snapshot::SetCompleted(int64_t id, std::optional<int64_t> time) {
  size_t i = indexOf(id);
  if (i == kNone || rowGone_[i] || !rows_[i].valid) return false;
  rows_[i].completed = time;
  return true;
}

void Snapshot::DeleteNode(int64_t id) {
  size_t i = indexOf(id);
  if (i == kNone) return;
  rowGone_[i] = true;
  for (size_t k = destStart_[i]; k < destStart_[i + 1]; ++k) links_[byDest_[k]].gone = true;
  for (size_t k = originStart_[i]; k < originStart_[i + 1]; ++k) links_[byOrigin_[k]].gone = true;
}

}  // namespace db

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

// Each node's identifier, and whether its row holds values the schema
// allows: a text name, a text alias or none, an integer creation time and
// an integer completion time or none.
constexpr std::string_view kNodeIDs =
    "SELECT node_id, typeof(node_name) IN ('text', 'blob') AND "
    "typeof(node_alias) IN ('null', 'text', 'blob') AND typeof(node_created) = 'integer' AND "
    "typeof(node_completed) IN ('null', 'integer') FROM nodes";

// Each link whose ends are integers; no other value equals a node's
// identifier.
constexpr std::string_view kLinkIDs =
    "SELECT link_id, origin_id, dest_id FROM links "
    "WHERE typeof(origin_id) = 'integer' AND typeof(dest_id) = 'integer'";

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
    auto nodes = stmts.Run(kNodeIDs);
    if (!nodes) return std::unexpected(nodes.error());
    while (true) {
      auto row = nodes->Next();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      s->ids_.push_back(nodes->Int64(0));
      s->readable_.push_back(nodes->Int64(1) != 0);
    }
  }
  // A full scan of a rowid table comes in rowid order.
  if (!std::is_sorted(s->ids_.begin(), s->ids_.end())) {
    return Fail("nodes read out of identifier order");
  }
  s->deleted_.assign(s->ids_.size(), false);

  auto links = stmts.Run(kLinkIDs);
  if (!links) return std::unexpected(links.error());
  while (true) {
    auto row = links->Next();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    s->links_.push_back(Link{links->Int64(0), s->Find(links->Int64(1)), s->Find(links->Int64(2))});
  }
  if (!std::is_sorted(s->links_.begin(), s->links_.end(),
                      [](const Link& a, const Link& b) { return a.id < b.id; })) {
    return Fail("links read out of identifier order");
  }
  s->linkDeleted_.assign(s->links_.size(), false);
  s->buildIndexes();
  return s;
}

uint32_t Snapshot::Find(int64_t id) const {
  auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
  if (it == ids_.end() || *it != id) return kNone;
  uint32_t node = static_cast<uint32_t>(it - ids_.begin());
  return deleted_[node] ? kNone : node;
}

void Snapshot::buildIndexes() {
  const uint32_t n = size();
  // Counting sorts are stable: by destination, links keep link_id order; by
  // origin after a first pass by destination, each origin's links come by
  // ascending destination number, which is ascending identifier. Links whose
  // end is no node sort last, under key n.
  auto countingSort = [&](const std::vector<uint32_t>& order, auto key,
                          std::vector<uint32_t>& start, std::vector<uint32_t>& out) {
    start.assign(n + 2, 0);
    for (uint32_t l : order) ++start[key(l) + 1];
    for (size_t i = 0; i + 1 < start.size(); ++i) start[i + 1] += start[i];
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    out.assign(order.size(), 0);
    for (uint32_t l : order) out[next[key(l)]++] = l;
  };
  auto destKey = [&](uint32_t l) { return links_[l].dest == kNone ? n : links_[l].dest; };
  auto originKey = [&](uint32_t l) { return links_[l].origin == kNone ? n : links_[l].origin; };

  std::vector<uint32_t> all(links_.size());
  for (uint32_t l = 0; l < all.size(); ++l) all[l] = l;
  countingSort(all, destKey, destStart_, byDest_);
  countingSort(byDest_, originKey, originStart_, byOrigin_);
}

void Snapshot::Parents(uint32_t node, std::vector<uint32_t>& out) const {
  out.clear();
  for (uint32_t k = destStart_[node]; k < destStart_[node + 1]; ++k) {
    uint32_t l = byDest_[k];
    if (!linkDeleted_[l] && links_[l].origin != kNone) out.push_back(links_[l].origin);
  }
}

void Snapshot::Children(uint32_t node, std::vector<uint32_t>& out) const {
  out.clear();
  for (uint32_t k = originStart_[node]; k < originStart_[node + 1]; ++k) {
    uint32_t l = byOrigin_[k];
    if (!linkDeleted_[l] && links_[l].dest != kNone) out.push_back(links_[l].dest);
  }
}

std::vector<int64_t> Snapshot::LinksOf(uint32_t node) const {
  std::vector<int64_t> out;
  for (uint32_t k = destStart_[node]; k < destStart_[node + 1]; ++k) {
    if (!linkDeleted_[byDest_[k]]) out.push_back(links_[byDest_[k]].id);
  }
  for (uint32_t k = originStart_[node]; k < originStart_[node + 1]; ++k) {
    uint32_t l = byOrigin_[k];
    // A link to itself is listed once.
    if (!linkDeleted_[l] && links_[l].dest != node) out.push_back(links_[l].id);
  }
  return out;
}

void Snapshot::DeleteNode(uint32_t node) {
  deleted_[node] = true;
  for (uint32_t k = destStart_[node]; k < destStart_[node + 1]; ++k) linkDeleted_[byDest_[k]] = true;
  for (uint32_t k = originStart_[node]; k < originStart_[node + 1]; ++k) {
    linkDeleted_[byOrigin_[k]] = true;
  }
}

}  // namespace db

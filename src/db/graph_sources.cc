/*
 * Start turns an identifier into the walk's first key, later keys come from the link queries, and
 * ReadRows fills the nodes made for them, so keys are only good with the source object that gave
 * them.
 */
#include "db/graph_sources.h"

#include "base/try.h"

namespace db {

Result<std::optional<Key>> SnapshotSource::Start(int64_t id) {
  const Snapshot::Row* r = s_.RowOf(id);
  if (r == nullptr) return std::nullopt;
  if (Key k = s_.Find(id); k != Snapshot::kNone) return k;
  // With 5 numbers in the snapshot, the first lone node gets key 5 and the next 6; a repeated
  // identifier finds its earlier entry and adds no row.
  auto [it, added] = loneKeys_.emplace(id, static_cast<Key>(size_ + lone_.size()));
  if (added) lone_.push_back(r);
  return it->second;
}

Status SnapshotSource::ReadRows(std::span<const Key> met, std::span<Node* const> nodes) {
  if (!nodes.empty()) multitree::keepAlive(*nodes.front(), s_.Texts());
  for (size_t i = 0; i < met.size(); ++i) ViewNode(*nodes[i], *row(met[i]));
  return {};
}

Result<std::optional<Key>> QuerySource::Start(int64_t id) {
  if (auto it = keys_.find(id); it != keys_.end()) return it->second;
  std::vector<Key> found;
  ARBO_TRY(run("SELECT " ARBO_NODE_COLUMNS " FROM nodes WHERE node_id = ?", id, found, true));
  if (found.empty()) return std::nullopt;
  return found.front();
}

Status QuerySource::ReadRows(std::span<const Key> met, std::span<Node* const> nodes) {
  for (size_t i = 0; i < met.size(); ++i) FillNode(*nodes[i], rows_[met[i]]);
  return {};
}

Status QuerySource::run(std::string_view sql, int64_t id, std::vector<Key>& out, bool first) {
  out.clear();
  ARBO_TRY_ASSIGN(auto query, stmts_.Run(sql, {id}));
  while (true) {
    ARBO_TRY_ASSIGN(auto row, query.Next());
    // Taken at most once per query, at its end or before leaving after the first row; rows
    // returned are counted separately.
    if (!row || first) work_ += query.TakeScanSteps();
    if (!row) return {};
    ++work_;
    NodeRow read = readNodeRow(query);
    // The key is the size of rows_ before the push, so it indexes the row added next.
    auto [it, added] = keys_.emplace(read.id, static_cast<Key>(rows_.size()));
    if (added) rows_.push_back(std::move(read));
    out.push_back(it->second);
    if (first) return {};
    // Past the budget the walk is given up (Exhausted): the rest of the
    // rows would be read for nothing.
    if (work_ > budget_) return {};
  }
}

}  // namespace db

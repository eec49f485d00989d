#include "db/read_route.h"

#include "base/try.h"
#include "db/reference_paths.h"

namespace db {

bool ReadRoute::LookUpFirst() const { return !rows_.Checked(); }

Result<std::optional<int64_t>> ReadRoute::QueriesFirst(bool likelySmall, bool writing) {
  // A file that does not fit the tables in memory is walked by queries
  // anyway: a walk by queries given up here would be walked again.
  ARBO_TRY_ASSIGN(const bool fits, rows_.Fits());
  if (!fits || loadAtOnce_ || rows_.Current() != nullptr || !(rows_.GivenUp() || likelySmall)) {
    return std::nullopt;
  }
  // Each parent query scans the links, so the budget is a walk of one or
  // two nodes: the work, not the nodes met, decides.
  ARBO_TRY_ASSIGN(int64_t budget, rows_.TableRows());
  // A read gives up sooner: a graph that is not small is read from the
  // tables after a walk of at most about one scan of the links.
  if (!writing) budget = budget / 8 * 5;
  return budget;
}

Result<ReadRoute::Serving> ReadRoute::ForGraph(int64_t id, bool last) {
  Serving serving;
  ARBO_TRY_ASSIGN(serving.snapshot, rows_.Get());
  if (serving.snapshot == nullptr || !last) return serving;
  // A node that no link names is a graph alone: its load frees nothing,
  // and the hint stays for the load after it (an operation that loads two
  // graphs, such as a link from a node of its own).
  if (serving.snapshot->Alone(id)) {
    last_ = true;
  } else {
    serving.owned = rows_.Take();
  }
  return serving;
}

Result<ReadRoute::Serving> ReadRoute::ForGraphs(bool last) {
  Serving serving;
  ARBO_TRY_ASSIGN(serving.snapshot, rows_.Get());
  if (serving.snapshot != nullptr && last) serving.owned = rows_.Take();
  return serving;
}

Result<const Snapshot*> ReadRoute::ForRead() { return rows_.Get(); }

ReadRoute::RowFrom ReadRoute::ForRow() const {
  if (const Snapshot* s = rows_.Current()) return {RowFrom::Source::kSnapshot, s};
  // After a last load took the snapshot, or without one held: one query.
  if (rows_.Held()) return {RowFrom::Source::kNowhere};
  return {RowFrom::Source::kQuery};
}

Result<bool> ReadRoute::TreeNeedsNoGraph(int64_t parent) {
  if constexpr (kReferencePaths) return false;
  if (parent != 0 || rows_.Held() || rows_.GivenUp()) return rows_.NoLinkNamesUnstored();
  return rows_.NoLinkNamesAboveLargest();
}

Result<RowCache::LinksGo> ReadRoute::ForRemovedLinks(bool foreignKeys,
                                                     const multitree::Node* loaded) {
  using LinksGo = RowCache::LinksGo;
  if (foreignKeys) return LinksGo::kWithRow;
  // Read again, the tables would cost the command its last load's saving.
  if (loaded != nullptr && rows_.GivenUp() && !rows_.GivenUpNamedUnstored()) {
    return LinksGo::kByLoadedEnds;
  }
  ARBO_TRY_ASSIGN(const Snapshot* s, rows_.Get());
  return s != nullptr ? LinksGo::kBySnapshot : LinksGo::kByQuery;
}

std::optional<std::string_view> ReadRoute::MissingEnd(int64_t origin, int64_t dest) {
  // Whatever else loading the origin could report comes first, so the
  // target is looked up only when that graph is known to load.
  if (rows_.OriginLoads(origin)) {
    if (rows_.Current()->RowOf(dest) == nullptr) return kTargetMissing;
    return std::nullopt;
  }
  // A snapshot checked in this transaction tells that the origin has no
  // row as its graph's load would.
  if (rows_.Checked() && rows_.Current()->RowOf(origin) == nullptr) return kOriginMissing;
  return std::nullopt;
}

ReadRoute::EarlyCheck ReadRoute::BeforeLink(bool inOneTransaction) {
  // Without a snapshot kept the write transaction reads one; asking in a
  // transaction of its own first would only add to its work.
  if (inOneTransaction || rows_.Current() == nullptr) return EarlyCheck::kNo;
  // The snapshot was the file a moment ago, when the origin was looked up:
  // the link fails as it would have then.
  if (rows_.TakeCheckWhenLastEnded()) return EarlyCheck::kNow;
  return EarlyCheck::kOwnTransaction;
}

void ReadRoute::CheckedAlone() { (void)rows_.TakeCheckWhenLastEnded(); }

void ReadRoute::OriginLoaded(int64_t origin) { rows_.OriginLoaded(origin); }

}  // namespace db

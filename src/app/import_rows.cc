/*
 * Stores an import in a chain of transactions and undoes it on failure. Step is the gate: it opens
 * a transaction when needed, runs the operation and commits once the slice is used up. Operations
 * note what they stored in pending_, which joins stored_ when Commit succeeds or TakeBack closes
 * the transaction; TakeBack then works from stored_. The caller ends with Commit, since the last
 * slice stays open until then.
 */
#include "app/import_rows.h"

#include <fmt/format.h>

#include "app/resolve.h"
#include "app/tree_import.h"

namespace app {

Status ImportRows::Put(std::span<multitree::NodeRecord> nodes, std::span<LinkRow> links) {
  for (size_t at = 0; at < nodes.size(); at += kRowsPerPut) {
    const size_t n = std::min(kRowsPerPut, nodes.size() - at);
    // 2500 nodes go in as 1024, 1024 and 452. Step may commit after each, so a link can land in a
    // later transaction than its nodes.
    ARBO_TRY(Step([&]() -> Status {
      ARBO_TRY(a_.PutRows(nodes.subspan(at, n), {}));
      for (size_t i = at; i < at + n; ++i) pending_.nodes.Add(nodes[i].ID);
      return {};
    }));
  }
  for (size_t at = 0; at < links.size(); at += kRowsPerPut) {
    const size_t n = std::min(kRowsPerPut, links.size() - at);
    ARBO_TRY(Step([&]() -> Status {
      ARBO_TRY(a_.PutRows({}, links.subspan(at, n)));
      for (size_t i = at; i < at + n; ++i) pending_.links.Add(links[i].id);
      return {};
    }));
  }
  return {};
}

void ImportRows::Made(int64_t id, int64_t under) {
  pending_.nodes.Add(id);
  if (under != 0) pending_.judged.emplace_back(under, id);
}

Status ImportRows::Reaching(int64_t stored) {
  if (stored == 0 || !reached_.insert(stored).second) return {};
  ARBO_TRY_ASSIGN(const NodeRef node, a_.Database->GetNode(stored));
  if (node && node->Completed) pending_.completed.emplace(stored, *node->Completed);
  return {};
}

Result<std::optional<multitree::Link>> ImportRows::Link(const Selector& origin, int64_t dest) {
  ARBO_TRY_ASSIGN(const Named from, Resolve(a_, origin));
  // Must come before LinkNodes, which may reopen the origin: its earlier completion time could not
  // be read afterwards.
  ARBO_TRY(Reaching(from.id));
  ARBO_TRY_ASSIGN(std::optional<multitree::Link> link, a_.LinkNodes(origin, dest));
  if (link) pending_.judged.emplace_back(link->OriginID, link->DestID);
  return link;
}

Result<std::optional<Error>> ImportRows::LinkOrRefusal(const Selector& origin, int64_t dest) {
  std::optional<Error> refused;
  ARBO_TRY(Step([&]() -> Status {
    auto linked = Link(origin, dest);
    if (!linked) {
      // A refusal counts as success for Step, so the rows already in the transaction stay; a lost
      // transaction has to fail, as those rows are gone.
      if (a_.TransactionLost()) return std::unexpected(linked.error());
      refused = linked.error();
    }
    return {};
  }));
  return refused;
}

Status ImportRows::Step(const std::function<Status()>& op) {
  if (!open_) {
    ARBO_TRY(a_.BeginTransaction(
        {.yieldFirst = committed_, .manyRows = true, .ownRows = ownLinks_ ? &ownRows_ : nullptr}));
    open_ = true;
    began_ = Clock::now();
  }
  auto done = op();
  // Looked at before the operation's own result, because an operation may report success although
  // the transaction is gone. pending_ is dropped, as nothing of it is left to take back.
  if (a_.TransactionLost()) {
    auto ended = a_.EndTransaction();
    open_ = false;
    pending_ = {};
    if (!done) return done;
    if (!ended) return ended;
    return Fail(ErrOther, kTransactionLost);
  }
  // The transaction stays open with pending_ filled; TakeBack closes it.
  if (!done) return done;
  if (Clock::now() - began_ >= TreeImport::kSlice) ARBO_TRY(Commit());
  return {};
}

Status ImportRows::Commit() {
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

std::string ImportRows::TakeBack(std::string why) {
  if (open_) {
    open_ = false;
    (void)a_.EndTransaction();  // commits what the failed operation left: taken back below
    stored_.Add(std::move(pending_));
    pending_ = {};
  }
  const Taken& t = stored_;
  size_t nodesLeft = t.nodes.Count();
  auto stays = [&](const Error& e) {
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
        !unlinked && unlinked.error().Code() != ErrNotFound) {
      return stays(unlinked.error());
    }
  }
  // Comes after the unlinking, since only then can a reached node be without children again, the
  // case in which its time is given back.
  for (const auto& [id, time] : t.completed) {
    if (auto given = a_.Database->SetChecked(id, db::Check::GivenBack(time)); !given) {
      return stays(given.error());
    }
  }
  if (auto deleted = t.nodes.NewestFirst(kRowsPerPut * 8,
                                         [&](std::span<const int64_t> ids) -> Status {
                                           ARBO_TRY(a_.DeleteRows(ids, {}));
                                           // Lowered only once a deletion has succeeded: of 20000
                                           // nodes, a failure in the third batch of 8192 reports
                                           // 3616 left.
                                           nodesLeft -= ids.size();
                                           return {};
                                         });
      !deleted) {
    return stays(deleted.error());
  }
  return why;
}

}  // namespace app

// Moving a node: its old links of one kind go and the new one comes, in one
// transaction, so that the new link is judged as if the old ones were gone.
#include "db/agreement.h"
#include "db/db_impl.h"
#include "multitree/validate.h"

namespace db {

Status DatabaseImpl::moveNode(Tx& tx, int64_t origin, int64_t dest) {
  auto from = getNode(tx, origin);
  if (!from) return std::unexpected(from.error());
  if (!*from) return Fail("link origin does not exist");
  auto to = getNode(tx, dest);
  if (!to) return std::unexpected(to.error());
  if (!*to) return Fail("link target does not exist");

  // Only a root can bear a date name, so the name tells the kind.
  const bool toDay = multitree::IsDateName((*from)->Name);
  auto parents = getParents(tx, dest);
  if (!parents) return std::unexpected(parents.error());
  bool linked = false;
  std::vector<int64_t> old;
  for (const NodeRef& p : *parents) {
    if (p->ID == origin) {
      linked = true;
    } else if (multitree::IsDateName(p->Name) == toDay) {
      if (auto st = deleteLinkByEndpoints(tx, p->ID, dest); !st) return st;
      old.push_back(p->ID);
    }
  }
  // The new link is judged and stored on graphs loaded without the old
  // links.
  NodeRef joined;
  if (!linked) {
    auto link = createLink(tx, origin, dest, &joined);
    if (!link) return std::unexpected(link.error());
  }
  // Then each old parent as after unlink. One that the new link's graph
  // still holds, and that agrees with its children there, has nothing to
  // change: it is neither an emptied date node (it has children) nor in need
  // of a propagation, and it is not loaded again.
  for (int64_t p : old) {
    const Node* kept = joined ? joined->Get(p) : nullptr;
    if (kept != nullptr && !PropagationWouldChange(*kept)) continue;
    if (auto st = tidyAfterUnlink(tx, p); !st) return st;
  }
  return {};
}

Status DatabaseImpl::MoveNode(int64_t origin, int64_t dest) {
  return execTxFunc([&](Tx& tx) { return moveNode(tx, origin, dest); });
}

Status DatabaseImpl::MoveNodeToDate(const std::string& date, int64_t dest) {
  if (auto valid = multitree::ValidateDateNodeName(date); !valid) {
    return std::unexpected(Error(valid.error()));
  }
  return execTxFunc([&](Tx& tx) -> Status {
    auto day = createDateNodeIfNotExists(tx, date);
    if (!day) return std::unexpected(day.error());
    return moveNode(tx, *day, dest);
  });
}

}  // namespace db

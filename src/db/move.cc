// Moving a node: its old links of one kind go and the new one comes, in one
// transaction, so that the new link is judged as if the old ones were gone.
#include "db/db.h"
#include "multitree/validate.h"

namespace db {

Status Database::moveNode(Tx& tx, int64_t origin, int64_t dest) {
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
  for (const NodeRef& p : *parents) {
    if (p->ID == origin) {
      linked = true;
    } else if (multitree::IsDateName(p->Name) == toDay) {
      if (auto st = removeLink(tx, p->ID, dest); !st) return st;
    }
  }
  if (linked) return {};
  auto link = createLink(tx, origin, dest);
  if (!link) return std::unexpected(link.error());
  return {};
}

Status Database::MoveNode(int64_t origin, int64_t dest) {
  return execTxFunc([&](Tx& tx) { return moveNode(tx, origin, dest); });
}

Status Database::MoveNodeToDate(const std::string& date, int64_t dest) {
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

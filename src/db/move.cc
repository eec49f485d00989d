// Moving a node: its old links of one kind go and the new one comes, in one
// transaction, so that the new link is judged as if the old ones were gone.
#include <vector>

#include "base/try.h"
#include "db/db_impl.h"
#include "db/read_route.h"
#include "db/reference_paths.h"
#include "multitree/agreement.h"
#include "multitree/validate.h"

namespace db {

Status DatabaseImpl::moveNode(Tx& tx, int64_t origin, int64_t dest) {
  ARBO_TRY_ASSIGN(auto from, getNode(tx, origin));
  if (!from) return Fail(kOriginMissing);
  ARBO_TRY_ASSIGN(auto to, getNode(tx, dest));
  if (!to) return Fail(kTargetMissing);

  // Only a root can bear a date name, so the name tells the kind.
  const bool toDay = multitree::IsDateName(from->Name);
  ARBO_TRY_ASSIGN(auto parents, getParents(tx, dest));
  bool linked = false;
  std::vector<int64_t> old;
  for (const NodeRef& p : parents) {
    if (p->ID == origin) {
      linked = true;
    } else if (multitree::IsDateName(p->Name) == toDay) {
      ARBO_TRY(deleteLinkByEndpoints(tx, p->ID, dest));
      old.push_back(p->ID);
    }
  }
  // An old parent left with completed children only is loaded again below.
  if (!old.empty()) ARBO_TRY(passLastOnToParents(dest, old));
  // The new link is judged and stored on graphs loaded without the old
  // links.
  NodeRef joined;
  std::vector<Node*> joinedNodes;
  if (!linked) ARBO_TRY(createLink(tx, origin, dest, &joined, &joinedNodes));
  // Then each old parent as after unlink. One that the new link's graph
  // still holds, and that agrees with its children there, has nothing to
  // change: it is neither an emptied date node (it has children) nor in need
  // of a propagation, and it is not loaded again. Every old parent is judged
  // on that graph as it was left by the link (a tidy changes only the file
  // and graphs of its own), so all are judged first and the graph is let go
  // before the first tidy loads one: two large graphs are never held at once.
  std::vector<int64_t> untidy;
  for (int64_t p : old) {
    // The reference form, whose graphs may hold a node twice, searches
    // from the destination as first written.
    const Node* kept =
        kReferencePaths ? (joined ? joined->Get(p) : nullptr) : findByID(joinedNodes, p);
    if (kept != nullptr && !multitree::PropagationWouldChange(*kept)) continue;
    untidy.push_back(p);
  }
  joinedNodes = std::vector<Node*>();
  joined = NodeRef();
  route_->PassedOn(!untidy.empty());
  for (int64_t p : untidy) ARBO_TRY(tidyAfterUnlink(tx, p));
  return {};
}

Status DatabaseImpl::MoveNode(const Parent& origin, int64_t dest, const ReadOptions& options) {
  if (options.last) LastLoad();
  if (!origin.day) return execTxFunc([&](Tx& tx) { return moveNode(tx, origin.id, dest); });
  ARBO_TRY(multitree::ValidateDateNodeName(*origin.day));
  return execTxFunc([&](Tx& tx) -> Status {
    ARBO_TRY_ASSIGN(auto day, getNodeByName(tx, *origin.day));
    if (day) return moveNode(tx, day->ID, dest);
    // A new day: the target leaves its days first, each as unlink leaves
    // it (an emptied one goes), and the day is made after that, so that it
    // gets the number that unlink and then link give it.
    ARBO_TRY_ASSIGN(auto to, getNode(tx, dest));
    if (!to) return Fail(kTargetMissing);
    ARBO_TRY_ASSIGN(auto parents, getParents(tx, dest));
    for (const NodeRef& p : parents) {
      if (multitree::IsDateName(p->Name)) ARBO_TRY(removeLink(tx, p->ID, dest));
    }
    ARBO_TRY_ASSIGN(const int64_t created, createNode(tx, *origin.day, 0));
    ARBO_TRY(createLink(tx, created, dest));
    return {};
  });
}

}  // namespace db

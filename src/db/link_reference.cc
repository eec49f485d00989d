// Storing a link as first written: both endpoints' graphs loaded on their
// own, even when they are one graph.
#include "multitree/link_reference.h"
#include "base/try.h"
#include "db/reference.h"
#include "multitree/link.h"

namespace db::reference {

Result<int64_t> CreateLink(DatabaseImpl& db, int64_t origin, int64_t dest) {
  auto& impl = static_cast<DatabaseImpl&>(db);
  return impl.execTxValue<int64_t>([&](DatabaseImpl::Tx& tx) -> Result<int64_t> {
    ARBO_TRY_ASSIGN(NodeRef from, impl.getGraph(tx, origin));
    if (!from) return Fail(kOriginMissing);
    ARBO_TRY_ASSIGN(NodeRef to, impl.getGraph(tx, dest));
    if (!to) return Fail(kTargetMissing);
    ARBO_TRY(multitree::LinkNodes(from.get(), to.get()));
    ARBO_TRY_ASSIGN(int64_t id, impl.insertLink(tx, origin, dest));
    ARBO_TRY(impl.backpropCompletion(tx, from.get()));
    return id;
  });
}

Result<int64_t> createLink(DatabaseImpl& db, DatabaseImpl::Tx& tx, int64_t origin, int64_t dest,
                           NodeRef* joined, std::vector<Node*>* joinedNodes) {
  std::vector<Node*> met, metTo;
  ARBO_TRY_ASSIGN(NodeRef from, db.getGraph(tx, origin, &met));
  if (!from) return Fail(kOriginMissing);
  ARBO_TRY_ASSIGN(NodeRef to, db.getGraph(tx, dest, joinedNodes ? &metTo : nullptr));
  if (!to) return Fail(kTargetMissing);
  if (joinedNodes != nullptr) {
    met.insert(met.end(), metTo.begin(), metTo.end());
    *joinedNodes = std::move(met);
  }
  // The rules as first written, on copies of both graphs.
  ARBO_TRY(multitree::reference::validateNewLink(from.get(), to.get()));
  multitree::appendLink(from.get(), to.get());
  ARBO_TRY_ASSIGN(const int64_t id, db.insertLink(tx, origin, dest));
  // The origin's graph now reaches the destination's leaves too.
  ARBO_TRY(db.backpropCompletion(tx, from.get()));
  if (joined != nullptr) *joined = std::move(to);
  return id;
}

}  // namespace db::reference

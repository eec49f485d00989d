// Storing a link as first written: both endpoints' graphs loaded on their
// own, even when they are one graph.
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

}  // namespace db::reference

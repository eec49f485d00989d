// Storing a link as first written: both endpoints' graphs loaded on their
// own, even when they are one graph. It stays as the reference that the
// tests compare CreateLink against.
#include "db/db.h"
#include "multitree/link.h"

namespace db {

Result<int64_t> Database::CreateLinkReference(int64_t origin, int64_t dest) {
  return execTxValue<int64_t>([&](Tx& tx) -> Result<int64_t> {
    auto from = getGraph(tx, origin);
    if (!from) return std::unexpected(from.error());
    if (!*from) return Fail("link origin does not exist");
    auto to = getGraph(tx, dest);
    if (!to) return std::unexpected(to.error());
    if (!*to) return Fail("link target does not exist");
    if (auto st = multitree::LinkNodes(from->get(), to->get()); !st) {
      return std::unexpected(Error(st.error()));
    }
    auto id = insertLink(tx, origin, dest);
    if (!id) return id;
    if (auto st = backpropCompletion(tx, from->get()); !st) return std::unexpected(st.error());
    return id;
  });
}

}  // namespace db

// Storing a tree as first written: node by node, each created under its
// stored parent with the link rules and the propagation of completion, and a
// propagation from the root at the end (DatabaseImpl::createTreeNodeByNode,
// which stores the trees of a file whose links name identifiers that no
// stored node has).
#include "db/reference.h"

namespace db::reference {

Result<int64_t> CreateTree(DatabaseImpl& db, const Node& root, int64_t parent) {
  auto& impl = static_cast<DatabaseImpl&>(db);
  return impl.execTxValue<int64_t>(
      [&](DatabaseImpl::Tx& tx) { return impl.createTreeNodeByNode(tx, root, parent); });
}

}  // namespace db::reference

// The operations of the storage face that take a Parent, a NodeKey, a
// NodeUpdate, ReadOptions or give a Removal: each picks the form of the
// operation that its arguments call for (under a stored node or under a
// day, alone or with descendants, by identifier or by key).
#include "base/try.h"
#include "db/db_impl.h"
#include "multitree/validate.h"

namespace db {

Result<NodeRef> DatabaseImpl::GetNode(const NodeKey& key) {
  if (!key.key) {
    return execTxValue<NodeRef>([&](Tx& tx) { return getNode(tx, key.id); }, TxMode::Read);
  }
  return multitree::IsDateName(*key.key) ? GetNodeByName(*key.key) : GetNodeByAlias(*key.key);
}

Result<NodeRef> DatabaseImpl::AddNode(const std::string& name, const Parent& parent,
                                      const ReadOptions& options) {
  if (options.last) LastLoad();
  if (parent.day) return CreateChildOfDateNodeAndLoad(*parent.day, name);
  return CreateNodeAndLoad(name, parent.id);
}

Result<NodeRef> DatabaseImpl::AddTree(const Node& root, const Parent& parent,
                                      const ReadOptions& options) {
  if (options.last) LastLoad();
  if (parent.day) return CreateTreeAsChildOfDateNodeAndLoad(*parent.day, root);
  return CreateTreeAndLoad(root, parent.id);
}

Result<std::optional<Link>> DatabaseImpl::AddLink(const Parent& origin, int64_t dest,
                                                  const ReadOptions& options) {
  if (options.last) LastLoad();
  if (origin.day) return CreateLinkFromDateNodeAndGet(*origin.day, dest);
  return CreateLinkAndGet(origin.id, dest);
}

Status DatabaseImpl::RemoveLink(int64_t origin, int64_t dest, const ReadOptions& options) {
  if (options.last) LastLoad();
  return DeleteLinkByEndpoints(origin, dest);
}

Result<Removal> DatabaseImpl::RemoveNode(int64_t id, bool withDescendants,
                                         const ReadOptions& options) {
  if (options.last) LastLoad();
  return removeNode(id, withDescendants);
}

}  // namespace db

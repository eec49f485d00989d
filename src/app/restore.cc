// The rows of an import of an export, put in as given.
#include "app/app.h"
#include "base/try.h"

namespace app {

Status App::PutRows(std::span<multitree::NodeRecord> nodes, std::span<LinkRow> links) {
  auto put = Database->PutRows(nodes, links);
  if (!put && put.error().IsUniqueViolation()) return Fail(ErrForbidden, kAliasTaken);
  return put;
}

Status App::DeleteRows(std::span<const int64_t> nodes, std::span<const int64_t> links) {
  return Database->DeleteRows(nodes, links);
}

Result<bool> App::Empty() {
  // Every stored graph has a root: none means no node.
  ARBO_TRY_ASSIGN(auto roots, Database->GetRoots());
  return roots.empty();
}

Result<int64_t> App::AliasOwner(const std::string& alias) {
  ARBO_TRY_ASSIGN(auto node, Database->GetNode(db::NodeKey::Key(alias)));
  return node ? node->ID : 0;
}

}  // namespace app

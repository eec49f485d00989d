// Storing whole trees: a copy of an in-memory tree is stored in one pass.
//
// The root is stored as any node under a parent is: linked under it by the
// link rules, completion carried upward from the parent.
// Every node below the root is then new and unfinished under an unfinished
// parent, so its link can close no cycle and make no diamond, and carrying
// completion upward from it changes nothing: the root and everything above
// it already agree with their children. Those nodes are inserted and linked
// directly; the only refusal left for them is a date name, which may not
// stand below another node.
#include <optional>

#include "db/db.h"
#include "multitree/validate.h"

namespace db {

Result<int64_t> Database::createTree(Tx& tx, const Node& root, int64_t parent) {
  // Work on a copy in which every node below the root has exactly one
  // parent; the caller's nodes keep their identifiers.
  NodeRef copy = root.Tree();
  auto id = createNode(tx, copy->Name, parent);
  if (!id) return id;
  copy->ID = *id;

  std::optional<Error> failure;
  auto fail = [&](Error e, const multitree::StopFunc& stop) {
    failure = std::move(e);
    stop();
  };
  copy->TraverseDescendants([&](Node* node, const multitree::StopFunc& stop) {
    if (node == copy.get()) return;
    // The walk visits a node's parent first, so the parent is stored already.
    auto stored = insertNode(tx, node->Name);
    if (!stored) return fail(stored.error(), stop);
    node->ID = *stored;
    if (multitree::IsDateName(node->Name)) return fail(Error("cannot unroot date node"), stop);
    auto link = insertLink(tx, node->Parents().front()->ID, node->ID);
    if (!link) return fail(link.error(), stop);
  });
  if (failure) return std::unexpected(std::move(*failure));
  return copy->ID;
}

Result<int64_t> Database::CreateTree(const Node& root, int64_t parent) {
  return execTxValue<int64_t>([&](Tx& tx) { return createTree(tx, root, parent); });
}

Result<int64_t> Database::CreateTreeAsChildOfDateNode(const std::string& date, const Node& root) {
  return execTxValue<int64_t>([&](Tx& tx) -> Result<int64_t> {
    auto day = createDateNodeIfNotExists(tx, date);
    if (!day) return std::unexpected(day.error());
    return createTree(tx, root, *day);
  });
}

Result<NodeRef> Database::CreateTreeAndLoad(const Node& root, int64_t parent) {
  return createAndLoad([&](Tx& tx) { return createTree(tx, root, parent); });
}

Result<NodeRef> Database::CreateTreeAsChildOfDateNodeAndLoad(const std::string& date,
                                                             const Node& root) {
  return createAndLoad([&](Tx& tx) -> Result<int64_t> {
    auto day = createDateNodeIfNotExists(tx, date);
    if (!day) return std::unexpected(day.error());
    return createTree(tx, root, *day);
  });
}

}  // namespace db

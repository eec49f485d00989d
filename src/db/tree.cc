// Storing whole trees: a copy of an in-memory tree is stored node by node,
// each node created under its already stored parent.
#include <optional>

#include "db/db.h"

namespace db {

Result<int64_t> Database::createTree(Tx& tx, const Node& root, int64_t parent) {
  // Work on a copy in which every node below the root has exactly one
  // parent; the caller's nodes keep their identifiers.
  NodeRef copy = root.Tree();

  std::optional<Error> failure;
  copy->TraverseDescendants([&](Node* node, const multitree::StopFunc& stop) {
    // The walk visits a node's parent first, so the parent is stored already.
    int64_t under = node->HasParents() ? node->Parents().front()->ID : parent;
    auto id = createNode(tx, node->Name, under);
    if (!id) {
      failure = id.error();
      stop();
      return;
    }
    node->ID = *id;
  });
  if (failure) return std::unexpected(std::move(*failure));

  if (parent != 0) {
    auto graph = getExistingGraph(tx, copy->ID);
    if (!graph) return std::unexpected(graph.error());
    if (auto st = backpropCompletion(tx, graph->get()); !st) return std::unexpected(st.error());
  }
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

}  // namespace db

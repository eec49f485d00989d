// Storing a tree as first written: node by node, each created under its
// stored parent with the link rules and the propagation of completion, and a
// propagation from the root at the end. It stays as the reference that the
// tests compare CreateTree against.
#include <optional>

#include "db/db.h"

namespace db {

Result<int64_t> Database::CreateTreeReference(const Node& root, int64_t parent) {
  return execTxValue<int64_t>([&](Tx& tx) { return createTreeReference(tx, root, parent); });
}

Result<int64_t> Database::createTreeReference(Tx& tx, const Node& root, int64_t parent) {
  NodeRef copy = root.Tree();
  std::optional<Error> failure;
  copy->TraverseDescendants([&](Node* node, const multitree::StopFunc& stop) {
    int64_t under = node->HasParents() ? node->Parents().front()->ID : parent;
    // As first written, a node created under a parent also carries
    // completion upward from itself, on its own graph loaded afresh.
    auto id = createNode(tx, node->Name, under, nullptr, true);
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

}  // namespace db

// Removing nodes, alone or with the descendants that hang only below them.
// The graph handed back is the one loaded before the removal: the front end
// shows the removed nodes with the links they had.
#include <unordered_set>

#include "db/db.h"
#include "multitree/link.h"

namespace db {

namespace {

// The nodes of the list that are date nodes (no parents, a date name), in
// list order. Meant for nodes of a loaded graph, whose parent lists are
// complete.
std::vector<Node*> filterDateNodes(const std::vector<Node*>& nodes) {
  std::vector<Node*> days;
  for (Node* n : nodes) {
    if (n->IsDateNode()) days.push_back(n);
  }
  return days;
}

}  // namespace

Status Database::backpropSurvivingParents(Tx& tx, const std::vector<NodeRef>& removed) {
  std::unordered_set<int64_t> gone;
  for (const NodeRef& n : removed) gone.insert(n->ID);

  std::unordered_set<int64_t> judged;
  for (const NodeRef& n : removed) {
    for (const Node* parent : n->Parents()) {
      if (gone.contains(parent->ID) || !judged.insert(parent->ID).second) continue;
      // Loaded afresh: the fresh graph no longer holds the removed rows, so
      // the parent is judged by the children it has left.
      auto graph = getGraph(tx, parent->ID);
      if (!graph) return std::unexpected(graph.error());
      if (!*graph) continue;
      if (auto st = backpropCompletion(tx, graph->get()); !st) return st;
    }
  }
  return {};
}

Result<NodeRef> Database::loadAndDeleteNode(Tx& tx, int64_t id) {
  auto graph = getExistingGraph(tx, id);
  if (!graph) return graph;
  if (auto st = deleteNode(tx, id); !st) return std::unexpected(st.error());
  return graph;
}

Result<std::vector<NodeRef>> Database::DeleteNode(int64_t id) {
  std::vector<NodeRef> orphans;
  auto done = execTxFunc([&](Tx& tx) -> Status {
    auto graph = loadAndDeleteNode(tx, id);
    if (!graph) return std::unexpected(graph.error());
    Node* node = graph->get();

    // A date node left without children goes too; one with others stays.
    std::vector<NodeRef> removed{*graph};
    for (Node* day : filterDateNodes(node->Parents())) {
      if (day->Children().size() != 1 || day->Children().front()->ID != id) continue;
      if (auto st = deleteNode(tx, day->ID); !st) return st;
      if (auto st = multitree::UnlinkNodes(day, node); !st)
        return std::unexpected(Error(st.error()));
      removed.emplace_back(day);
    }
    if (auto st = backpropSurvivingParents(tx, removed); !st) return st;

    for (Node* child : node->Children()) orphans.emplace_back(child);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return orphans;
}

Result<std::vector<NodeRef>> Database::DeleteNodeRecursive(int64_t id) {
  std::vector<NodeRef> removed;
  auto done = execTxFunc([&](Tx& tx) -> Status {
    auto graph = loadAndDeleteNode(tx, id);
    if (!graph) return std::unexpected(graph.error());
    Node* node = graph->get();
    removed.push_back(*graph);

    // Only each node's own number of parents counts: a node whose one
    // parent stays (having other parents) is removed all the same.
    for (Node* d : node->Descendants()) {
      if (d->Parents().size() != 1) continue;
      if (auto st = deleteNode(tx, d->ID); !st) return st;
      removed.emplace_back(d);
    }
    return backpropSurvivingParents(tx, removed);
  });
  if (!done) return std::unexpected(done.error());
  return removed;
}

}  // namespace db

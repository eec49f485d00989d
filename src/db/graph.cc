// Graph loading: the connected graph of a node, read breadth-first over links
// in both directions and assembled through the multitree link rules.
#include <deque>
#include <unordered_map>

#include <fmt/format.h>

#include "db/db.h"
#include "db/rows.h"
#include "db/statement.h"
#include "multitree/link.h"

namespace db {

namespace {

// Adds the stored link origin -> dest to the graph being assembled, unless it
// is already there (met before from its other end). A link that the rules
// refuse means the file breaks the multitree rules: the process stops.
void join(Node* origin, Node* dest) {
  if (multitree::nodesInclude(origin->Children(), *dest)) return;
  if (auto st = multitree::LinkNodes(origin, dest); !st) {
    multitree::Fatal(fmt::format("invalid multitree link in DB ({}->{}): {}", origin->ID, dest->ID,
                                 st.error().msg));
  }
}

}  // namespace

Result<std::vector<NodeRef>> Database::getParents(Tx&, int64_t id) {
  auto query = stmts_->Run(
      "SELECT node_id, node_name, node_alias, node_created, node_completed FROM nodes LEFT JOIN "
      "links ON node_id = origin_id WHERE dest_id = ?",
      {id});
  if (!query) return std::unexpected(query.error());
  return rowsToNodes(*query);
}

Result<std::vector<NodeRef>> Database::getChildren(Tx&, int64_t id) {
  auto query = stmts_->Run(
      "SELECT node_id, node_name, node_alias, node_created, node_completed FROM nodes LEFT JOIN "
      "links ON node_id = dest_id WHERE origin_id = ?",
      {id});
  if (!query) return std::unexpected(query.error());
  return rowsToNodes(*query);
}

Result<NodeRef> Database::getGraph(Tx& tx, int64_t id) {
  auto start = getNode(tx, id);
  if (!start || !*start) return start;

  // Each node is taken from the queue once; its own links are joined then,
  // parents first, each list in the order of the query's rows.
  std::deque<Node*> queue{start->get()};
  std::unordered_map<int64_t, Node*> seen{{id, start->get()}};

  // A row met again is dropped in favour of the record already seen; a new
  // one is entered and queued. The records read stay owned by `read` until
  // their link moves them into the graph.
  auto lookup = [&](NodeRef& read) -> Node* {
    auto [it, added] = seen.emplace(read->ID, read.get());
    if (added) queue.push_back(read.get());
    return it->second;
  };

  while (!queue.empty()) {
    Node* current = queue.front();
    queue.pop_front();

    auto parents = getParents(tx, current->ID);
    if (!parents) return std::unexpected(parents.error());
    for (NodeRef& read : *parents) join(lookup(read), current);

    auto children = getChildren(tx, current->ID);
    if (!children) return std::unexpected(children.error());
    for (NodeRef& read : *children) join(current, lookup(read));
  }
  return start;
}

Result<NodeRef> Database::getExistingGraph(Tx& tx, int64_t id) {
  auto graph = getGraph(tx, id);
  if (!graph) return graph;
  if (!*graph) return Fail("node does not exist");
  return graph;
}

Result<NodeRef> Database::GetGraph(int64_t id) {
  return execTxValue<NodeRef>([&](Tx& tx) { return getGraph(tx, id); }, TxMode::Read);
}

}  // namespace db

// The graph loader as first written: two queries per node, and every link
// checked by the link rules, on copies of the part assembled so far, as it
// is joined. Its cost grows with the cube of the graph.
#include <deque>
#include <unordered_map>

#include <fmt/format.h>

#include "base/try.h"
#include "db/reference.h"
#include "multitree/link_reference.h"

namespace db::reference {

namespace {

// Adds the stored link origin -> dest to the graph being assembled, unless it
// is already there (met before from its other end). A link that the rules
// refuse means the file breaks the multitree rules: the load stops there.
Status join(Node* origin, Node* dest) {
  if (multitree::nodesInclude(origin->Children(), *dest)) return {};
  if (auto st = multitree::reference::validateNewLink(origin, dest); !st) {
    return std::unexpected(
        Error::Damaged(Damage::kBrokenRule, fmt::format("invalid multitree link in DB ({}->{}): {}",
                                                        origin->ID, dest->ID, st.error().msg)));
  }
  multitree::appendLink(origin, dest);
  return {};
}

}  // namespace

Result<NodeRef> LoadGraph(DatabaseImpl& db, int64_t id) {
  auto& impl = static_cast<DatabaseImpl&>(db);
  return impl.execTxValue<NodeRef>([&](DatabaseImpl::Tx& tx) { return getGraph(impl, tx, id); },
                                   DatabaseImpl::TxMode::Read);
}

Result<NodeRef> GetGraph(DatabaseImpl& db, int64_t id) {
  auto graph = LoadGraph(db, id);
  if (!graph) EndOnBrokenRule(graph.error());
  return graph;
}

Result<NodeRef> getGraph(DatabaseImpl& db, DatabaseImpl::Tx& tx, int64_t id,
                         std::vector<Node*>* met) {
  auto start = db.getNode(tx, id);
  if (!start || !*start) return start;

  std::deque<Node*> queue{start->get()};
  std::unordered_map<int64_t, Node*> seen{{id, start->get()}};
  std::vector<Node*> order{start->get()};
  // A row met again is dropped in favour of the record already seen; a new
  // one is entered and queued.
  auto lookup = [&](NodeRef& read) -> Node* {
    auto [it, added] = seen.emplace(read->ID, read.get());
    if (added) {
      queue.push_back(read.get());
      order.push_back(read.get());
    }
    return it->second;
  };

  while (!queue.empty()) {
    Node* current = queue.front();
    queue.pop_front();

    ARBO_TRY_ASSIGN(auto parents, db.getParents(tx, current->ID));
    for (NodeRef& read : parents) ARBO_TRY(join(lookup(read), current));

    ARBO_TRY_ASSIGN(auto children, db.getChildren(tx, current->ID));
    for (NodeRef& read : children) ARBO_TRY(join(current, lookup(read)));
  }
  if (met != nullptr) *met = std::move(order);
  return start;
}

}  // namespace db::reference

// Link storage: links are written only after the multitree rules accept
// them on the loaded graphs of both endpoints, and every change of links
// carries completion upward.
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/try.h"
#include "db/db_impl.h"
#include "db/read_route.h"
#include "db/reference.h"
#include "db/reference_paths.h"
#include "db/row_cache.h"
#include "db/rows.h"
#include "db/statement.h"
#include "multitree/agreement.h"
#include "multitree/link.h"
#include "multitree/validate.h"

namespace db {

Node* DatabaseImpl::findByID(const std::vector<Node*>& nodes, int64_t id) {
  auto it = std::ranges::find_if(nodes, [id](const Node* n) { return n->ID == id; });
  return it == nodes.end() ? nullptr : *it;
}

Result<std::optional<Link>> DatabaseImpl::GetLink(int64_t id) {
  ARBO_TRY_ASSIGN(
      auto query,
      stmts_->Run("SELECT link_id, origin_id, dest_id FROM links WHERE link_id = ?", {id}));
  return rowToLink(query);
}

Result<int64_t> DatabaseImpl::insertLink(Tx&, int64_t origin, int64_t dest) {
  return rows_->InsertLink(origin, dest);
}

Status DatabaseImpl::refuseMissingEnd(int64_t origin, int64_t dest) {
  std::optional<std::string_view> missing;
  switch (route_->BeforeLink(inOneTx_)) {
    case ReadRoute::EarlyCheck::kNo:
      return {};
    case ReadRoute::EarlyCheck::kNow:
      missing = route_->MissingEnd(origin, dest);
      break;
    case ReadRoute::EarlyCheck::kOwnTransaction:
      ARBO_TRY(execTxFunc(
          [&](Tx&) -> Status {
            ARBO_TRY(route_->ForRead());
            missing = route_->MissingEnd(origin, dest);
            return {};
          },
          TxMode::Read));
      route_->CheckedAlone();
      break;
  }
  if (missing) return Fail(std::string(*missing));
  return {};
}

Result<int64_t> DatabaseImpl::createLink(Tx& tx, int64_t origin, int64_t dest, NodeRef* joined,
                                         std::vector<Node*>* joinedNodes) {
  if constexpr (kReferencePaths) {
    return reference::createLink(*this, tx, origin, dest, joined, joinedNodes);
  }
  if (const auto missing = route_->MissingEnd(origin, dest)) return Fail(std::string(*missing));
  std::vector<Node*> met;
  ARBO_TRY_ASSIGN(auto from, getGraph(tx, origin, &met));
  if (!from) return Fail(kOriginMissing);
  route_->OriginLoaded(origin);

  // The destination's graph is loaded on its own, even when it is the
  // origin's: the rules compare nodes by ID, and the propagation below
  // follows the destination's side in the order of that load. When both lie
  // in one graph and nothing on the destination's side disagrees with its
  // children, that side changes nothing and its order does not show: the
  // destination is then taken from the origin's graph.
  NodeRef to;
  Node* within = findByID(met, dest);
  if (within != nullptr && !multitree::PropagationWouldChange(*within)) {
    to = NodeRef(within);
  } else {
    // The destination's own graph, alone or beside the origin's.
    std::vector<Node*> metTo;
    ARBO_TRY_ASSIGN(auto loaded, getGraph(tx, dest, joinedNodes ? &metTo : nullptr));
    if (!loaded) return Fail(kTargetMissing);
    to = std::move(loaded);
    if (joinedNodes != nullptr) met.insert(met.end(), metTo.begin(), metTo.end());
  }
  // Once linked, the two graphs are one: its nodes are those of both loads.
  if (joinedNodes != nullptr) {
    *joinedNodes = std::move(met);
  } else {
    met = std::vector<Node*>();
  }

  ARBO_TRY(multitree::LinkNodes(from.get(), to.get()));
  ARBO_TRY_ASSIGN(const int64_t id, insertLink(tx, origin, dest));
  // The origin's graph now reaches the destination's leaves too.
  ARBO_TRY(backpropCompletion(tx, from.get()));
  if (joined != nullptr) *joined = std::move(to);
  return id;
}

Result<int64_t> DatabaseImpl::CreateLink(int64_t origin, int64_t dest) {
  ARBO_TRY(refuseMissingEnd(origin, dest));
  return execTxValue<int64_t>([&](Tx& tx) { return createLink(tx, origin, dest); });
}

Result<int64_t> DatabaseImpl::CreateLinkFromDateNode(const std::string& date, int64_t dest) {
  ARBO_TRY(multitree::ValidateDateNodeName(date));
  return execTxValue<int64_t>([&](Tx& tx) -> Result<int64_t> {
    ARBO_TRY_ASSIGN(auto day, createDateNodeIfNotExists(tx, date));
    return createLink(tx, day, dest);
  });
}

Result<std::optional<Link>> DatabaseImpl::createAndGet(
    const std::function<Result<int64_t>(Tx&)>& create) {
  return execTxValue<std::optional<Link>>([&](Tx& tx) -> Result<std::optional<Link>> {
    ARBO_TRY_ASSIGN(auto id, create(tx));
    return GetLink(id);  // one statement, inside this transaction
  });
}

Result<std::optional<Link>> DatabaseImpl::CreateLinkAndGet(int64_t origin, int64_t dest) {
  ARBO_TRY(refuseMissingEnd(origin, dest));
  return createAndGet([&](Tx& tx) { return createLink(tx, origin, dest); });
}

Result<std::optional<Link>> DatabaseImpl::CreateLinkFromDateNodeAndGet(const std::string& date,
                                                                       int64_t dest) {
  ARBO_TRY(multitree::ValidateDateNodeName(date));
  return createAndGet([&](Tx& tx) -> Result<int64_t> {
    ARBO_TRY_ASSIGN(auto day, createDateNodeIfNotExists(tx, date));
    return createLink(tx, day, dest);
  });
}

Status DatabaseImpl::deleteLinkByEndpoints(Tx&, int64_t origin, int64_t dest) {
  ARBO_TRY_ASSIGN(int64_t deleted, rows_->DeleteLinks(origin, dest));
  if (deleted == 0) return Fail(fmt::format("link ({}) -> ({}) does not exist", origin, dest));
  return {};
}

Status DatabaseImpl::removeLink(Tx& tx, int64_t origin, int64_t dest) {
  ARBO_TRY(deleteLinkByEndpoints(tx, origin, dest));
  return tidyAfterUnlink(tx, origin);
}

Status DatabaseImpl::tidyAfterUnlink(Tx& tx, int64_t origin) {
  // Loaded after the deletion, so the graph no longer holds the link.
  ARBO_TRY_ASSIGN(auto graph, getGraph(tx, origin));
  if (!graph) return {};  // the foreign key kept the origin; nothing to judge otherwise
  Node* from = graph.get();
  // An emptied date node is not kept.
  if (from->IsDateNode() && !from->HasChildren()) return deleteNode(tx, origin);
  // The origin and its ancestors are judged against the children left.
  return backpropCompletion(tx, from);
}

Status DatabaseImpl::DeleteLinkByEndpoints(int64_t origin, int64_t dest) {
  return execTxFunc([&](Tx& tx) { return removeLink(tx, origin, dest); });
}

}  // namespace db

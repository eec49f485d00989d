// Storing whole trees: a copy of an in-memory tree is stored in one pass.
//
// The root is stored as any node under a parent is: linked under it by the
// link rules, completion carried upward from the parent.
// Every node below the root is then new and unfinished under an unfinished
// parent, so its link can close no cycle and make no diamond, and carrying
// completion upward from it changes nothing: the root and everything above
// it already agree with their children. Those nodes are inserted and linked
// directly; the only refusal left for them is a date name, which may not
// stand below another node. That holds while no link names an identifier
// that no stored node has: a new node could take it and come with that
// link. A file changed by other means may hold such a link; its trees are
// then stored node by node (createTreeNodeByNode).
//
// An import stores one tree after another under one parent, each in a
// transaction of its own, and each time links the root with the parent's
// whole graph in memory. That graph is kept from one tree to the next while
// nothing but the trees' own writes has changed the file: the new nodes and
// links are added to it as they are stored, so that it holds what a new load
// from the parent would give, list for list. A new node is reached only
// from the parent, as its last child (the largest identifier), so the order
// in which such a load meets the other nodes, and with it every other list,
// stays as it was.
#include <optional>
#include <unordered_map>

#include "base/try.h"
#include "db/db_impl.h"
#include "db/read_route.h"
#include "db/row_cache.h"
#include "db/snapshot.h"
#include "db/statement.h"
#include "multitree/link.h"
#include "multitree/validate.h"

namespace db {

Status DatabaseImpl::insertDescendants(Tx& tx, Node& copy,
                                       const std::function<void(const Node&)>& stored) {
  std::optional<Error> failure;
  auto fail = [&](Error e, const multitree::StopFunc& stop) {
    failure = std::move(e);
    stop();
  };
  copy.TraverseDescendants([&](Node* node, const multitree::StopFunc& stop) {
    if (node == &copy) return;
    // The walk visits a node's parent first, so the parent is stored already.
    auto id = insertNode(tx, node->Name);
    if (!id) return fail(id.error(), stop);
    node->ID = *id;
    if (multitree::IsDateName(node->Name)) return fail(Error(multitree::kDateNodeParent), stop);
    auto link = insertLink(tx, node->Parents().front()->ID, node->ID);
    if (!link) return fail(link.error(), stop);
    stored(*node);
  });
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

Result<int64_t> DatabaseImpl::createTree(Tx& tx, const Node& root, int64_t parent) {
  // The nodes below the root are taken for new ones without links only
  // while no link names an identifier that no stored node has.
  ARBO_TRY_ASSIGN(auto named, linksNameUnstored(tx));
  if (named) return createTreeNodeByNode(tx, root, parent);
  // Work on a copy in which every node below the root has exactly one
  // parent; the caller's nodes keep their identifiers.
  NodeRef copy = root.Tree();
  ARBO_TRY_ASSIGN(copy->ID, createNode(tx, copy->Name, parent));
  ARBO_TRY(insertDescendants(tx, *copy, [](const Node&) {}));
  return copy->ID;
}

Result<int64_t> DatabaseImpl::createTreeNodeByNode(Tx& tx, const Node& root, int64_t parent) {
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
    ARBO_TRY_ASSIGN(auto graph, getExistingGraph(tx, copy->ID));
    ARBO_TRY(backpropCompletion(tx, graph.get()));
  }
  return copy->ID;
}

Result<NodeRef> DatabaseImpl::parentGraph(Tx& tx, int64_t parent, bool& kept) {
  ARBO_TRY_ASSIGN(NodeRef graph, rows_->ParentGraph(parent));
  kept = static_cast<bool>(graph);
  if (kept) return graph;
  return getGraph(tx, parent);
}

Result<NodeRef> DatabaseImpl::storeTreeUnder(Tx& tx, const Node& root, int64_t parent) {
  // As createNode: a missing parent is named before anything is written.
  ARBO_TRY_ASSIGN(auto found, getNode(tx, parent));
  if (!found) return Fail(kOriginMissing);
  // The parent's graph is the same before the new row as after it: the row
  // is linked to nothing yet.
  bool kept = false;
  auto from = parentGraph(tx, parent, kept);
  if (!from) return from;
  if (!*from) return Fail(kOriginMissing);
  rows_->DropParentGraph();  // changed from here on; kept again once in step

  NodeRef copy = root.Tree();
  ARBO_TRY_ASSIGN(auto id, insertNode(tx, copy->Name));
  copy->ID = id;

  // Linked as createLink links a node that its origin's graph does not
  // hold. The new node, linked to nothing, is made in the parent's graph
  // when the snapshot holds its row: the rules then see one graph, and need
  // not read the parent's whole list of children to learn that the two are
  // not linked yet.
  NodeRef to;
  if (Node* alone = storedIn(**from, id)) {
    to = NodeRef(alone);
  } else {
    ARBO_TRY_ASSIGN(to, getGraph(tx, id));
    if (!to) return Fail(kTargetMissing);
  }
  ARBO_TRY(multitree::LinkNodes(from->get(), to.get()));
  ARBO_TRY(insertLink(tx, parent, id));
  // A kept graph agrees with its children wherever a propagation from the
  // parent judges: the one made for the last tree stored left it so, and
  // that tree added only unfinished nodes under unfinished ones. Only the
  // parent may disagree now, with its new unfinished child, so the
  // propagation from that child (the parent and everything above it) makes
  // the same changes; one from the parent would judge again every node
  // above its leaves, as many as the trees stored under it so far.
  ARBO_TRY(backpropCompletion(tx, kept ? to.get() : from->get()));

  ARBO_TRY_ASSIGN(auto inStep, insertDescendantsShown(tx, *copy, *to));

  // A write the snapshot could not follow leaves the graph behind: read the
  // stored tree back instead, and keep nothing. After a last load took the
  // snapshot, the rows of the new nodes were read by queries instead.
  if (!inStep || (rows_->Current() == nullptr && !rows_->GivenUp())) return getGraph(tx, id);
  rows_->KeepParentGraph(*from);
  return to;
}

Result<bool> DatabaseImpl::insertDescendantsShown(Tx& tx, Node& copy, Node& shown) {
  // The nodes below the root join the graph in memory as they are stored.
  std::unordered_map<int64_t, Node*> inGraph{{copy.ID, &shown}};
  bool inStep = true;
  ARBO_TRY(insertDescendants(tx, copy, [&](const Node& stored) {
    if (!inStep) return;
    Node* n = appendStoredChild(*inGraph.at(stored.Parents().front()->ID), stored.ID);
    if (n == nullptr) {
      inStep = false;
      return;
    }
    inGraph.emplace(stored.ID, n);
  }));
  return inStep;
}

Result<NodeRef> DatabaseImpl::storeRootTree(Tx& tx, const Node& root) {
  // A load from the new root meets its children by ascending identifier,
  // which is the order they are stored in, and nothing else: every node
  // below it is new, with the one parent it is stored under.
  NodeRef copy = root.Tree();
  ARBO_TRY_ASSIGN(auto id, insertNode(tx, copy->Name));
  copy->ID = id;
  NodeRef shown = storedAlone(id);
  if (!shown) {
    ARBO_TRY(insertDescendants(tx, *copy, [](const Node&) {}));
    return getGraph(tx, id);
  }
  ARBO_TRY_ASSIGN(auto inStep, insertDescendantsShown(tx, *copy, *shown));
  // Without a snapshot held, the rows were read by queries.
  if (!inStep || (rows_->Current() == nullptr && rows_->Held())) return getGraph(tx, id);
  return shown;
}

Result<NodeRef> DatabaseImpl::createTreeAndLoad(Tx& tx, const Node& root, int64_t parent) {
  // A root stored with its tree needs no graph of the file: only that no
  // link names an identifier its nodes take.
  ARBO_TRY_ASSIGN(const bool noGraph, route_->TreeNeedsNoGraph(parent));
  if (noGraph) return parent != 0 ? storeTreeUnder(tx, root, parent) : storeRootTree(tx, root);
  ARBO_TRY_ASSIGN(auto id, createTree(tx, root, parent));
  return getGraph(tx, id);
}

Result<int64_t> DatabaseImpl::CreateTree(const Node& root, int64_t parent) {
  return execTxValue<int64_t>([&](Tx& tx) { return createTree(tx, root, parent); });
}

Result<int64_t> DatabaseImpl::CreateTreeAsChildOfDateNode(const std::string& date,
                                                          const Node& root) {
  return execTxValue<int64_t>([&](Tx& tx) -> Result<int64_t> {
    ARBO_TRY_ASSIGN(auto day, createDateNodeIfNotExists(tx, date));
    return createTree(tx, root, day);
  });
}

Result<NodeRef> DatabaseImpl::CreateTreeAndLoad(const Node& root, int64_t parent) {
  return execTxValue<NodeRef>([&](Tx& tx) { return createTreeAndLoad(tx, root, parent); });
}

Result<NodeRef> DatabaseImpl::CreateTreeAsChildOfDateNodeAndLoad(const std::string& date,
                                                                 const Node& root) {
  return execTxValue<NodeRef>([&](Tx& tx) -> Result<NodeRef> {
    ARBO_TRY_ASSIGN(auto day, createDateNodeIfNotExists(tx, date));
    return createTreeAndLoad(tx, root, day);
  });
}

}  // namespace db

// The storage operations as first written: slower, with the same results.
//
// Each faster operation of the storage layer has here its reference form,
// reference::X for the operation X, written in a file *_reference.cc. The
// tests compare each operation with its reference form, and the routed build
// (reference_paths.h) runs every operation through them. They are built into
// a library of their own that only those link: the program holds none of
// them.
#pragma once

#include <cstdint>
#include <vector>

#include "db/db.h"
#include "db/db_impl.h"
#include "multitree/node.h"

namespace db::reference {

// GetGraph: two queries per node, and the link rules checked, on copies of
// the part assembled so far, at every join.
[[nodiscard]] Result<NodeRef> GetGraph(DatabaseImpl& db, int64_t id);
// GetGraph, failing with Damage::kBrokenRule where GetGraph ends the
// process.
[[nodiscard]] Result<NodeRef> LoadGraph(DatabaseImpl& db, int64_t id);
// CreateLink: both endpoints' graphs loaded on their own, even when they
// are one graph.
[[nodiscard]] Result<int64_t> CreateLink(DatabaseImpl& db, int64_t origin, int64_t dest);
// CreateTree: node by node, each created under its stored parent with the
// link rules and the propagation of completion.
[[nodiscard]] Result<int64_t> CreateTree(DatabaseImpl& db, const Node& root, int64_t parent);
// DeleteNode (recursive false) or DeleteNodeRecursive (true): foreign keys
// delete the links of each deleted row, and every surviving parent is
// judged on a graph loaded from it.
[[nodiscard]] Result<std::vector<NodeRef>> DeleteNode(DatabaseImpl& db, int64_t id, bool recursive);

// The forms that the routed build runs inside an open transaction. getGraph
// lists in `met` every node of the graph in the order the load met them,
// and fails with Damage::kBrokenRule where GetGraph ends the process;
// deleteNode fills in what it removed as DeleteNodeShowing (recursive
// false) or DeleteNodeRecursive (true) give it: the node, and its former
// children or every removed node.
[[nodiscard]] Result<NodeRef> getGraph(DatabaseImpl& db, DatabaseImpl::Tx& tx, int64_t id,
                                       std::vector<Node*>* met = nullptr);
[[nodiscard]] Status deleteNode(DatabaseImpl& db, DatabaseImpl::Tx& tx, int64_t id, bool recursive,
                                Removal& removal);
// createLink inside the open transaction: both graphs loaded on their own,
// the rules checked on copies of both (multitree/link_reference.h); with
// `joinedNodes`, the nodes of both loads, and with `joined`, the
// destination's graph.
[[nodiscard]] Result<int64_t> createLink(DatabaseImpl& db, DatabaseImpl::Tx& tx, int64_t origin,
                                         int64_t dest, NodeRef* joined = nullptr,
                                         std::vector<Node*>* joinedNodes = nullptr);

}  // namespace db::reference

// Storing a tree in one pass against storing it node by node, on random
// multitrees with random completion states: the same rows, the same
// identifier or the same refusal.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"
#include "db/random_testing.h"
#include "db/reference.h"
#include "multitree/link.h"

namespace db {
namespace {

using testing::OneIn;
using testing::RawConn;
using testing::TempDir;
using testing::WriteRandomMultitree;

// A random tree in memory, a few of its names dates (which the import
// would refuse, and the storage must refuse too).
NodeRef randomTree() {
  const int n = *rc::gen::inRange(1, 8);
  std::vector<Node*> nodes;
  NodeRef root = multitree::NewNode(1, OneIn(8) ? "2021-03-05" : "t1");
  nodes.push_back(root.get());
  for (int i = 1; i < n; ++i) {
    Node* parent = nodes[*rc::gen::inRange<size_t>(0, nodes.size())];
    Node* child = parent->New(OneIn(8) ? "2021-03-06" : fmt::format("t{}", i + 1));
    // Without the link rules, which keep date names out of trees.
    multitree::appendLink(parent, child);
    nodes.push_back(child);
  }
  return root;
}

std::string storeAndDump(const std::string& path, const Node& tree, int64_t parent,
                         bool reference) {
  std::string out;
  {
    auto opened = DatabaseImpl::Open(path);
    if (!opened) return "open: " + opened.error().Message();
    auto id = reference ? reference::CreateTree(**opened, tree, parent)
                        : (*opened)->CreateTree(tree, parent);
    out = id ? fmt::format("stored as {}\n", *id) : "error: " + id.error().Message() + "\n";
  }
  RawConn raw(path);
  return out +
         raw.Rows(
             "SELECT node_id, node_name, node_alias, node_completed FROM nodes "
             "ORDER BY node_id") +
         raw.Rows("SELECT * FROM links ORDER BY link_id");
}

RC_GTEST_PROP(TreeProperty, SameAsNodeByNode, ()) {
  TempDir dir;
  const std::string fast = dir.File("fast.db");
  const std::string reference = dir.File("reference.db");
  const int64_t n = WriteRandomMultitree(fast);
  testing::WriteFile(reference, testing::ReadFile(fast));
  const int64_t parent = *rc::gen::inRange<int64_t>(0, n + 2);
  NodeRef tree = randomTree();
  RC_ASSERT(storeAndDump(fast, *tree, parent, false) ==
            storeAndDump(reference, *tree, parent, true));
}

// What storing a tree answered: the stored tree as loaded back, or the
// refusal.
std::string shown(const Result<NodeRef>& loaded) {
  if (!loaded) return "error: " + loaded.error().Message() + "\n";
  if (!*loaded) return "no node\n";
  std::string parents;
  for (const Node* p : (*loaded)->Parents()) parents += fmt::format(" {}", p->ID);
  return fmt::format("{} nodes, parents{}\n{}", (*loaded)->Descendants().size() + 1, parents,
                     (*loaded)->StringTree({}));
}

// Trees and nodes stored one after another on one connection, mostly under
// one parent as an import stores them, between writes of the same
// connection and of another one: what comes back, and the graph kept from
// tree to tree, must answer as a fresh load would.
RC_GTEST_PROP(TreeProperty, SequenceSameAsFreshLoads, ()) {
  TempDir dir;
  const std::string fastPath = dir.File("fast.db");
  const std::string refPath = dir.File("reference.db");
  const int64_t n = WriteRandomMultitree(fastPath);
  testing::WriteFile(refPath, testing::ReadFile(fastPath));
  auto fast = DatabaseImpl::Open(fastPath);
  auto ref = DatabaseImpl::Open(refPath);
  RC_ASSERT(fast.has_value());
  RC_ASSERT(ref.has_value());
  RawConn fastRaw(fastPath);
  RawConn refRaw(refPath);

  const int64_t usual = *rc::gen::inRange<int64_t>(1, n + 1);
  const int steps = *rc::gen::inRange(1, 8);
  for (int step = 0; step < steps; ++step) {
    const int64_t id = *rc::gen::inRange<int64_t>(1, n + 1);
    switch (*rc::gen::inRange(0, 7)) {
      case 0: {  // another connection commits
        const std::string sql =
            OneIn(2) ? fmt::format("UPDATE nodes SET node_completed = NULL WHERE node_id = {}", id)
                     : fmt::format("UPDATE nodes SET node_completed = 7 WHERE node_id = {}", id);
        fastRaw.Exec(sql);
        refRaw.Exec(sql);
        break;
      }
      case 1: {  // this connection writes
        const std::string name = fmt::format("renamed {}", step);
        RC_ASSERT((*fast)->RenameNode(id, name).has_value() ==
                  (*ref)->RenameNode(id, name).has_value());
        RC_ASSERT((*fast)->UncheckNode(id).has_value() == (*ref)->UncheckNode(id).has_value());
        break;
      }
      case 2: {  // a node
        const int64_t parent = OneIn(4) ? *rc::gen::inRange<int64_t>(0, n + 2) : usual;
        const std::string got = shown((*fast)->CreateNodeAndLoad("new", parent));
        auto stored = (*ref)->CreateNode("new", parent);
        const std::string want =
            stored ? shown((*ref)->GetGraph(*stored)) : shown(std::unexpected(stored.error()));
        RC_ASSERT(got == want);
        break;
      }
      default: {  // a tree
        const int64_t parent = OneIn(4) ? *rc::gen::inRange<int64_t>(0, n + 2) : usual;
        NodeRef tree = randomTree();
        const std::string got = shown((*fast)->CreateTreeAndLoad(*tree, parent));
        auto stored = reference::CreateTree(**ref, *tree, parent);
        const std::string want =
            stored ? shown((*ref)->GetGraph(*stored)) : shown(std::unexpected(stored.error()));
        RC_ASSERT(got == want);
      }
    }
  }
  const std::string dump =
      "SELECT node_id, node_name, node_alias, node_completed FROM nodes ORDER BY node_id";
  RC_ASSERT(fastRaw.Rows(dump) == refRaw.Rows(dump));
  RC_ASSERT(fastRaw.Rows("SELECT * FROM links ORDER BY link_id") ==
            refRaw.Rows("SELECT * FROM links ORDER BY link_id"));
}

}  // namespace
}  // namespace db

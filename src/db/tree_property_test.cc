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
    auto opened = Database::New(path);
    if (!opened) return "open: " + opened.error().Message();
    auto id = reference ? (*opened)->CreateTreeReference(tree, parent)
                        : (*opened)->CreateTree(tree, parent);
    out = id ? fmt::format("stored as {}\n", *id) : "error: " + id.error().Message() + "\n";
  }
  RawConn raw(path);
  return out +
         raw.Rows("SELECT node_id, node_name, node_alias, node_completed FROM nodes "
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

}  // namespace
}  // namespace db

// The removals against their reference form: on random multitrees with
// random completion states (following the completion rule or not), removing
// a random node, alone or with its descendants, stores the same rows and
// returns the same nodes.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"
#include "multitree/link.h"

namespace db {
namespace {

using testing::RawConn;
using testing::TempDir;

bool oneIn(int times) {
  return *rc::gen::weightedElement<bool>({{1, true}, {static_cast<unsigned>(times - 1), false}});
}

// Writes a random multitree: links kept only when the link rules accept
// them, then completion times, either following the completion rule or at
// random.
void writeRandomMultitree(const std::string& path, int64_t& count) {
  static const TempDir templateDir;
  static const std::string empty = [] {
    std::string file = templateDir.File("empty.db");
    EXPECT_TRUE(Database::New(file).has_value());
    return testing::ReadFile(file);
  }();
  testing::WriteFile(path, empty);

  const int n = *rc::gen::inRange(1, 16);
  std::vector<NodeRef> nodes;
  for (int i = 0; i < n; ++i) {
    nodes.push_back(multitree::NewNode(i + 1, oneIn(5) ? fmt::format("2021-03-0{}", i % 9 + 1)
                                                       : fmt::format("n{}", i + 1)));
  }
  std::vector<std::pair<int, int>> links;
  const int attempts = *rc::gen::inRange(0, 3 * n);
  for (int a = 0; a < attempts; ++a) {
    int o = *rc::gen::inRange(0, n);
    int d = *rc::gen::inRange(0, n);
    if (multitree::LinkNodes(nodes[o].get(), nodes[d].get())) links.emplace_back(o, d);
  }

  const bool followRule = oneIn(2);
  std::vector<std::optional<int64_t>> completed(n);
  // Children before parents: a node's ID is larger than none in particular,
  // so repeat until nothing changes.
  for (int i = 0; i < n; ++i) {
    if (nodes[i]->IsLeaf() || !followRule) completed[i] = oneIn(2) ? std::optional(100 + i) : std::nullopt;
  }
  for (bool changed = followRule; changed;) {
    changed = false;
    for (int i = 0; i < n; ++i) {
      if (nodes[i]->IsLeaf()) continue;
      bool all = true;
      for (const Node* c : nodes[i]->Children()) all = all && completed[c->ID - 1].has_value();
      if (all != completed[i].has_value()) {
        completed[i] = all ? completed[nodes[i]->Children().front()->ID - 1] : std::nullopt;
        changed = true;
      }
    }
  }

  RawConn raw(path);
  raw.Exec("PRAGMA synchronous = OFF");
  raw.Exec("BEGIN");
  for (int i = 0; i < n; ++i) {
    raw.Exec(fmt::format("INSERT INTO nodes VALUES ({}, '{}', NULL, {}, {})", i + 1,
                         nodes[i]->Name, 50 + i,
                         completed[i] ? std::to_string(*completed[i]) : "NULL"));
  }
  for (auto [o, d] : links) {
    raw.Exec(fmt::format("INSERT INTO links (origin_id, dest_id) VALUES ({}, {})", o + 1, d + 1));
  }
  raw.Exec("COMMIT");
  count = n;
}

std::string removeAndDump(const std::string& path, int64_t id, bool recursive, bool reference) {
  std::string out;
  {
    auto opened = Database::New(path);
    if (!opened) return "open: " + opened.error().Message();
    Database& db = **opened;
    auto removed = reference ? db.DeleteNodeReference(id, recursive)
                             : (recursive ? db.DeleteNodeRecursive(id) : db.DeleteNode(id));
    if (!removed) {
      out = "error: " + removed.error().Message() + "\n";
    } else {
      for (const NodeRef& n : *removed) out += fmt::format("{} ", n->ID);
      out += "\n";
    }
  }
  RawConn raw(path);
  return out + raw.Rows("SELECT * FROM nodes ORDER BY node_id") +
         raw.Rows("SELECT * FROM links ORDER BY link_id") +
         raw.Rows("PRAGMA foreign_key_check");
}

RC_GTEST_PROP(RemoveProperty, SameAsReference, ()) {
  TempDir dir;
  const std::string fast = dir.File("fast.db");
  const std::string reference = dir.File("reference.db");
  int64_t n = 0;
  writeRandomMultitree(fast, n);
  testing::WriteFile(reference, testing::ReadFile(fast));
  const int64_t id = *rc::gen::inRange<int64_t>(1, n + 2);
  const bool recursive = *rc::gen::arbitrary<bool>();
  RC_ASSERT(removeAndDump(fast, id, recursive, false) ==
            removeAndDump(reference, id, recursive, true));
}

}  // namespace
}  // namespace db

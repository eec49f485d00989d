// Random files for property tests of the storage layer (RapidCheck).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <rapidcheck.h>

#include "db/db.h"
#include "db/db_testing.h"
#include "multitree/link.h"

namespace db::testing {

// True once in `times` draws, whatever the size of the case.
inline bool OneIn(int times) {
  return *rc::gen::weightedElement<bool>({{1, true}, {static_cast<unsigned>(times - 1), false}});
}

// Writes an empty file as the program makes it: made once, then copied for
// every case.
inline void WriteEmptyFile(const std::string& path) {
  static const TempDir templateDir;
  static const std::string empty = [] {
    std::string file = templateDir.File("empty.db");
    EXPECT_TRUE(DatabaseImpl::Open(file).has_value());
    return testing::ReadFile(file);
  }();
  testing::WriteFile(path, empty);
}

// Writes a random multitree and returns its number of nodes, whose
// identifiers are 1 to that number: links are kept only when the link rules
// accept them, and completion times either follow the completion rule or
// are random.
inline int64_t WriteRandomMultitree(const std::string& path) {
  WriteEmptyFile(path);

  const int n = *rc::gen::inRange(1, 16);
  std::vector<NodeRef> nodes;
  for (int i = 0; i < n; ++i) {
    nodes.push_back(multitree::NewNode(
        i + 1, OneIn(5) ? fmt::format("2021-03-0{}", i % 9 + 1) : fmt::format("n{}", i + 1)));
  }
  std::vector<std::pair<int, int>> links;
  const int attempts = *rc::gen::inRange(0, 3 * n);
  for (int a = 0; a < attempts; ++a) {
    int o = *rc::gen::inRange(0, n);
    int d = *rc::gen::inRange(0, n);
    if (multitree::LinkNodes(nodes[o].get(), nodes[d].get())) links.emplace_back(o, d);
  }

  const bool followRule = OneIn(2);
  std::vector<std::optional<int64_t>> completed(n);
  // Parents follow their children: repeat until nothing changes.
  for (int i = 0; i < n; ++i) {
    if (nodes[i]->IsLeaf() || !followRule)
      completed[i] = OneIn(2) ? std::optional(100 + i) : std::nullopt;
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
    raw.Exec(fmt::format("INSERT INTO nodes VALUES ({}, '{}', NULL, {}, {})", i + 1, nodes[i]->Name,
                         50 + i, completed[i] ? std::to_string(*completed[i]) : "NULL"));
  }
  for (auto [o, d] : links) {
    raw.Exec(fmt::format("INSERT INTO links (origin_id, dest_id) VALUES ({}, {})", o + 1, d + 1));
  }
  raw.Exec("COMMIT");
  return n;
}

}  // namespace db::testing

// End-to-end tests of the commands that load many graphs at once (lsd, ls,
// find, export) on a file with a stored link that breaks the multitree
// rules: each writes what loading the graphs one after the other writes
// before the failing one, then the failure's own message, status 2. lsd
// writes each day as it loads, so the days before the broken graph come
// out; the others sort what they loaded first, so nothing does.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// Three connected graphs, k = 1 to 3, each a day and a top-level task
// sharing one task below them: the day 2024-05-0k (node 4k-3) and "root k"
// (4k-2) over "item k" (4k-1), which has "leaf k" (4k) below it. The
// link root k -> leaf k, written behind the rules' back into graph
// `broken`, makes a diamond there.
std::string ThreeGraphs(int broken) {
  std::string sql = "PRAGMA foreign_keys = OFF;";
  for (int k = 1; k <= 3; ++k) {
    const int day = 4 * k - 3, root = day + 1, item = day + 2, leaf = day + 3;
    sql += "INSERT INTO nodes (node_id, node_name) VALUES (" + std::to_string(day) +
           ", '2024-05-0" + std::to_string(k) + "'), (" + std::to_string(root) + ", 'root " +
           std::to_string(k) + "'), (" + std::to_string(item) + ", 'item " + std::to_string(k) +
           "'), (" + std::to_string(leaf) + ", 'leaf " + std::to_string(k) + "');";
    auto link = [&](int o, int d) {
      sql += "INSERT INTO links (origin_id, dest_id) VALUES (" + std::to_string(o) + ", " +
             std::to_string(d) + ");";
    };
    link(day, item);
    link(root, item);
    link(item, leaf);
    if (k == broken) link(root, leaf);
  }
  return sql;
}

struct Case {
  int broken;  // the graph with the broken link: first, middle or last
  std::vector<std::string> args;
  std::string out;
  std::string err;
};

TEST(DamagedLoad, WritesWhatLoadedBeforeTheBrokenGraph) {
  auto diamond = [](int origin, int dest) {
    return "invalid multitree link in DB (" + std::to_string(origin) + "->" + std::to_string(dest) +
           "): diamonds are not allowed\n";
  };
  const std::string day1 = "[ ] 2024-05-01 (1)\n", day2 = "[ ] 2024-05-02 (5)\n";
  // The walk from a day or an item meets the diamond at the root's link,
  // the walk from a root at the item's.
  const Case cases[] = {
      {1, {"lsd"}, "", diamond(2, 4)},
      {2, {"lsd"}, day1, diamond(6, 8)},
      {3, {"lsd"}, day1 + day2, diamond(10, 12)},
      {1, {"ls"}, "", diamond(3, 4)},
      {2, {"ls"}, "", diamond(7, 8)},
      {3, {"ls"}, "", diamond(11, 12)},
      {1, {"find", "item"}, "", diamond(2, 4)},
      {2, {"find", "item"}, "", diamond(6, 8)},
      {3, {"find", "item"}, "", diamond(10, 12)},
      {2, {"find", "-j", "item"}, "", diamond(6, 8)},  // no document, not even a cut one
      {2, {"find", "-o", "item"}, "", diamond(6, 8)},
      {1, {"export"}, "", diamond(3, 4)},
      {2, {"export"}, "", diamond(7, 8)},
      {3, {"export"}, "", diamond(11, 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " with graph " + std::to_string(c.broken) + " broken");
    Sandbox sb;
    Prepare(sb, {"lsd"});  // creates the file
    sb.Sql(ThreeGraphs(c.broken));
    ExpectRun(sb.Run(c.args), c.out, c.err, 2);
  }
}

}  // namespace
}  // namespace e2e

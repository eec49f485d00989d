// The work of `rm -r` on a deep chain: without -v no report line is made,
// and with -v the lines share one walk up to the roots for their colour, so
// the walks grow with the nodes, not with the square of the depth.
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/cmds.h"
#include "db/db.h"
#include "db/temp_dir_testing.h"
#include "multitree/node.h"

namespace cli {
namespace {

// A chain of `depth` nodes, 1 at the top, written into the database file
// that the commands open.
void writeChain(const std::string& path, int depth) {
  ASSERT_TRUE(db::Database::New(path));
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &conn), SQLITE_OK);
  std::string sql = "BEGIN;";
  for (int i = 1; i <= depth; ++i) {
    sql += fmt::format("INSERT INTO nodes (node_id, node_name) VALUES ({}, 'step');", i);
    if (i > 1)
      sql += fmt::format("INSERT INTO links (origin_id, dest_id) VALUES ({}, {});", i - 1, i);
  }
  sql += "COMMIT;";
  EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(conn);
}

// Runs body with standard output sent to /dev/null.
template <typename Body>
void withoutOutput(Body body) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
  body();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

// Quiet, and with -v: the report's lines share their walks up to the roots.
class RemoveWorkTest : public ::testing::TestWithParam<bool> {};

TEST_P(RemoveWorkTest, RecursiveRemovalWalksInProportionToTheNodes) {
  const bool verbose = GetParam();
  constexpr int kDepth = 2000;
  db::testing::TempDir dir;
  std::filesystem::create_directories(dir.File("arbo"));
  writeChain(dir.File("arbo/graph.db"), kDepth);
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1), 0);

  const int64_t before = multitree::WalkSteps();
  withoutOutput([&] { EXPECT_EQ(actionRemove({"1"}, true, verbose), 0); });
  EXPECT_LE(multitree::WalkSteps() - before, 10 * kDepth);

  auto opened = db::Database::New(dir.File("arbo/graph.db"));
  ASSERT_TRUE(opened);
  auto roots = (*opened)->GetRoots();
  ASSERT_TRUE(roots);
  EXPECT_TRUE(roots->empty());
  unsetenv("XDG_CONFIG_HOME");
}

INSTANTIATE_TEST_SUITE_P(QuietAndVerbose, RemoveWorkTest, ::testing::Bool());

}  // namespace
}  // namespace cli

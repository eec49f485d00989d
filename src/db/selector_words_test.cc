/*
 * Runs the completion word reader on files on disk: one filled through the database handle, whose
 * bytes must be the same after the read, and others that must yield an error because they are
 * missing, at another version or short of tables.
 */
#include "db/selector_words.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/db_testing.h"

namespace db {
namespace {

using testing::DbTest;
using testing::ReadFile;
using testing::TempDir;
using Words = std::vector<std::string>;

class SelectorWordsTest : public DbTest {};

TEST_F(SelectorWordsTest, ListsTheDateNodesAndTheAliasesWithoutChangingTheFile) {
  const int64_t late = AddToDay("2024-03-10", "late");
  AddToDay("2024-03-09", "early");
  const int64_t task = Add("Plan trip");
  Add("2024-03-11 draft");  // a root whose name is no date name
  ASSERT_TRUE(db_->SetAlias(task, "trip"));
  ASSERT_TRUE(db_->SetAlias(late, "Late"));
  ASSERT_TRUE(db_->Close());
  const std::string before = ReadFile(path_);

  auto words = ReadSelectorWords(path_);
  ASSERT_TRUE(words) << words.error().Message();
  // The later day was added first, so this order comes from the reader's sort, as does Late before
  // trip: L is 0x4C, t is 0x74.
  EXPECT_EQ(words->dates, (Words{"2024-03-09", "2024-03-10"}));
  EXPECT_EQ(words->aliases, (Words{"Late", "trip"}));
  EXPECT_EQ(ReadFile(path_), before);
}

TEST(ReadSelectorWords, FailsWithoutCreatingAnything) {
  TempDir dir;
  const std::string missing = dir.File("graph.db");
  EXPECT_FALSE(ReadSelectorWords(missing));
  EXPECT_FALSE(std::filesystem::exists(missing));

  // Another schema version, or none at all: the tables are not read.
  for (const std::string setup : {"PRAGMA user_version = 2", "PRAGMA user_version = 1", ""}) {
    const std::string path = dir.File("v.db");
    // Each round reuses the path, and CREATE TABLE would fail on a file that already has nodes.
    std::filesystem::remove(path);
    testing::RawConn(path).Exec("CREATE TABLE nodes (node_name); " + setup);
    EXPECT_FALSE(ReadSelectorWords(path)) << setup;
  }
}

}  // namespace
}  // namespace db

// The history keeps the last kKeptRuns runs: a run still recorded into is
// not among those dropped, however many runs were recorded since it began,
// so that undo can take it back whole.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "db/db.h"
#include "db/db_impl.h"
#include "db/db_testing.h"
#include "db/history.h"

namespace db {
namespace {

using testing::DbTest;

class HistoryKeepTest : public DbTest {
 protected:
  const std::string history_ = dir_.File("history.db");
};

TEST_F(HistoryKeepTest, ARunStillGoingOnIsKeptWholePastAThousandNewerRuns) {
  auto failed = [](const Error& why) { ADD_FAILURE() << why.Message(); };
  db_->RecordChanges(history_, "arbo long", failed);
  Add("a");
  Add("b");  // two parts of the run so far

  // A thousand runs recorded meanwhile by other commands (written here by
  // hand), then one more, which drops the oldest.
  raw_->Exec("ATTACH '" + history_ + "' AS h");
  raw_->Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
      "INSERT INTO h.runs (run_time, run_command) SELECT 0, 'arbo other ' || i FROM n; "
      "INSERT INTO h.parts (run_id, part_changeset) SELECT run_id, x'00' FROM h.runs WHERE "
      "run_command LIKE 'arbo other %'");
  Add("c");  // the run goes on
  {
    auto opened = DatabaseImpl::Open(path_);
    ASSERT_TRUE(opened.has_value());
    (*opened)->RecordChanges(history_, "arbo newest", failed);
    ASSERT_TRUE((*opened)->CreateNode("newest", 0).has_value());
    ASSERT_TRUE((*opened)->Close().has_value());
  }
  Add("d");

  EXPECT_EQ(raw_->Rows("SELECT count(*) FROM h.runs WHERE run_command = 'arbo long'"), "1\n");
  EXPECT_EQ(raw_->Rows("SELECT count(*) FROM h.parts JOIN h.runs USING (run_id) WHERE "
                       "run_command = 'arbo long'"),
            "4\n");
  // The oldest of the others went in its place; the newest are kept.
  EXPECT_EQ(raw_->Rows("SELECT min(run_command) FROM h.runs WHERE run_id = (SELECT min(run_id) "
                       "FROM h.runs WHERE run_command LIKE 'arbo other %')"),
            "arbo other 2\n");
  EXPECT_EQ(raw_->Rows("SELECT count(*) FROM h.runs"), "1001\n");
}

// A run that is over is dropped by its number, as every other.
TEST_F(HistoryKeepTest, ARunThatIsOverGoesWhenAThousandNewerCame) {
  auto failed = [](const Error& why) { ADD_FAILURE() << why.Message(); };
  {
    auto opened = DatabaseImpl::Open(path_);
    ASSERT_TRUE(opened.has_value());
    (*opened)->RecordChanges(history_, "arbo old", failed);
    ASSERT_TRUE((*opened)->CreateNode("old", 0).has_value());
    ASSERT_TRUE((*opened)->Close().has_value());
  }
  raw_->Exec("ATTACH '" + history_ + "' AS h");
  raw_->Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
      "INSERT INTO h.runs (run_time, run_command) SELECT 0, 'arbo other ' || i FROM n; "
      "INSERT INTO h.parts (run_id, part_changeset) SELECT run_id, x'00' FROM h.runs WHERE "
      "run_command LIKE 'arbo other %'");
  db_->RecordChanges(history_, "arbo newest", failed);
  Add("newest");
  EXPECT_EQ(raw_->Rows("SELECT count(*) FROM h.runs WHERE run_command = 'arbo old'"), "0\n");
  EXPECT_EQ(raw_->Rows("SELECT count(*) FROM h.parts WHERE run_id = 1"), "0\n");
  EXPECT_EQ(raw_->Rows("SELECT count(*) FROM h.runs"), "1000\n");
}

}  // namespace
}  // namespace db

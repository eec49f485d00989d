// Rows put in as given over a run of transactions (TxOptions::ownRows):
// the foreign keys go unchecked only while no other connection has written,
// and every setting of the connection is as before once the run is over.
#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/db_testing.h"

namespace db {
namespace {

using testing::DbTest;
using testing::ErrorOf;

class PutRowsTest : public DbTest {
 protected:
  // PutRows in a transaction of the run.
  std::string PutInRun(OwnRows& own, std::vector<multitree::NodeRecord> nodes,
                       std::vector<LinkRow> links) {
    if (auto begun = db_->BeginTransaction({.manyRows = true, .ownRows = &own}); !begun) {
      return begun.error().Message();
    }
    const std::string put = ErrorOf(db_->PutRows(nodes, links));
    const std::string ended = ErrorOf(db_->EndTransaction());
    return put != "ok" ? put : ended;
  }

  // A setting of db_'s connection.
  int64_t Pragma(const std::string& name) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(db_->TEST_Connection(), ("PRAGMA " + name).c_str(), -1, &stmt, nullptr),
        SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const int64_t v = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return v;
  }

  static multitree::NodeRecord Node(int64_t id, const char* name) {
    multitree::NodeRecord r;
    r.ID = id;
    r.Name = name;
    r.Created = 1700000000;
    return r;
  }
};

TEST_F(PutRowsTest, KeysAreCheckedOnceAnotherConnectionWrote) {
  OwnRows own;
  ASSERT_EQ(PutInRun(own, {Node(1, "a"), Node(2, "b"), Node(3, "c")}, {}), "ok");
  // Nothing else wrote: a link between nodes of the run, a transaction later.
  ASSERT_EQ(PutInRun(own, {}, {{0, 1, 2}}), "ok");
  EXPECT_FALSE(own.othersWrote);

  // Another connection removes a node of the run: a link to it is refused,
  // in this transaction and in every later one of the run.
  raw_->Exec("DELETE FROM nodes WHERE node_id = 3");
  EXPECT_EQ(PutInRun(own, {}, {{0, 1, 3}}), "FOREIGN KEY constraint failed");
  EXPECT_TRUE(own.othersWrote);
  EXPECT_EQ(PutInRun(own, {}, {{0, 2, 3}}), "FOREIGN KEY constraint failed");
  EXPECT_EQ(raw_->Rows("SELECT origin_id, dest_id FROM links"), "1|2\n");
}

TEST_F(PutRowsTest, TheConnectionIsAsBeforeAfterTheRun) {
  for (const bool failed : {false, true}) {
    SCOPED_TRACE(failed ? "a failed put" : "a put");
    OwnRows own;
    // The second put fails: its identifier is stored already.
    EXPECT_EQ(PutInRun(own, {Node(10, "n")}, {}) == "ok", !failed);
    EXPECT_EQ(Pragma("foreign_keys"), 1);
    EXPECT_EQ(Pragma("temp_store"), 0);
    // Outside the run a link to a node that is not stored is refused.
    std::vector<LinkRow> dangling{{0, 10, 99}};
    EXPECT_EQ(ErrorOf(db_->PutRows({}, dangling)), "FOREIGN KEY constraint failed");
  }
}

}  // namespace
}  // namespace db

// The schema's own rules, as SQLite enforces them on the file, and the
// transaction discipline of the handle.
#include <sqlite3.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"

namespace db {
namespace {

using testing::DbTest;
using testing::ErrorOf;
using testing::RawConn;

class SchemaTest : public DbTest {
 protected:
  // The extended result code of a statement on the raw connection, with
  // foreign keys on as on the handle's connection.
  int ExtendedCodeOf(const std::string& sql) {
    sqlite3_exec(raw_->get(), "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    sqlite3_exec(raw_->get(), sql.c_str(), nullptr, nullptr, nullptr);
    return sqlite3_extended_errcode(raw_->get());
  }
};

TEST_F(SchemaTest, LinkRowsAreCheckedBySQLite) {
  Add("a");
  Add("b");
  raw_->Exec("INSERT INTO links (origin_id, dest_id) VALUES (1, 2)");
  struct Case {
    const char* sql;
    int extended_code;
  };
  for (const Case& c : {
           Case{"INSERT INTO links (origin_id, dest_id) VALUES (1, 1)", SQLITE_CONSTRAINT_CHECK},
           Case{"INSERT INTO links (origin_id, dest_id) VALUES (1, 2)", SQLITE_CONSTRAINT_UNIQUE},
           Case{"INSERT INTO links (origin_id, dest_id) VALUES (1, 9)",
                SQLITE_CONSTRAINT_FOREIGNKEY},
           Case{"INSERT INTO links (origin_id, dest_id) VALUES (9, 1)",
                SQLITE_CONSTRAINT_FOREIGNKEY},
       }) {
    EXPECT_EQ(ExtendedCodeOf(c.sql), c.extended_code) << c.sql;
  }
  EXPECT_EQ(Links(), "1>2");
}

TEST_F(SchemaTest, DeletingANodeDeletesItsLinksAtBothEnds) {
  int64_t a = Add("a");
  int64_t b = Add("b", a);
  int64_t c = Add("c", b);
  int64_t d = Add("d");
  Link(d, c);
  ASSERT_EQ(Links(), "1>2 2>3 4>3");
  raw_->Exec("PRAGMA foreign_keys = ON; DELETE FROM nodes WHERE node_id = " + std::to_string(b));
  EXPECT_EQ(Links(), "4>3");
  EXPECT_EQ(raw_->Rows("SELECT node_id FROM nodes ORDER BY node_id"),
            std::to_string(a) + "\n" + std::to_string(c) + "\n" + std::to_string(d) + "\n");
}

TEST_F(SchemaTest, NewRowsGetTheCurrentTimeAsAnInteger) {
  using namespace std::chrono;
  int64_t before = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  int64_t id = Add("task");
  int64_t after = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_EQ(raw_->Rows("SELECT typeof(node_created), typeof(node_alias), "
                       "typeof(node_completed) FROM nodes"),
            "integer|null|null\n");
  auto node = db_->GetNode(id);
  ASSERT_TRUE(node.has_value() && *node);
  EXPECT_GE((*node)->Created, before);
  EXPECT_LE((*node)->Created, after);
}

// A commit that finds the file busy rolls the transaction back: nothing of
// it is written and the connection is free for the next operation.
TEST_F(SchemaTest, BusyCommitRollsBack) {
  int64_t a = Add("a");
  std::string before = Dump();

  RawConn reader(path_);
  WaitBrieflyForLocks();
  reader.Exec("BEGIN; SELECT * FROM nodes;");  // holds a shared lock until COMMIT
  auto created = db_->CreateNode("b", a);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().code, SQLITE_BUSY);
  reader.Exec("COMMIT");

  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(ErrorOf(db_->CreateNode("b", a)), "ok");
}

TEST_F(SchemaTest, CloseReleasesTheFile) {
  ASSERT_TRUE(db_->GetRoots().has_value());  // statements are cached now
  EXPECT_TRUE(db_->Close().has_value());
  EXPECT_TRUE(db_->Close().has_value());  // a second close does nothing
}

}  // namespace
}  // namespace db

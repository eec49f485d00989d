#include "db/error.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace db {
namespace {

// A failure that SQLite's connection did not record (one of the changeset
// functions, say) reads as its own code, never as the connection's last
// message, which may be "not an error".
TEST(ErrorFromSqlite, ACodeTheConnectionDidNotRecordHasItsOwnText) {
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &conn), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(conn, "SELECT 1", nullptr, nullptr, nullptr), SQLITE_OK);
  for (int rc : {SQLITE_CORRUPT, SQLITE_FULL, SQLITE_READONLY}) {
    const Error e = Error::FromSqlite(conn, rc);
    EXPECT_EQ(e.code, rc);
    EXPECT_EQ(e.Message(), sqlite3_errstr(rc));
  }
  // The connection's own failure keeps its message.
  ASSERT_NE(sqlite3_exec(conn, "SELECT * FROM absent", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(Error::FromSqlite(conn, SQLITE_ERROR).Message(), "no such table: absent");
  sqlite3_close(conn);
}

}  // namespace
}  // namespace db

// Tests the changeset check against bytes that SQLite's session extension records from an
// in-memory database, both as recorded and after damage. Damaged bytes that the check accepts are
// handed to SQLite, whose return is the whole proof. The defines must stand before sqlite3.h,
// which declares the session functions only when they are set.
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "db/changeset_check.h"

#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

namespace db {
namespace {

// A changeset of every kind of change to both tables, as the recorder
// makes them.
std::string RealChangeset() {
  sqlite3* conn = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &conn), SQLITE_OK);
  auto exec = [&](const char* sql) {
    EXPECT_EQ(sqlite3_exec(conn, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  };
  exec(
      "CREATE TABLE nodes (node_id INTEGER PRIMARY KEY, node_name VARCHAR(100) NOT NULL, "
      "node_alias VARCHAR(100) DEFAULT NULL, node_created INTEGER NOT NULL DEFAULT 0, "
      "node_completed INTEGER DEFAULT NULL, UNIQUE(node_alias));"
      "CREATE TABLE links (link_id INTEGER PRIMARY KEY, origin_id INTEGER NOT NULL, dest_id "
      "INTEGER NOT NULL);"
      "INSERT INTO nodes (node_name) VALUES ('old'), ('gone');"
      "INSERT INTO links (origin_id, dest_id) VALUES (1, 2)");
  // Created after the first rows are in, so those are not recorded as inserts but can be updated
  // and deleted below. Attaching a null table name watches all tables.
  sqlite3_session* session = nullptr;
  EXPECT_EQ(sqlite3session_create(conn, "main", &session), SQLITE_OK);
  EXPECT_EQ(sqlite3session_attach(session, nullptr), SQLITE_OK);
  // Among the nodes, row 3 is inserted, row 1 updated and row 2 deleted.
  exec(
      "INSERT INTO nodes (node_name, node_alias, node_completed) VALUES ('new é', 'a', 5);"
      "UPDATE nodes SET node_name = 'renamed', node_completed = 7 WHERE node_id = 1;"
      "DELETE FROM links WHERE link_id = 1; DELETE FROM nodes WHERE node_id = 2;"
      "INSERT INTO links (origin_id, dest_id) VALUES (1, 3)");
  int size = 0;
  void* data = nullptr;
  EXPECT_EQ(sqlite3session_changeset(session, &size, &data), SQLITE_OK);
  // The buffer is SQLite's to free, so the bytes are copied out first. The session has to be
  // deleted before its connection closes.
  std::string bytes(static_cast<const char*>(data), static_cast<size_t>(size));
  sqlite3_free(data);
  sqlite3session_delete(session);
  sqlite3_close(conn);
  return bytes;
}

// SQLite's own reading of a changeset the check let through must end.
void ExpectSqliteReadsIt(const std::string& bytes) {
  std::string copy = bytes;
  int size = 0;
  // Stays null if the inversion fails, and sqlite3_free takes null. The result code is dropped
  // because an error is as good an end as success.
  void* inverse = nullptr;
  (void)sqlite3changeset_invert(static_cast<int>(copy.size()), copy.data(), &size, &inverse);
  sqlite3_free(inverse);
}

TEST(WellFormedChangeset, TakesARealOne) { EXPECT_TRUE(WellFormedChangeset(RealChangeset())); }

TEST(WellFormedChangeset, RefusesEmptyForeignAndGarbage) {
  // The explicit lengths keep the NUL bytes inside the last two strings. The one with 'P' fails as
  // a change before any table header, the one with "other" on its table name.
  for (const std::string& bytes : {std::string(), std::string("\x54\x02\x01\x00\xde\xad\xbe\xef"),
                                   std::string("P\x03\x01\x00\x00links\0", 11),
                                   std::string("T\x02\x01\x00other\0\x12\x00\x05\x05", 13)}) {
    EXPECT_FALSE(WellFormedChangeset(bytes));
  }
}

// Every changeset cut short, and every one with a byte changed, is either
// refused or read by SQLite to its end (a loop for ever would hang here).
TEST(WellFormedChangeset, DamageIsRefusedOrHarmless) {
  const std::string real = RealChangeset();
  // A cut right after a whole change or header still passes the check, so some of these do reach
  // SQLite.
  for (size_t cut = 0; cut < real.size(); ++cut) {
    const std::string shorter = real.substr(0, cut);
    if (WellFormedChangeset(shorter)) ExpectSqliteReadsIt(shorter);
  }
  for (size_t at = 0; at < real.size(); ++at) {
    // Values that mean something to the format: 0x00, 0x01 and 0x05 are value types, 0x09, 0x12
    // and 0x17 the operations, 0x54 the table mark, and 0x80 and 0xff carry a varint's
    // continuation bit.
    for (int b : {0x00, 0x01, 0x05, 0x09, 0x12, 0x17, 0x54, 0x7f, 0x80, 0xff}) {
      std::string changed = real;
      changed[at] = static_cast<char>(b);
      if (WellFormedChangeset(changed)) ExpectSqliteReadsIt(changed);
    }
  }
}

}  // namespace
}  // namespace db

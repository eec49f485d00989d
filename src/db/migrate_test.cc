/*
 * Opens database files in different starting states and checks what opening leaves on disk and
 * which error it reports. DatabaseImpl::Open runs the migration, and a separate raw connection or
 * a byte copy of the file then shows the result independently of the class under test. Each test
 * works in its own temporary folder, so no state passes between them. Where bytes are compared,
 * the copy is taken after the block that prepared the file has let its connection go.
 */
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"

namespace db {
namespace {

using testing::RawConn;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Compared character for character with what SQLite stored, so a change of whitespace alone in the
// creating statement fails the test too.
constexpr const char* kNodesSchema =
    "CREATE TABLE nodes (\n"
    "\t\t\tnode_id INTEGER PRIMARY KEY,\n"
    "\t\t\tnode_name VARCHAR(100) NOT NULL,\n"
    "\t\t\tnode_alias VARCHAR(100) DEFAULT NULL,\n"
    "\t\t\tnode_created INTEGER NOT NULL DEFAULT (strftime('%s', 'now')),\n"
    "\t\t\tnode_completed INTEGER DEFAULT NULL,\n"
    "\n"
    "\t\t\tUNIQUE(node_alias)\n"
    "\t\t)";

constexpr const char* kLinksSchema =
    "CREATE TABLE links (\n"
    "\t\t\tlink_id INTEGER PRIMARY KEY,\n"
    "\t\t\torigin_id INTEGER NOT NULL,\n"
    "\t\t\tdest_id INTEGER NOT NULL,\n"
    "\n"
    "\t\t\tFOREIGN KEY (origin_id)\n"
    "\t\t\t\tREFERENCES nodes (node_id)\n"
    "\t\t\t\tON DELETE CASCADE\n"
    "\n"
    "\t\t\tFOREIGN KEY (dest_id)\n"
    "\t\t\t\tREFERENCES nodes (node_id)\n"
    "\t\t\t\tON DELETE CASCADE\n"
    "\n"
    "\t\t\tCHECK(origin_id != dest_id)\n"
    "\t\t\tUNIQUE(origin_id, dest_id)\n"
    "\t\t)";

constexpr const char* kTooNew =
    "Database version is not supported by this version of Arbo -- try upgrading to the latest "
    "release.";

TEST(MigrateTest, NewFileGetsBothTablesAndVersion1) {
  TempDir dir;
  std::string path = dir.File("graph.db");
  auto db = DatabaseImpl::Open(path);
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  ASSERT_TRUE((*db)->Close().has_value());

  RawConn raw(path);
  // SQLite keeps the text after "CREATE", so the schema rows show the
  // statements from there on, tabs and line feeds included.
  EXPECT_EQ(raw.Rows("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            std::string("links|") + kLinksSchema + "\nnodes|" + kNodesSchema + "\n");
  EXPECT_EQ(raw.Rows("PRAGMA user_version"), "1\n");
  // No persistent journal mode was set.
  EXPECT_EQ(raw.Rows("PRAGMA journal_mode"), "delete\n");
}

TEST(MigrateTest, ReopeningChangesNothing) {
  TempDir dir;
  std::string path = dir.File("graph.db");
  {
    auto db = DatabaseImpl::Open(path);
    ASSERT_TRUE(db.has_value()) << db.error().Message();
    ASSERT_TRUE((*db)->CreateNode("task", 0).has_value());
  }
  // The file is at version 1 here, so the second open finds no step to run. Byte equality is
  // stricter than equal rows: even a write of the same version would alter the change counter in
  // SQLite's file header.
  std::string before = ReadFile(path);
  auto db = DatabaseImpl::Open(path);
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  ASSERT_TRUE((*db)->Close().has_value());
  EXPECT_EQ(ReadFile(path), before);
}

TEST(MigrateTest, RefusedVersionsLeaveTheFileUnchanged) {
  struct Case {
    int version;
    std::string message;
  };
  // With 1 as the current version, 2 is the nearest one too new, and -1 takes the separate
  // negative branch, which is tested first.
  for (const Case& c : {Case{2, kTooNew}, Case{-1, "Corrupted database (negative user_version)."},
                        Case{1000, kTooNew}}) {
    SCOPED_TRACE(c.version);
    TempDir dir;
    std::string path = dir.File("graph.db");
    {
      RawConn raw(path);
      raw.Exec("CREATE TABLE other (x INTEGER)");
      raw.Exec("PRAGMA user_version = " + std::to_string(c.version));
    }
    std::string before = ReadFile(path);
    auto db = DatabaseImpl::Open(path);
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().Message(), c.message);
    // The refusal comes from the migration's own version check, after SQLite has read the number
    // without error.
    EXPECT_FALSE(db.error().IsSqlite());
    EXPECT_EQ(ReadFile(path), before);
  }
}

TEST(MigrateTest, FileThatIsNotADatabaseIsRefusedAndUnchanged) {
  TempDir dir;
  std::string path = dir.File("graph.db");
  std::string content(4096, 'x');
  // Twenty characters replace twenty, so the size stays 4096, while the first 16 bytes no longer
  // hold the string that starts every SQLite database.
  content.replace(0, 20, "this is no database\n");
  WriteFile(path, content);

  auto db = DatabaseImpl::Open(path);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().code, SQLITE_NOTADB);
  EXPECT_EQ(db.error().extended_code, SQLITE_NOTADB);
  EXPECT_EQ(db.error().os_errno, 0);
  EXPECT_EQ(db.error().Message(), "file is not a database");
  EXPECT_EQ(ReadFile(path), content);
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

TEST(MigrateTest, MissingFolderFailsWithTheSystemsReason) {
  TempDir dir;
  auto db = DatabaseImpl::Open(dir.File("missing/graph.db"));
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().code, SQLITE_CANTOPEN);
  // SQLite creates a missing file but not a missing folder, and the system's error number supplies
  // the second half of the message.
  EXPECT_EQ(db.error().os_errno, ENOENT);
  EXPECT_EQ(db.error().Message(), "unable to open database file: No such file or directory");
}

// A step that fails half-way must not leave a file that every later open
// refuses: the step and its version update are one transaction.
TEST(MigrateTest, FailedStepLeavesTheFileAsItWas) {
  TempDir dir;
  std::string path = dir.File("graph.db");
  {
    RawConn raw(path);
    // The step creates nodes first and links second, so this table makes it fail with nodes
    // already created. Finding links alone afterwards, at version 0, proves the rollback.
    raw.Exec("CREATE TABLE links (x INTEGER)");
  }

  auto db = DatabaseImpl::Open(path);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().code, SQLITE_ERROR);
  EXPECT_EQ(db.error().Message(), "table links already exists");

  RawConn raw(path);
  EXPECT_EQ(raw.Rows("SELECT name FROM sqlite_master WHERE type = 'table'"), "links\n");
  EXPECT_EQ(raw.Rows("PRAGMA user_version"), "0\n");
  // Once the obstacle is gone, the file migrates normally.
  raw.Exec("DROP TABLE links");
  auto again = DatabaseImpl::Open(path);
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  EXPECT_EQ(raw.Rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            "links\nnodes\n");
  EXPECT_EQ(raw.Rows("PRAGMA user_version"), "1\n");
}

TEST(MigrateTest, EmptyFileIsANewDatabase) {
  TempDir dir;
  std::string path = dir.File("graph.db");
  // SQLite takes a file of zero bytes as an empty database with user_version 0, so the migration
  // runs as for a new path.
  WriteFile(path, "");
  auto db = DatabaseImpl::Open(path);
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  RawConn raw(path);
  EXPECT_EQ(raw.Rows("PRAGMA user_version"), "1\n");
}

}  // namespace
}  // namespace db

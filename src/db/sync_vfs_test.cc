#include "db/sync_vfs.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "db/db_testing.h"
#include "db/temp_dir_testing.h"

namespace db {
namespace {

using testing::RawConn;
using testing::TempDir;

// A connection through the layer, in the journal mode the program uses.
class Conn {
 public:
  explicit Conn(const std::string& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &conn_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              SyncSavingVfs()),
              SQLITE_OK);
    Exec("PRAGMA journal_mode = DELETE; PRAGMA synchronous = NORMAL");
  }
  ~Conn() { sqlite3_close(conn_); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  void Exec(const std::string& sql) {
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(conn_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
        << sql << ": " << (err ? err : "");
    sqlite3_free(err);
  }

 private:
  sqlite3* conn_ = nullptr;
};

FolderSyncs since(const FolderSyncs& before) {
  const FolderSyncs now = FolderSyncCounts();
  return FolderSyncs{.made = now.made - before.made, .skipped = now.skipped - before.skipped};
}

bool journalsLeft(const TempDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().string().find("-j") != std::string::npos ||
        entry.path().string().find("-mj") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A commit to two files: the super-journal's folder sync puts the names of
// both journals, made before it, on the disk; the journals owe none.
TEST(SyncVfsTest, ACommitToTwoFilesSyncsTheFolderOnceBeforeItsEnd) {
  TempDir dir;
  Conn conn(dir.File("a.db"));
  conn.Exec("ATTACH '" + dir.File("b.db") + "' AS b");
  conn.Exec("CREATE TABLE t (x); CREATE TABLE b.t (x)");
  const FolderSyncs before = FolderSyncCounts();
  conn.Exec("BEGIN; INSERT INTO t VALUES (1); INSERT INTO b.t VALUES (2); COMMIT");
  const FolderSyncs counted = since(before);
  EXPECT_EQ(counted.made, 1);
  EXPECT_EQ(counted.skipped, 2);
  EXPECT_FALSE(journalsLeft(dir));
  RawConn a(dir.File("a.db"));
  RawConn b(dir.File("b.db"));
  EXPECT_EQ(a.Rows("SELECT x FROM t"), "1\n");
  EXPECT_EQ(b.Rows("SELECT x FROM t"), "2\n");
}

// A commit to one file has no super-journal: its journal's folder sync is
// made, as SQLite makes it.
TEST(SyncVfsTest, ACommitToOneFileSyncsItsJournalsFolder) {
  TempDir dir;
  Conn conn(dir.File("a.db"));
  conn.Exec("CREATE TABLE t (x)");
  const FolderSyncs before = FolderSyncCounts();
  conn.Exec("BEGIN; INSERT INTO t VALUES (1); COMMIT");
  const FolderSyncs counted = since(before);
  EXPECT_EQ(counted.made, 1);
  EXPECT_EQ(counted.skipped, 0);
  EXPECT_FALSE(journalsLeft(dir));
}

// A journal synced early, when the page cache spills before the commit,
// syncs its folder then: no later sync covers it yet. The super-journal
// still syncs the folder for itself, and the other journal, made before
// that, owes none.
TEST(SyncVfsTest, AJournalSyncedBeforeTheCommitSyncsItsFolderThen) {
  TempDir dir;
  Conn conn(dir.File("a.db"));
  conn.Exec("ATTACH '" + dir.File("b.db") + "' AS b");
  conn.Exec("CREATE TABLE t (x); CREATE TABLE b.t (x)");
  conn.Exec("PRAGMA cache_size = 2");
  const FolderSyncs before = FolderSyncCounts();
  conn.Exec(
      "BEGIN; INSERT INTO b.t VALUES (0);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
      " INSERT INTO t SELECT printf('%.500c', 'x') FROM n; COMMIT");
  const FolderSyncs counted = since(before);
  EXPECT_EQ(counted.made, 2);
  EXPECT_EQ(counted.skipped, 1);
  EXPECT_FALSE(journalsLeft(dir));
}

// The journal is made by SQLite's own layer, with its database's mode.
TEST(SyncVfsTest, AJournalTakesItsDatabasesMode) {
  TempDir dir;
  Conn conn(dir.File("a.db"));
  conn.Exec("CREATE TABLE t (x)");
  ASSERT_EQ(::chmod(dir.File("a.db").c_str(), 0600), 0);
  conn.Exec("BEGIN; INSERT INTO t VALUES (1)");
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("a.db-journal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  conn.Exec("COMMIT");
}

}  // namespace
}  // namespace db

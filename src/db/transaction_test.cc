// How operations meet another connection that holds the file: a writing
// operation waits for the other writer to finish instead of failing, and a
// read-only one shares the file with a writer that has not committed yet.
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"
#include "multitree/link.h"
#include "multitree/node.h"

namespace db {
namespace {

using testing::DbTest;
using testing::ErrorOf;
using testing::RawConn;
using testing::TempDir;

class TransactionTest : public DbTest {
 protected:
  // A parent with a completed child, a second root, and the link 1 > 3:
  // enough for every writing operation below to have something to change.
  void SetUp() override {
    DbTest::SetUp();
    parent_ = Add("parent");
    child_ = Add("child", parent_);
    other_ = Add("other");
    Link(parent_, other_);
    raw_->Exec("UPDATE nodes SET node_alias = 'c' WHERE node_id = " + std::to_string(child_));
    // The raw connection's commit waits for the handle's short read locks.
    sqlite3_busy_timeout(raw_->get(), 5000);
  }

  int64_t parent_ = 0, child_ = 0, other_ = 0;
};

struct WriteCase {
  const char* name;
  std::function<std::string(DatabaseImpl&, int64_t parent, int64_t child, int64_t other)> run;
};

// Every one of these reads the file before its first write, which is where a
// transaction begun without the write lock used to fail at once.
TEST_F(TransactionTest, WritersWaitWhileAnotherConnectionWrites) {
  multitree::NodeRef tree = multitree::NewNode(1, "tree");
  const std::vector<WriteCase> cases = {
      {"CheckNode",
       [](DatabaseImpl& d, int64_t, int64_t c, int64_t) { return ErrorOf(d.CheckNode(c)); }},
      {"UncheckNode",
       [](DatabaseImpl& d, int64_t, int64_t c, int64_t) { return ErrorOf(d.UncheckNode(c)); }},
      {"CreateNode", [](DatabaseImpl& d, int64_t p, int64_t,
                        int64_t) { return ErrorOf(d.CreateNode("new", p)); }},
      {"CreateChildOfDateNode",
       [](DatabaseImpl& d, int64_t, int64_t, int64_t) {
         return ErrorOf(d.CreateChildOfDateNode("2024-05-01", "day task"));
       }},
      {"CreateTree", [&tree](DatabaseImpl& d, int64_t p, int64_t,
                             int64_t) { return ErrorOf(d.CreateTree(*tree, p)); }},
      {"DeleteLinkByEndpoints", [](DatabaseImpl& d, int64_t p, int64_t,
                                   int64_t o) { return ErrorOf(d.DeleteLinkByEndpoints(p, o)); }},
      {"CreateLink",
       [](DatabaseImpl& d, int64_t p, int64_t, int64_t o) { return ErrorOf(d.CreateLink(p, o)); }},
      {"DeleteNode",
       [](DatabaseImpl& d, int64_t, int64_t, int64_t o) { return ErrorOf(d.DeleteNode(o)); }},
      {"DeleteNodeRecursive", [](DatabaseImpl& d, int64_t p, int64_t,
                                 int64_t) { return ErrorOf(d.DeleteNodeRecursive(p)); }},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The other connection holds the write lock now and lets go a moment
    // later; the operation must wait for it rather than fail with "database
    // is locked".
    raw_->Exec("BEGIN IMMEDIATE; UPDATE nodes SET node_name = node_name;");
    std::thread other([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      raw_->Exec("COMMIT");
    });
    std::string result = c.run(*db_, parent_, child_, other_);
    other.join();
    EXPECT_EQ(result, "ok");
  }
  // The operations took effect in turn: the parent went last, with its child.
  EXPECT_EQ(raw_->Rows("SELECT node_name FROM nodes ORDER BY node_id"), "2024-05-01\nday task\n");
}

// A writer that has not committed keeps readers out only once it commits;
// until then the read-only operations go on without waiting and see the
// file as last committed.
TEST_F(TransactionTest, ReadersShareTheFileWithAnUncommittedWriter) {
  raw_->Exec("BEGIN IMMEDIATE; UPDATE nodes SET node_name = 'renamed';");

  auto node = db_->GetNode(child_);
  ASSERT_TRUE(node.has_value()) << node.error().Message();
  ASSERT_TRUE(*node);
  EXPECT_EQ((*node)->Name, "child");

  auto byName = db_->GetNodeByName("parent");
  ASSERT_TRUE(byName.has_value()) << byName.error().Message();
  ASSERT_TRUE(*byName);
  EXPECT_EQ((*byName)->ID, parent_);

  auto byAlias = db_->GetNodeByAlias("c");
  ASSERT_TRUE(byAlias.has_value()) << byAlias.error().Message();
  ASSERT_TRUE(*byAlias);
  EXPECT_EQ((*byAlias)->ID, child_);

  auto graph = db_->GetGraph(parent_);
  ASSERT_TRUE(graph.has_value()) << graph.error().Message();
  ASSERT_TRUE(*graph);
  EXPECT_EQ((*graph)->Children().size(), 2u);

  raw_->Exec("ROLLBACK");
}

// Operations run in one transaction: one that fails is undone alone, the
// others are stored together when the transaction commits, and none of them
// when it cannot commit.
TEST_F(TransactionTest, OperationsInOneTransactionFailAlone) {
  NodeRef refused = multitree::NewNode(1, "tree");
  multitree::appendLink(refused.get(), refused->New("2021-03-05"));  // a date below a node
  const std::string before = Dump();
  bool inside = false;
  auto stored = db_->InOneTransaction([&] {
    EXPECT_EQ(ErrorOf(db_->CreateNode("kept", parent_)), "ok");
    EXPECT_EQ(ErrorOf(db_->CreateTree(*refused, parent_)), "cannot unroot date node");
    EXPECT_EQ(ErrorOf(db_->CreateNodeAndLoad("also kept", other_)), "ok");
    // Nothing is committed yet: another connection sees the file as it was.
    inside = Dump() == before;
  });
  ASSERT_TRUE(stored.has_value()) << stored.error().Message();
  EXPECT_TRUE(inside);
  EXPECT_EQ(raw_->Rows("SELECT node_name FROM nodes WHERE node_id > " + std::to_string(other_) +
                       " ORDER BY node_id"),
            "kept\nalso kept\n");

  // A reader's lock keeps the commit from happening.
  const std::string stored_before = Dump();
  RawConn reader(path_);
  WaitBrieflyForLocks();
  reader.Exec("BEGIN; SELECT * FROM nodes;");
  auto busy =
      db_->InOneTransaction([&] { EXPECT_EQ(ErrorOf(db_->CreateNode("lost", parent_)), "ok"); });
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error().code, SQLITE_BUSY);
  reader.Exec("COMMIT");
  EXPECT_EQ(Dump(), stored_before);
  EXPECT_EQ(ErrorOf(db_->CreateNode("after", parent_)), "ok");
}

// Two processes opening a new file at the same moment: both find version 0,
// and the one that gets the write lock second must find the file already
// migrated by the first instead of creating the tables again.
TEST(MigrationRace, AFileMigratedWhileWaitingIsTakenAsItIs) {
  TempDir dir;
  const std::string path = dir.File("graph.db");
  RawConn first(path);
  sqlite3_busy_timeout(first.get(), 5000);
  first.Exec("BEGIN IMMEDIATE");  // holds the write lock of the new, empty file
  std::thread migrator([&first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.Exec(
        "CREATE TABLE nodes (node_id INTEGER PRIMARY KEY, node_name VARCHAR(100) NOT NULL,"
        " node_alias VARCHAR(100) DEFAULT NULL, node_created INTEGER NOT NULL DEFAULT"
        " (strftime('%s', 'now')), node_completed INTEGER DEFAULT NULL, UNIQUE(node_alias));"
        "CREATE TABLE links (link_id INTEGER PRIMARY KEY, origin_id INTEGER NOT NULL,"
        " dest_id INTEGER NOT NULL);"
        "PRAGMA user_version = 1; COMMIT;");
  });
  auto opened = DatabaseImpl::Open(path);
  migrator.join();
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  EXPECT_EQ(first.Rows("SELECT count(*) FROM sqlite_schema"), "3\n");  // two tables, one index
  EXPECT_EQ(first.Rows("PRAGMA user_version"), "1\n");
}

}  // namespace
}  // namespace db

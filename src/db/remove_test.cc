#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"

namespace db {
namespace {

using testing::DbTest;
using testing::ErrorOf;
using testing::IDsOf;
using testing::ReadFile;
using testing::WriteFile;

using RemoveTest = DbTest;

TEST_F(RemoveTest, MissingNodeIsRefused) {
  Add("a");
  std::string before = Dump();
  EXPECT_EQ(ErrorOf(db_->DeleteNode(2)), "node does not exist");
  EXPECT_EQ(ErrorOf(db_->DeleteNodeRecursive(2)), "node does not exist");
  EXPECT_EQ(ErrorOf(db_->DeleteNode(0)), "node does not exist");
  EXPECT_EQ(Dump(), before);
}

TEST_F(RemoveTest, DayLeftEmptyGoesWithTheNode) {
  int64_t t = AddToDay("2021-03-01", "t");
  int64_t u = AddToDay("2021-03-02", "u");
  int64_t v = AddToDay("2021-03-02", "v");
  auto orphans = db_->DeleteNode(t);
  ASSERT_TRUE(orphans.has_value()) << ErrorOf(orphans);
  EXPECT_TRUE(orphans->empty());
  ASSERT_TRUE(db_->DeleteNode(u).has_value());
  EXPECT_EQ(raw_->Rows("SELECT node_name FROM nodes ORDER BY node_id"), "2021-03-02\nv\n");
  EXPECT_EQ(Links(), "3>" + std::to_string(v));
}

TEST_F(RemoveTest, ChildrenAreReturnedAndKept) {
  int64_t p = Add("p");
  int64_t c1 = Add("c1", p);
  int64_t c2 = Add("c2", p);
  int64_t other = Add("other");
  Link(other, c2);

  auto orphans = db_->DeleteNode(p);
  ASSERT_TRUE(orphans.has_value()) << ErrorOf(orphans);
  EXPECT_EQ(IDsOf(*orphans), (std::vector<int64_t>{c1, c2}));
  // They come with the graph as it was loaded, the removed node included.
  EXPECT_EQ((*orphans)[0]->Parents().front()->ID, p);
  EXPECT_EQ(Links(), std::to_string(other) + ">" + std::to_string(c2));
  auto roots = db_->GetRoots();
  ASSERT_TRUE(roots.has_value());
  EXPECT_EQ(IDsOf(*roots), (std::vector<int64_t>{c1, other}));
}

// A link whose other end is text names no node there, yet deleting the node
// at its integer end deletes it, and a node it names as destination is no
// root: SQLite's foreign keys and NOT IN count it.
TEST_F(RemoveTest, LinksWithAnEndThatIsNoIntegerGoWithTheirNode) {
  int64_t a = Add("a");
  int64_t b = Add("b");
  int64_t c = Add("c");
  raw_->Exec("INSERT INTO links (origin_id, dest_id) VALUES ('x', " + std::to_string(b) + "), (" +
             std::to_string(a) + ", 'y'), ('z', " + std::to_string(c) + ")");
  auto roots = db_->GetRoots();
  ASSERT_TRUE(roots.has_value()) << ErrorOf(roots);
  EXPECT_EQ(IDsOf(*roots), (std::vector<int64_t>{a}));

  ASSERT_TRUE(db_->DeleteNode(a).has_value());
  ASSERT_TRUE(db_->DeleteNodeRecursive(b).has_value());
  EXPECT_EQ(raw_->Rows("SELECT origin_id || '>' || dest_id FROM links ORDER BY link_id"),
            "z>" + std::to_string(c) + "\n");
}

// A with children B (only under A) and C (also under a day); C's only child
// is D. D goes although its parent C stays.
TEST_F(RemoveTest, RecursiveRemovalKeepsNodesWithOtherParents) {
  int64_t a = Add("A");
  int64_t b = Add("B", a);
  int64_t c = Add("C", a);
  ASSERT_TRUE(db_->CreateLinkFromDateNode("2021-03-01", c).has_value());
  int64_t day = 4;
  int64_t d = Add("D", c);

  auto removed = db_->DeleteNodeRecursive(a);
  ASSERT_TRUE(removed.has_value()) << ErrorOf(removed);
  EXPECT_EQ(IDsOf(*removed), (std::vector<int64_t>{a, b, d}));
  // The nodes keep the links they had when loaded.
  EXPECT_EQ((*removed)[0]->Children().size(), 2u);
  EXPECT_EQ(raw_->Rows("SELECT node_id FROM nodes ORDER BY node_id"),
            std::to_string(c) + "\n" + std::to_string(day) + "\n");
  EXPECT_EQ(Links(), std::to_string(day) + ">" + std::to_string(c));
}

TEST_F(RemoveTest, RecursiveRemovalKeepsTheDay) {
  int64_t t = AddToDay("2021-03-01", "t");
  Add("s", t);
  auto removed = db_->DeleteNodeRecursive(t);
  ASSERT_TRUE(removed.has_value()) << ErrorOf(removed);
  EXPECT_EQ(IDsOf(*removed), (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(raw_->Rows("SELECT node_name FROM nodes"), "2021-03-01\n");
}

// The surviving parents are judged by the children they have left.
TEST_F(RemoveTest, RemovingTheOnlyOpenChildCompletesTheParent) {
  for (bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "recursive" : "alone");
    raw_->Exec("DELETE FROM links; DELETE FROM nodes;");
    int64_t g = Add("g");
    int64_t p = Add("p", g);
    int64_t done = Add("done", p);
    int64_t open = Add("open", p);
    Add("below", open);
    SetCompleted(done, 100);
    auto removed = recursive ? db_->DeleteNodeRecursive(open) : db_->DeleteNode(open);
    ASSERT_TRUE(removed.has_value()) << ErrorOf(removed);
    EXPECT_EQ(Completed(p), 100);
    EXPECT_EQ(Completed(g), 100);
  }
}

// r hangs under p1 and p2. Removing it leaves p1 open (u is open) and
// completes p2, whose first child is the one a load from p2 lists first:
// c2, the smaller identifier, although a load from p1 (which reaches p2
// through g and c1) would list c1 first.
TEST_F(RemoveTest, CompletedParentTakesTheTimeOfItsFirstChildAsLoadedFromIt) {
  raw_->Exec(
      "INSERT INTO nodes VALUES (1, 'p1', NULL, 1, NULL), (2, 'p2', NULL, 1, NULL), "
      "(3, 'r', NULL, 1, NULL), (4, 'c2', NULL, 1, 200), (5, 'c1', NULL, 1, 100), "
      "(6, 'u', NULL, 1, NULL), (7, 'g', NULL, 1, NULL);"
      "INSERT INTO links (origin_id, dest_id) VALUES (1, 3), (2, 3), (7, 1), (7, 5), (2, 5), "
      "(2, 4), (1, 6);");
  ASSERT_TRUE(db_->DeleteNode(3).has_value());
  EXPECT_FALSE(Completed(1).has_value());
  EXPECT_EQ(Completed(2), 200);
  EXPECT_FALSE(Completed(7).has_value());
}

TEST_F(RemoveTest, ParentLeftWithoutChildrenKeepsItsState) {
  int64_t g = Add("g");
  int64_t p = Add("p", g);
  int64_t open = Add("open", p);
  int64_t done = Add("done", g);
  SetCompleted(done, 100);
  ASSERT_TRUE(db_->DeleteNode(open).has_value());
  EXPECT_FALSE(Completed(p).has_value());
  EXPECT_FALSE(Completed(g).has_value());
}

// The day removed with its last child is not judged; the other parent is.
TEST_F(RemoveTest, SurvivingParentBesideARemovedDay) {
  int64_t t = AddToDay("2021-03-01", "t");
  int64_t p = Add("p");
  int64_t done = Add("done", p);
  Link(p, t);
  SetCompleted(done, 100);
  ASSERT_TRUE(db_->DeleteNode(t).has_value());
  EXPECT_EQ(raw_->Rows("SELECT node_name FROM nodes ORDER BY node_id"), "p\ndone\n");
  EXPECT_EQ(Completed(p), 100);
}

// Under the last-load hint the removal's load takes the snapshot and frees
// it, and the removed nodes' links then go by their two ends: the same rows
// go as without the hint, and the tables are read once. A link to a node
// that does not exist (a damaged file) is not in the loaded lists: it goes
// with its node all the same, found in the tables read again.
TEST_F(RemoveTest, RemovalAsTheLastLoadDeletesTheSameRowsReadingTheTablesOnce) {
  const int64_t area = Add("area");
  const int64_t t = AddToDay("2021-03-01", "t");
  Link(area, t);
  const int64_t c1 = Add("c1", t);
  const int64_t c2 = Add("c2", t);
  Add("c3", c1);
  ASSERT_EQ(ErrorOf(db_->CreateLinkFromDateNode("2021-03-02", c2)), "ok");
  // c2 stays under its day; c4, its only child, goes with t all the same.
  Add("c4", c2);
  const std::string file = ReadFile(path_);

  struct Case {
    const char* name;
    bool recursive;
    bool damaged;  // a link from t to a node that does not exist
  };
  for (const Case& c :
       {Case{"rm", false, false}, Case{"rm -r", true, false},
        Case{"rm of a damaged file", false, true}, Case{"rm -r of a damaged file", true, true}}) {
    SCOPED_TRACE(c.name);
    auto removed = [&](bool hint, int64_t* reads) {
      const std::string copy = dir_.File(hint ? "hint.db" : "plain.db");
      WriteFile(copy, file);
      testing::RawConn raw(copy);
      if (c.damaged) {
        raw.Exec("INSERT INTO links (origin_id, dest_id) VALUES (" + std::to_string(t) + ", 99)");
      }
      auto opened = DatabaseImpl::Open(copy);
      EXPECT_TRUE(opened.has_value());
      if (!opened) return std::string();
      DatabaseImpl& db = **opened;
      if (hint) db.LastLoad();
      const int64_t before = db.TEST_Stats().snapshotsRead;
      const bool ok =
          c.recursive ? db.DeleteNodeRecursive(t).has_value() : db.DeleteNodeShowing(t).has_value();
      EXPECT_TRUE(ok);
      *reads = db.TEST_Stats().snapshotsRead - before;
      return raw.Rows("SELECT * FROM nodes ORDER BY node_id") + "--\n" +
             raw.Rows("SELECT * FROM links ORDER BY link_id");
    };
    int64_t plainReads = 0;
    int64_t hintReads = 0;
    const std::string plain = removed(false, &plainReads);
    EXPECT_EQ(removed(true, &hintReads), plain);
    EXPECT_EQ(plainReads, 1);
    // The damaged file's links are found in the tables, read again.
    if (!c.damaged) {
      EXPECT_EQ(hintReads, 1);
    }
    EXPECT_EQ(plain.find("|99\n"), std::string::npos) << plain;
  }
}

// A removal that fails half-way leaves every row in place.
TEST_F(RemoveTest, FailureHalfWayLeavesTheFileAsItWas) {
  int64_t a = Add("A");
  Add("B", a);
  int64_t c = Add("C", a);
  Add("D", c);
  raw_->Exec(
      "CREATE TRIGGER keep_d BEFORE DELETE ON nodes WHEN old.node_name = 'D' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  std::string before = Dump();
  auto removed = db_->DeleteNodeRecursive(a);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().extended_code, SQLITE_CONSTRAINT_TRIGGER);
  EXPECT_EQ(removed.error().Message(), "refused");
  EXPECT_EQ(Dump(), before);
}

}  // namespace
}  // namespace db

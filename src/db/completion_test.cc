#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"

namespace db {
namespace {

using testing::DbTest;
using testing::ErrorOf;

int64_t Now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

class CompletionTest : public DbTest {
 protected:
  // Records every write of node_completed in the file, in order, so that a
  // test sees which rows an operation wrote (the log lives only in the
  // test's own file).
  void LogWrites() {
    raw_->Exec(
        "CREATE TABLE written (node_id INTEGER);"
        "CREATE TRIGGER log_completed AFTER UPDATE OF node_completed ON nodes "
        "BEGIN INSERT INTO written VALUES (new.node_id); END;");
  }
  std::string Written() {
    std::string ids;
    for (const std::string& id : Lines(raw_->Rows("SELECT node_id FROM written ORDER BY rowid"))) {
      if (!ids.empty()) ids += ' ';
      ids += id;
    }
    raw_->Exec("DELETE FROM written");
    return ids;
  }

  void Check(int64_t id) { ASSERT_EQ(ErrorOf(db_->CheckNode(id)), "ok"); }
  void Uncheck(int64_t id) { ASSERT_EQ(ErrorOf(db_->UncheckNode(id)), "ok"); }
};

// Checking a parent of tens of thousands of tasks writes a row for each, and
// the history reads the changed rows again as it stores the change. The page
// cache, small for reading, grows for such a transaction: each page of the
// file is then read about once, not again and again as the rows go by.
TEST_F(CompletionTest, ManyRowsWrittenReadEachPageOfTheFileAboutOnce) {
  db_->RecordChanges(dir_.File("history.db"), "check",
                     [](const Error& why) { ADD_FAILURE() << why.Message(); });
  const int64_t p = Add("p");
  raw_->Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
      "INSERT INTO nodes (node_id, node_name) SELECT 100 + i, 'task number ' || i FROM n;"
      "INSERT INTO links (origin_id, dest_id) SELECT " +
      std::to_string(p) + ", node_id FROM nodes WHERE node_id > 100");
  const int64_t pages = std::stoll(raw_->Rows("PRAGMA page_count"));
  const int64_t before = db_->TEST_Stats().pagesRead;
  Check(p);
  EXPECT_TRUE(Completed(p).has_value());
  EXPECT_LE(db_->TEST_Stats().pagesRead - before, 2 * pages) << pages << " pages";
}

// The graph is loaded from the checked node, so a parent's first child is
// the node just checked: the parent takes its time.
TEST_F(CompletionTest, CheckingTheLastOpenChildCompletesTheParent) {
  int64_t p = Add("p");
  int64_t a = Add("a", p);
  int64_t b = Add("b", p);
  SetCompleted(a, 100);
  int64_t before = Now();
  Check(b);
  ASSERT_TRUE(Completed(b).has_value());
  EXPECT_GE(*Completed(b), before);
  EXPECT_LE(*Completed(b), Now());
  EXPECT_EQ(Completed(p), Completed(b));
  EXPECT_EQ(Completed(a), 100);
}

// Linking keeps the origin's stored children before the new one: the parent
// takes the time of its first stored child, an earlier one.
TEST_F(CompletionTest, LinkingACompletedTaskGivesTheFirstChildsTime) {
  int64_t p = Add("p");
  int64_t a = Add("a", p);
  int64_t t = Add("t");
  SetCompleted(a, 100);
  SetCompleted(p, 100);
  SetCompleted(t, 200);
  int64_t q = Add("q");
  int64_t b = Add("b", q);
  SetCompleted(b, 300);

  Link(q, t);  // q's children: b (300), then t
  EXPECT_EQ(Completed(q), 300);
  Link(p, t);  // p's children: a (100), then t
  EXPECT_EQ(Completed(p), 100);
  EXPECT_EQ(Completed(t), 200);
}

TEST_F(CompletionTest, CheckingPassesTheTimeToEverythingBelow) {
  int64_t x = Add("x");
  int64_t c1 = Add("c1", x);
  int64_t g = Add("g", c1);
  int64_t c2 = Add("c2", x);
  SetCompleted(g, 100);
  SetCompleted(c2, 100);
  LogWrites();
  Check(x);
  auto t = Completed(x);
  ASSERT_TRUE(t.has_value());
  EXPECT_NE(*t, 100);
  for (int64_t id : {c1, g, c2}) EXPECT_EQ(Completed(id), t) << id;
  // The node and its descendants in walk order; x and c1 were already in
  // line with their children, so the propagation writes nothing more.
  EXPECT_EQ(Written(), "1 2 3 4");

  // Checking again replaces every time.
  SetCompleted(g, 5);
  Check(x);
  EXPECT_EQ(Completed(g), Completed(x));
}

TEST_F(CompletionTest, DateNodes) {
  int64_t t1 = AddToDay("2021-03-01", "t1");  // 1: the day
  int64_t s = Add("s", t1);
  int64_t t2 = AddToDay("2021-03-01", "t2");
  Check(t2);
  EXPECT_FALSE(Completed(1).has_value());
  Check(s);  // completes t1, the day's last open child
  EXPECT_TRUE(Completed(t1).has_value());
  EXPECT_EQ(Completed(1), Completed(t1));

  Uncheck(1);
  for (int64_t id : {int64_t{1}, t1, s, t2}) EXPECT_FALSE(Completed(id).has_value()) << id;
  Check(1);
  for (int64_t id : {t1, s, t2}) EXPECT_EQ(Completed(id), Completed(1)) << id;
}

TEST_F(CompletionTest, UncheckingReopensEverythingAbove) {
  int64_t g = Add("g");
  int64_t p = Add("p", g);
  int64_t t = Add("t", p);
  int64_t c = Add("c", t);
  int64_t sibling = Add("sibling", g);
  for (int64_t id : {g, p, t, c, sibling}) SetCompleted(id, 100);
  LogWrites();
  Uncheck(t);
  for (int64_t id : {g, p, t, c}) EXPECT_FALSE(Completed(id).has_value()) << id;
  EXPECT_EQ(Completed(sibling), 100);
  // The node, its descendant, then the ancestors as the visits changed them.
  EXPECT_EQ(Written(), "3 4 2 1");
}

TEST_F(CompletionTest, UncheckingAnOpenLeafBringsAncestorsInLine) {
  int64_t p = Add("p");
  int64_t a = Add("a", p);
  SetCompleted(p, 100);  // out of line with its open child
  Uncheck(a);
  EXPECT_FALSE(Completed(a).has_value());
  EXPECT_FALSE(Completed(p).has_value());
}

TEST_F(CompletionTest, EveryParentIsJudged) {
  int64_t p1 = Add("p1");
  int64_t done = Add("done", p1);
  int64_t p2 = Add("p2");
  Add("open", p2);
  int64_t top = Add("top");
  Link(top, p1);
  int64_t x = Add("x", p1);
  Link(p2, x);
  SetCompleted(done, 100);
  Check(x);
  EXPECT_EQ(Completed(p1), Completed(x));
  EXPECT_EQ(Completed(top), Completed(x));
  EXPECT_FALSE(Completed(p2).has_value());
}

TEST_F(CompletionTest, SubtaskAlsoUnderADateNodeCompletesTheDay) {
  int64_t o = AddToDay("2021-03-01", "o");  // 1: the day
  int64_t t = Add("t");
  int64_t s = Add("s", t);
  ASSERT_TRUE(db_->CreateLinkFromDateNode("2021-03-01", s).has_value());
  SetCompleted(o, 100);
  Check(t);
  EXPECT_EQ(Completed(s), Completed(t));
  // Loaded from t, the day is met through s, which so comes first in its
  // list of children.
  EXPECT_EQ(Completed(1), Completed(t));
}

TEST_F(CompletionTest, MissingNodeChangesNothing) {
  Add("a");
  std::string before = Dump();
  for (int64_t id : {int64_t{0}, int64_t{2}, int64_t{-1}}) {
    EXPECT_EQ(ErrorOf(db_->CheckNode(id)), "node does not exist") << id;
    EXPECT_EQ(ErrorOf(db_->UncheckNode(id)), "node does not exist") << id;
  }
  EXPECT_EQ(Dump(), before);
}

}  // namespace
}  // namespace db

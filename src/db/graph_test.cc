#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"
#include "db/reference.h"
#include "multitree/testutil.h"

namespace db {
namespace {

using multitree::testing::Describe;
using multitree::testing::IDs;
using testing::DbTest;
using testing::ErrorOf;

using GraphTest = DbTest;

// A regular expression matching exactly the text.
std::string Literal(const std::string& text) {
  std::string re = "^";
  for (char ch : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(ch) != std::string_view::npos) re += '\\';
    re += ch;
  }
  return re + "$";
}

TEST_F(GraphTest, UnknownIdentifierGivesNoNode) {
  Add("a");
  auto got = db_->GetGraph(2);
  ASSERT_TRUE(got.has_value()) << ErrorOf(got);
  EXPECT_FALSE(*got);
}

TEST_F(GraphTest, NodeWithoutLinksComesAlone) {
  Add("a");
  auto got = db_->GetGraph(1);
  ASSERT_TRUE(got.has_value() && *got) << ErrorOf(got);
  EXPECT_TRUE((*got)->IsRoot());
  EXPECT_TRUE((*got)->IsLeaf());
  EXPECT_EQ((*got)->All().size(), 1u);
}

// R1(1) > A(3), R1 > B(4), R2(2) > X(5), A > X; X's links were stored R2's
// first. The lists hold links in the order the breadth-first walk joined
// them, so X's parents depend on where the walk starts.
class GraphOrderTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    int64_t r1 = Add("R1");
    int64_t r2 = Add("R2");
    int64_t a = Add("A", r1);
    Add("B", r1);
    int64_t x = Add("X", r2);
    Link(a, x);
  }
};

TEST_F(GraphOrderTest, ListsFollowTheWalkFromTheStart) {
  struct Case {
    int64_t start;
    std::string description;
  };
  for (const Case& c : {
           // From X: X's own parents are joined first, in the order of the
           // stored links.
           Case{5, "R1>A R1>B R2>X A>X [A<R1] [B<R1] [X<R2,A]"},
           // From R1: A is taken from the queue before X, and joins A>X
           // before X meets R2.
           Case{1, "R1>A R1>B R2>X A>X [A<R1] [B<R1] [X<A,R2]"},
           Case{3, "R1>A R1>B R2>X A>X [A<R1] [B<R1] [X<A,R2]"},
           Case{2, "R1>A R1>B R2>X A>X [A<R1] [B<R1] [X<R2,A]"},
       }) {
    auto got = db_->GetGraph(c.start);
    ASSERT_TRUE(got.has_value() && *got) << ErrorOf(got);
    EXPECT_EQ((*got)->ID, c.start);
    EXPECT_EQ(Describe(**got), c.description) << "from " << c.start;
    EXPECT_EQ(IDs((*got)->All()), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  }
}

TEST_F(GraphOrderTest, RecordsCarryTheirFields) {
  ASSERT_TRUE(db_->SetAlias(4, "bee").has_value());
  SetCompleted(4, 77);
  auto got = db_->GetGraph(5);
  ASSERT_TRUE(got.has_value() && *got) << ErrorOf(got);
  const Node* b = (*got)->Get(4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Name, "B");
  EXPECT_EQ(b->Alias, "bee");
  EXPECT_EQ(b->Completed, 77);
  EXPECT_GT(b->Created, 0);
}

// A command's last load gives the graph any load gives, its names intact
// once the tables' rows it freed are gone; a question after it reads the
// tables again once walking by queries (each parent query scans every
// link) costs more than that, which for five nodes it does, and the
// question after it uses what was read.
TEST_F(GraphOrderTest, LastLoadFreesTheRowsForOneLoadOnly) {
  ASSERT_TRUE(db_->SetAlias(4, "bee").has_value());
  auto kept = db_->GetGraph(5);
  ASSERT_TRUE(kept.has_value() && *kept) << ErrorOf(kept);
  const int64_t reads = db_->TEST_Stats().snapshotsRead;
  db_->LastLoad();
  auto last = db_->GetGraph(5);
  ASSERT_TRUE(last.has_value() && *last) << ErrorOf(last);
  EXPECT_EQ(db_->TEST_Stats().snapshotsRead, reads);
  for (int64_t start : {int64_t{1}, int64_t{1}}) {
    auto later = db_->GetGraph(start);
    ASSERT_TRUE(later.has_value() && *later) << ErrorOf(later);
    EXPECT_EQ(Describe(**later), "R1>A R1>B R2>X A>X [A<R1] [B<R1] [X<A,R2]");
    EXPECT_EQ(db_->TEST_Stats().snapshotsRead, reads + 1);
  }
  EXPECT_EQ(Describe(**last), Describe(**kept));
  EXPECT_EQ((*last)->Get(4)->Alias, "bee");
}

// An operation's own load takes the hint as GetGraph's does: checking a
// node writes without the rows in memory what it writes with them.
TEST_F(GraphOrderTest, AnOperationsLoadTakesTheLastLoadHint) {
  ASSERT_TRUE(db_->GetGraph(1).has_value());
  const int64_t reads = db_->TEST_Stats().snapshotsRead;
  db_->LastLoad();
  ASSERT_TRUE(db_->CheckNode(5).has_value());
  EXPECT_EQ(db_->TEST_Stats().snapshotsRead, reads);
  for (int64_t id : {5, 3, 2}) EXPECT_TRUE(Completed(id).has_value()) << id;
  for (int64_t id : {1, 4}) EXPECT_FALSE(Completed(id).has_value()) << id;
  auto later = db_->GetGraph(1);
  ASSERT_TRUE(later.has_value() && *later) << ErrorOf(later);
  EXPECT_TRUE((*later)->Get(3)->IsCompleted());
  EXPECT_FALSE((*later)->IsCompleted());
}

// After a last load, a load the command still makes reads a small graph
// by queries (here the node just stored, before it is linked under the
// loaded graph) and a larger one by reading the tables again, and the load
// after that uses what was read; the hint holds for one load only.
TEST_F(GraphOrderTest, LoadsAfterTheLastReadASmallGraphByQueries) {
  ASSERT_TRUE(db_->GetGraph(1).has_value());
  const int64_t reads = db_->TEST_Stats().snapshotsRead;
  db_->LastLoad();
  auto added = db_->CreateNodeAndLoad("C", 1);
  ASSERT_TRUE(added.has_value() && *added) << ErrorOf(added);
  EXPECT_EQ(db_->TEST_Stats().snapshotsRead, reads);
  EXPECT_EQ((*added)->Name, "C");
  ASSERT_EQ((*added)->Parents().size(), 1u);
  EXPECT_EQ((*added)->Parents().front()->ID, 1);
  EXPECT_TRUE((*added)->IsLeaf());
  EXPECT_EQ(Links(), "1>3 1>4 2>5 3>5 1>6");
}

TEST_F(GraphOrderTest, LoadsAfterTheLastReadALargeGraphFromTheTables) {
  const int64_t wide = Add("W");
  ASSERT_TRUE(db_->InOneTransaction([&] {
                   for (int i = 0; i < 300; ++i)
                     ASSERT_TRUE(db_->CreateNode("w", wide).has_value());
                 })
                  .has_value());
  ASSERT_TRUE(db_->GetGraph(1).has_value());
  const int64_t reads = db_->TEST_Stats().snapshotsRead;
  db_->LastLoad();
  ASSERT_TRUE(db_->CreateLink(1, wide).has_value());
  EXPECT_EQ(db_->TEST_Stats().snapshotsRead, reads + 1);
  auto linked = db_->GetGraph(wide);
  ASSERT_TRUE(linked.has_value() && *linked) << ErrorOf(linked);
  EXPECT_EQ(db_->TEST_Stats().snapshotsRead, reads + 1);
  EXPECT_TRUE((*linked)->HasParent(*(*linked)->Get(1)));
  EXPECT_EQ((*linked)->Children().size(), 300u);
}

TEST_F(GraphTest, TaskUnderADayAndATaskReachesEverythingConnected) {
  int64_t day = AddToDay("2021-03-01", "t");  // 1: the day, 2: t
  int64_t other = AddToDay("2021-03-01", "u");
  int64_t p = Add("p");
  Link(p, 2);
  int64_t q = Add("q", p);
  int64_t s = Add("s", 2);
  Add("unrelated");
  for (int64_t start : {int64_t{1}, day, other, p, q, s}) {
    auto got = db_->GetGraph(start);
    ASSERT_TRUE(got.has_value() && *got) << ErrorOf(got);
    EXPECT_EQ(IDs((*got)->All()), (std::vector<int64_t>{1, 2, 3, 4, 5, 6})) << "from " << start;
  }
}

// A stored link that breaks the multitree rules stops the load and the
// process, with status 2.
TEST_F(GraphTest, BrokenStoredLinkStopsTheProcess) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::pair<int, int>> links;  // the last one written behind the rules' back
    std::string message;
  };
  const Case cases[] = {
      {{"a", "b"}, {{1, 2}, {2, 1}}, "invalid multitree link in DB (1->2): cycles are not allowed"},
      {{"p", "2021-03-01"},
       {{1, 2}},
       "invalid multitree link in DB (1->2): cannot unroot date node"},
      {{"r", "a", "b", "x"},
       {{1, 2}, {1, 3}, {2, 4}, {3, 4}},
       "invalid multitree link in DB (3->4): diamonds are not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    raw_->Exec("DELETE FROM links; DELETE FROM nodes;");
    for (size_t i = 0; i < c.names.size(); ++i) {
      raw_->Exec("INSERT INTO nodes (node_id, node_name) VALUES (" + std::to_string(i + 1) + ", '" +
                 c.names[i] + "')");
    }
    for (auto [origin, dest] : c.links) {
      raw_->Exec("INSERT INTO links (origin_id, dest_id) VALUES (" + std::to_string(origin) + ", " +
                 std::to_string(dest) + ")");
    }
    std::string before = Dump();
    // The child ends with the load's status at once, without the leak check
    // of its copy of the test process, which costs more than the load.
    EXPECT_EXIT(
        {
          on_exit([](int status, void*) { _exit(status); }, nullptr);
          (void)db_->GetGraph(1);
        },
        ::testing::ExitedWithCode(2), Literal(c.message + "\n"));
    EXPECT_EQ(Dump(), before);
  }
}

// A small graph in a larger file: its rows are read one by one rather than
// in a pass over the table, and a link to an identifier that names no node
// is left out, as the reference loader leaves it out.
TEST_F(GraphTest, SmallGraphInALargeFileLoadsAsTheReference) {
  int64_t prev = Add("chain");
  for (int i = 0; i < 63; ++i) prev = Add("chain", prev);
  int64_t a = Add("a");
  int64_t b = Add("b", a);
  Add("c", a);
  raw_->Exec("PRAGMA foreign_keys = OFF; INSERT INTO links (origin_id, dest_id) VALUES (" +
             std::to_string(b) + ", 999)");
  for (int64_t start : {a, b, prev}) {
    auto fast = db_->GetGraph(start);
    auto reference = reference::GetGraph(*db_, start);
    ASSERT_TRUE(fast.has_value() && *fast && reference.has_value() && *reference);
    EXPECT_EQ(Describe(**fast), Describe(**reference)) << "from " << start;
  }
}

// Loading runs a fixed number of statements, however large the graph.
TEST_F(GraphTest, LoadingRunsTheSameStatementsForAnySize) {
  auto statementsToLoad = [&](int64_t id) {
    int64_t before = db_->TEST_Stats().statementsRun;
    auto got = db_->GetGraph(id);
    EXPECT_TRUE(got.has_value() && *got);
    return db_->TEST_Stats().statementsRun - before;
  };
  int64_t small = Add("small");
  for (int i = 0; i < 10; ++i) Add("below", small);
  statementsToLoad(small);  // the first load also looks at the schema
  int64_t forSmall = statementsToLoad(small);
  int64_t large = Add("large");
  for (int i = 0; i < 300; ++i) Add("below", large);
  EXPECT_EQ(statementsToLoad(large), forSmall);
}

// What another connection commits between two loads shows in the second,
// while a load that follows the handle's own writes reads nothing again.
TEST_F(GraphTest, LoadsSeeCommitsOfOtherConnections) {
  int64_t a = Add("a");
  int64_t b = Add("b", a);
  auto first = db_->GetGraph(a);
  ASSERT_TRUE(first.has_value() && *first);
  EXPECT_EQ(IDs((*first)->All()), (std::vector<int64_t>{a, b}));

  raw_->Exec("INSERT INTO nodes (node_id, node_name) VALUES (9, 'c')");
  raw_->Exec("INSERT INTO links (origin_id, dest_id) VALUES (" + std::to_string(b) + ", 9)");
  auto second = db_->GetGraph(a);
  ASSERT_TRUE(second.has_value() && *second);
  EXPECT_EQ(IDs((*second)->All()), (std::vector<int64_t>{a, b, 9}));

  raw_->Exec("DELETE FROM links WHERE dest_id = 9");
  auto third = db_->GetGraph(a);
  ASSERT_TRUE(third.has_value() && *third);
  EXPECT_EQ(IDs((*third)->All()), (std::vector<int64_t>{a, b}));
}

// Links numbered outside what the rows in memory hold (32 bits), or
// reaching past it with the next link stored: loads give what the reference
// gives, before and after a write.
class OddLinkNumbersTest : public DbTest, public ::testing::WithParamInterface<int64_t> {};

TEST_P(OddLinkNumbersTest, LoadAsTheReference) {
  int64_t a = Add("a");
  Add("b", a);
  int64_t c = Add("c");
  raw_->Exec("INSERT INTO links (link_id, origin_id, dest_id) VALUES (" +
             std::to_string(GetParam()) + ", " + std::to_string(a) + ", " + std::to_string(c) +
             ")");
  for (int round = 0; round < 2; ++round) {
    auto fast = db_->GetGraph(a);
    auto reference = reference::GetGraph(*db_, a);
    ASSERT_TRUE(fast.has_value() && *fast && reference.has_value() && *reference);
    EXPECT_EQ(Describe(**fast), Describe(**reference)) << "round " << round;
    EXPECT_NE((*fast)->Get(c), nullptr);
    ASSERT_TRUE(db_->CreateNode("d", c).has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(GraphTest, OddLinkNumbersTest,
                         ::testing::Values(-1, int64_t{4294967295}, int64_t{4294967296}));

TEST_F(GraphTest, FailureWhileLoadingGivesNoGraph) {
  int64_t a = Add("a");
  int64_t b = Add("b", a);
  Add("c", b);
  raw_->Exec("UPDATE nodes SET node_completed = 'soon' WHERE node_id = 3");
  EXPECT_EQ(ErrorOf(db_->GetGraph(a)), "invalid node record in DB (3)");
}

}  // namespace
}  // namespace db

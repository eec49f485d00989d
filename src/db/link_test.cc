/*
 * Exercises creating, reading and deleting links through the database calls, with their effect on
 * completion times and date nodes. A test builds a small graph, makes one change, then compares
 * stored rows, a dump or completion times. Node and link IDs count up from 1 in insertion order,
 * and many expectations use them as literals, so inserting a node earlier in a test shifts them.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"

namespace db {
namespace {

using testing::DbTest;
using testing::ErrorOf;

using LinkTest = DbTest;

TEST_F(LinkTest, GetLinkReadsTheRow) {
  int64_t a = Add("a");
  int64_t b = Add("b", a);
  auto link = db_->GetLink(1);
  ASSERT_TRUE(link.has_value()) << ErrorOf(link);
  ASSERT_TRUE(link->has_value());
  EXPECT_EQ((*link)->ID, 1);
  EXPECT_EQ((*link)->OriginID, a);
  EXPECT_EQ((*link)->DestID, b);

  // An unknown ID gives an empty optional inside a successful result, not an error.
  auto none = db_->GetLink(2);
  ASSERT_TRUE(none.has_value()) << ErrorOf(none);
  EXPECT_FALSE(none->has_value());
}

TEST_F(LinkTest, RefusedLinksWriteNothing) {
  // a > b > c, r > p1 > t, r > p2, and a date node d > u.
  int64_t a = Add("a");
  int64_t b = Add("b", a);
  int64_t c = Add("c", b);
  int64_t r = Add("r");
  int64_t p1 = Add("p1", r);
  int64_t t = Add("t", p1);
  int64_t p2 = Add("p2", r);
  int64_t u = AddToDay("2021-03-01", "u");
  // The day is inserted just before its first child, here 8 and then 9.
  int64_t d = u - 1;
  struct Case {
    int64_t origin, dest;
    std::string message;
  };
  // Some cases break two rules and so fix which is reported: 99 to 98 names the origin, and d to d
  // is refused as a date node, not as a cycle. p2 to t is a diamond because r would reach t
  // through both p1 and p2.
  const Case cases[] = {
      {99, 98, "link origin does not exist"}, {99, a, "link origin does not exist"},
      {a, 99, "link target does not exist"},  {a, d, "cannot unroot date node"},
      {a, b, "link already exists"},          {c, a, "cycles are not allowed"},
      {a, a, "cycles are not allowed"},       {a, c, "diamonds are not allowed"},
      {p2, t, "diamonds are not allowed"},    {d, d, "cannot unroot date node"},
  };
  std::string before = Dump();
  for (const Case& k : cases) {
    EXPECT_EQ(ErrorOf(db_->CreateLink(k.origin, k.dest)), k.message) << k.origin << ">" << k.dest;
  }
  EXPECT_EQ(Dump(), before);
}

TEST_F(LinkTest, AcceptedLinkIsStoredWithItsIdentifier) {
  int64_t r1 = Add("r1");
  int64_t t = Add("t", r1);
  int64_t r2 = Add("r2");
  // A second parent for t is accepted because r1 and r2 have no common ancestor.
  auto id = db_->CreateLink(r2, t);
  ASSERT_TRUE(id.has_value()) << ErrorOf(id);
  EXPECT_EQ(*id, 2);
  EXPECT_EQ(Links(), "1>2 3>2");
}

TEST_F(LinkTest, LinkingAnOpenTaskReopensTheParentAndAbove) {
  int64_t g = Add("g");
  int64_t p = Add("p", g);
  int64_t a = Add("a", p);
  ASSERT_TRUE(db_->CheckNode(a).has_value());
  ASSERT_TRUE(Completed(g).has_value());
  int64_t open = Add("open");
  // The propagation starts at the link's origin and goes upward, so p and g reopen while the
  // sibling a keeps its time.
  Link(p, open);
  EXPECT_FALSE(Completed(p).has_value());
  EXPECT_FALSE(Completed(g).has_value());
  EXPECT_TRUE(Completed(a).has_value());
}

TEST_F(LinkTest, LinkFromADayCreatesTheDayOnce) {
  int64_t t = Add("t");
  int64_t s = Add("s");
  // The first call inserts the day as node 3; the second finds it by name.
  ASSERT_EQ(ErrorOf(db_->CreateLinkFromDateNode("2021-03-01", t)), "ok");
  ASSERT_EQ(ErrorOf(db_->CreateLinkFromDateNode("2021-03-01", s)), "ok");
  EXPECT_EQ(raw_->Rows("SELECT node_id FROM nodes WHERE node_name = '2021-03-01'"), "3\n");
  EXPECT_EQ(Links(), "3>1 3>2");
}

TEST_F(LinkTest, RefusedLinkFromANewDayLeavesNoDay) {
  int64_t t = AddToDay("2021-03-01", "t");
  std::string before = Dump();
  // The new day is inserted before the link is judged, so it is the rollback of their shared
  // transaction that removes it.
  EXPECT_EQ(ErrorOf(db_->CreateLinkFromDateNode("2021-03-02", 99)), "link target does not exist");
  EXPECT_EQ(ErrorOf(db_->CreateLinkFromDateNode("2021-03-02", 1)), "cannot unroot date node");
  EXPECT_EQ(ErrorOf(db_->CreateLinkFromDateNode("2021-03-01", t)), "link already exists");
  EXPECT_EQ(ErrorOf(db_->CreateLinkFromDateNode("2021-02-30", t)),
            "invalid date node name: 2021-02-30");
  EXPECT_EQ(Dump(), before);
}

TEST_F(LinkTest, DeletingAMissingLinkNamesBothEnds) {
  int64_t a = Add("a");
  int64_t b = Add("b", a);
  std::string before = Dump();
  // Only 1 to 2 is stored, and direction counts. Unknown nodes give the same message, since the
  // check is whether a row was deleted.
  EXPECT_EQ(ErrorOf(db_->DeleteLinkByEndpoints(b, a)), "link (2) -> (1) does not exist");
  EXPECT_EQ(ErrorOf(db_->DeleteLinkByEndpoints(7, 8)), "link (7) -> (8) does not exist");
  EXPECT_EQ(Dump(), before);
}

TEST_F(LinkTest, UnlinkingTheLastChildOfADayRemovesTheDay) {
  int64_t t = AddToDay("2021-03-01", "t");
  int64_t u = AddToDay("2021-03-01", "u");
  // Node 1 is the day, inserted ahead of t (2) and u (3).
  ASSERT_EQ(ErrorOf(db_->DeleteLinkByEndpoints(1, t)), "ok");
  EXPECT_EQ(Links(), "1>3");
  ASSERT_EQ(ErrorOf(db_->DeleteLinkByEndpoints(1, u)), "ok");
  EXPECT_EQ(Links(), "");
  EXPECT_EQ(raw_->Rows("SELECT node_name FROM nodes ORDER BY node_id"), "t\nu\n");
}

TEST_F(LinkTest, UnlinkingTheOnlyOpenChildCompletesTheParent) {
  int64_t g = Add("g");
  int64_t p = Add("p", g);
  int64_t a = Add("a", p);
  int64_t b = Add("b", p);
  int64_t open = Add("open", p);
  SetCompleted(a, 100);
  SetCompleted(b, 200);
  // With the open child gone, p is judged on a and b alone and takes 100, not the later 200; g
  // then follows p.
  ASSERT_EQ(ErrorOf(db_->DeleteLinkByEndpoints(p, open)), "ok");
  EXPECT_EQ(Completed(p), 100);  // the first remaining child's time
  EXPECT_EQ(Completed(g), 100);
  EXPECT_FALSE(Completed(open).has_value());
}

TEST_F(LinkTest, ParentLeftWithoutChildrenKeepsItsState) {
  int64_t p = Add("p");
  int64_t a = Add("a", p);
  SetCompleted(p, 100);
  SetCompleted(a, 100);
  int64_t q = Add("q");
  Add("b", q);
  ASSERT_EQ(ErrorOf(db_->DeleteLinkByEndpoints(p, a)), "ok");
  // Node 4 is b. A parent without children has nothing to be judged against, so p stays completed
  // and q stays open.
  ASSERT_EQ(ErrorOf(db_->DeleteLinkByEndpoints(q, 4)), "ok");
  EXPECT_EQ(Completed(p), 100);
  EXPECT_FALSE(Completed(q).has_value());
  EXPECT_EQ(Completed(a), 100);
}

}  // namespace
}  // namespace db

// Links that fail target after target under one origin, as `link DAY ...`
// makes them: after the first, none reads the tables again, loads the
// origin's graph or begins a write transaction, and each runs a fixed
// number of statements, however wide the graph. What they answer, also
// between other connections' commits and while another connection writes,
// and what a lookup by name answers after writes, rollbacks and other
// connections' commits, stays as it was.
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"

namespace db {
namespace {

using testing::DbTest;
using testing::ErrorOf;

class FailingLinkTest : public DbTest {
 protected:
  // Today's date node with `width` tasks under it, written behind the
  // handle's back; the day's identifier is 1.
  void WideDay(int width) {
    raw_->Exec("BEGIN");
    raw_->Exec("INSERT INTO nodes (node_id, node_name) VALUES (1, '2021-03-01')");
    for (int i = 0; i < width; ++i) {
      raw_->Exec(fmt::format("INSERT INTO nodes (node_id, node_name) VALUES ({}, 't')", i + 2));
      raw_->Exec(fmt::format("INSERT INTO links (origin_id, dest_id) VALUES (1, {})", i + 2));
    }
    raw_->Exec("COMMIT");
  }

  // One item of `link 2021-03-01 TARGET`: the origin looked up by name,
  // then the link; its message.
  std::string LinkItem(int64_t target) {
    auto day = db_->GetNodeByName("2021-03-01");
    EXPECT_TRUE(day && *day);
    if (!day || !*day) return "no day";
    return ErrorOf(db_->CreateLinkAndGet((*day)->ID, target));
  }

  struct Work {
    int64_t statements, nodes, snapshots, writes;
  };
  Work Now() const {
    const DatabaseImpl::Stats stats = db_->TEST_Stats();
    return {stats.statementsRun, stats.nodesLoaded, stats.snapshotsRead, stats.writeTransactions};
  }
};

TEST_F(FailingLinkTest, LaterFailuresNeitherReadNorLoad) {
  for (int width : {10, 1000}) {
    SCOPED_TRACE(width);
    // A file of its own for each width.
    path_ = dir_.File(fmt::format("wide-{}.db", width));
    auto opened = DatabaseImpl::Open(path_);
    ASSERT_TRUE(opened) << opened.error().Message();
    db_ = std::move(*opened);
    raw_ = std::make_unique<testing::RawConn>(path_);
    WideDay(width);
    EXPECT_EQ(LinkItem(999999), "link target does not exist");
    const Work first = Now();
    EXPECT_GE(first.nodes, width);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(LinkItem(999999), "link target does not exist");
    // The origin's lookup tells that the snapshot is still the file: the
    // link adds no transaction of its own.
    EXPECT_LE(Now().statements - first.statements, 20 * 4);
    // An origin that no node has fails so too.
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(ErrorOf(db_->CreateLinkAndGet(999998, 2)), "link origin does not exist");
      EXPECT_EQ(ErrorOf(db_->CreateLink(999998, 999999)), "link origin does not exist");
    }
    const Work after = Now();
    EXPECT_EQ(after.nodes, first.nodes);
    EXPECT_EQ(after.snapshots, first.snapshots);
    EXPECT_EQ(after.writes, first.writes);
    EXPECT_LE(after.statements - first.statements, 20 * 4 + 40 * 3);
    // A target that exists still links, and a failure after it loads again.
    EXPECT_EQ(LinkItem(2), "link already exists");
    const int64_t root = Add("root");
    EXPECT_EQ(LinkItem(root), "ok");
    EXPECT_EQ(LinkItem(999999), "link target does not exist");
    EXPECT_EQ(LinkItem(1), "cannot unroot date node");
  }
}

// Each target is judged on the file as it stands then: another
// connection's commit between two targets shows in the second. A target
// that fails does so without the write lock, so it does not wait while
// another connection writes; a link that writes still does, and fails as
// busy when the lock does not come.
TEST_F(FailingLinkTest, TargetsBetweenOtherWriters) {
  WideDay(10);
  EXPECT_EQ(LinkItem(500), "link target does not exist");
  EXPECT_EQ(LinkItem(500), "link target does not exist");
  raw_->Exec("INSERT INTO nodes (node_id, node_name) VALUES (500, 'late')");
  EXPECT_EQ(LinkItem(500), "ok");
  EXPECT_EQ(LinkItem(501), "link target does not exist");
  raw_->Exec("INSERT INTO nodes (node_id, node_name) VALUES (501, 'later')");
  EXPECT_EQ(LinkItem(501), "ok");
  // So also for an origin given by its identifier, looked up by nothing.
  EXPECT_EQ(ErrorOf(db_->CreateLinkAndGet(1, 600)), "link target does not exist");
  EXPECT_EQ(ErrorOf(db_->CreateLinkAndGet(1, 600)), "link target does not exist");
  raw_->Exec("INSERT INTO nodes (node_id, node_name) VALUES (600, 'numbered')");
  EXPECT_EQ(ErrorOf(db_->CreateLinkAndGet(1, 600)), "ok");
  raw_->Exec("INSERT INTO nodes (node_id, node_name) VALUES (601, 'numbered')");
  EXPECT_EQ(ErrorOf(db_->CreateLinkAndGet(1, 601)), "ok");
  EXPECT_EQ(LinkItem(502), "link target does not exist");

  WaitBrieflyForLocks();
  raw_->Exec("BEGIN IMMEDIATE; INSERT INTO nodes (node_id, node_name) VALUES (503, 'pending')");
  EXPECT_EQ(LinkItem(502), "link target does not exist");
  EXPECT_EQ(LinkItem(503), "link target does not exist");  // not committed yet
  EXPECT_EQ(LinkItem(2), "database is locked");
  EXPECT_EQ(LinkItem(503), "link target does not exist");
  raw_->Exec("COMMIT");
  EXPECT_EQ(LinkItem(503), "ok");
  EXPECT_EQ(Links(), "1>2 1>3 1>4 1>5 1>6 1>7 1>8 1>9 1>10 1>11 1>500 1>501 1>600 1>601 1>503");
}

TEST_F(FailingLinkTest, LookupByNameFollowsEveryChange) {
  auto named = [&](const std::string& name) -> std::string {
    auto n = db_->GetNodeByName(name);
    if (!n) return n.error().Message();
    return *n ? fmt::format("{} {}", (*n)->ID, (*n)->Name) : "none";
  };
  EXPECT_EQ(named("2021-03-02"), "none");
  // A day made for a link that fails is rolled back with it.
  EXPECT_EQ(ErrorOf(db_->CreateLinkFromDateNode("2021-03-02", 999)), "link target does not exist");
  EXPECT_EQ(named("2021-03-02"), "none");
  const int64_t task = Add("task");
  EXPECT_EQ(ErrorOf(db_->CreateLinkFromDateNode("2021-03-02", task)), "ok");
  EXPECT_EQ(named("2021-03-02"), fmt::format("{} 2021-03-02", task + 1));
  // Another connection renames it, then this one.
  raw_->Exec(fmt::format("UPDATE nodes SET node_name = 'other' WHERE node_id = {}", task + 1));
  EXPECT_EQ(named("2021-03-02"), "none");
  EXPECT_EQ(named("other"), fmt::format("{} other", task + 1));
  ASSERT_TRUE(db_->RenameNode(task, "other"));
  EXPECT_EQ(named("other"), fmt::format("{} other", task));
  // Within one transaction, a day made for a failing link is rolled back
  // with its savepoint, after a lookup that found it.
  EXPECT_TRUE(db_->InOneTransaction([&] {
    EXPECT_EQ(ErrorOf(db_->CreateChildOfDateNode("2021-03-03", "a")), "ok");
    EXPECT_EQ(named("2021-03-03"), fmt::format("{} 2021-03-03", task + 2));
    EXPECT_EQ(ErrorOf(db_->CreateLinkFromDateNode("2021-03-04", 999)),
              "link target does not exist");
    EXPECT_EQ(named("2021-03-04"), "none");
    EXPECT_EQ(named("2021-03-03"), fmt::format("{} 2021-03-03", task + 2));
  }));
  EXPECT_EQ(named("2021-03-04"), "none");
  EXPECT_EQ(named("2021-03-03"), fmt::format("{} 2021-03-03", task + 2));
}

}  // namespace
}  // namespace db

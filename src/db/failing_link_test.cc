// Links that fail target after target under one origin, as `link DAY ...`
// makes them: after the first, none reads the tables again or loads the
// origin's graph, and each runs a fixed number of statements, however wide
// the graph. What they answer, and what a lookup by name answers after
// writes, rollbacks and other connections' commits, stays as it was.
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
    int64_t statements, nodes, snapshots;
  };
  Work Now() const {
    return {db_->StatementsRun(), db_->NodesLoaded(), db_->SnapshotsRead()};
  }
};

TEST_F(FailingLinkTest, LaterFailuresNeitherReadNorLoad) {
  for (int width : {10, 1000}) {
    SCOPED_TRACE(width);
    // A file of its own for each width.
    path_ = dir_.File(fmt::format("wide-{}.db", width));
    auto opened = Database::New(path_);
    ASSERT_TRUE(opened) << opened.error().Message();
    db_ = std::move(*opened);
    raw_ = std::make_unique<testing::RawConn>(path_);
    WideDay(width);
    EXPECT_EQ(LinkItem(999999), "link target does not exist");
    const Work first = Now();
    EXPECT_GE(first.nodes, width);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(LinkItem(999999), "link target does not exist");
    const Work after = Now();
    EXPECT_EQ(after.nodes, first.nodes);
    EXPECT_EQ(after.snapshots, first.snapshots);
    EXPECT_LE(after.statements - first.statements, 20 * 10);
    // A target that exists still links, and a failure after it loads again.
    EXPECT_EQ(LinkItem(2), "link already exists");
    const int64_t root = Add("root");
    EXPECT_EQ(LinkItem(root), "ok");
    EXPECT_EQ(LinkItem(999999), "link target does not exist");
    EXPECT_EQ(LinkItem(1), "cannot unroot date node");
  }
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

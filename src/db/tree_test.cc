// Creating nodes under parents and storing whole trees.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"
#include "multitree/link.h"
#include "multitree/testutil.h"

namespace db {
namespace {

using multitree::testing::Describe;
using multitree::testing::Graph;
using multitree::testing::IDs;
using testing::DbTest;
using testing::ErrorOf;

using CreateTest = DbTest;

TEST_F(CreateTest, ChildOfAMissingParentLeavesNoRow) {
  Add("a");
  std::string before = Dump();
  EXPECT_EQ(ErrorOf(db_->CreateNode("b", 5)), "link origin does not exist");
  EXPECT_EQ(ErrorOf(db_->CreateNode("2021-03-01", 1)), "cannot unroot date node");
  EXPECT_EQ(Dump(), before);
}

TEST_F(CreateTest, ChildReopensCompletedAncestors) {
  int64_t g = Add("g");
  int64_t p = Add("p", g);
  int64_t a = Add("a", p);
  int64_t other = Add("other", g);
  for (int64_t id : {g, p, a, other}) SetCompleted(id, 100);
  int64_t c = Add("c", p);
  EXPECT_EQ(Links(), "1>2 2>3 1>4 2>5");
  EXPECT_FALSE(Completed(c).has_value());
  EXPECT_FALSE(Completed(p).has_value());
  EXPECT_FALSE(Completed(g).has_value());
  EXPECT_EQ(Completed(a), 100);
  EXPECT_EQ(Completed(other), 100);
}

TEST_F(CreateTest, ChildOfANewDayCreatesTheDayInTheSameTransaction) {
  std::string before = Dump();
  EXPECT_EQ(ErrorOf(db_->CreateChildOfDateNode("2021-03-01", "2021-03-02")),
            "cannot unroot date node");
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(AddToDay("2021-03-01", "t"), 2);
  EXPECT_EQ(Links(), "1>2");
}

// Root R with children A (which has child C) and B; stored under parent 7.
TEST_F(CreateTest, TreeUnderAParent) {
  for (int i = 1; i <= 7; ++i) Add("n" + std::to_string(i));
  Graph tree("R A B C  R>A R>B A>C");
  std::string shape = Describe(*tree["R"]);

  auto root = db_->CreateTree(*tree["R"], 7);
  ASSERT_TRUE(root.has_value()) << ErrorOf(root);
  EXPECT_EQ(*root, 8);
  // Stored in walk order: R, A, C, B.
  EXPECT_EQ(raw_->Rows("SELECT node_id, node_name, node_alias, node_completed FROM nodes "
                       "WHERE node_id > 7 ORDER BY node_id"),
            "8|R|NULL|NULL\n9|A|NULL|NULL\n10|C|NULL|NULL\n11|B|NULL|NULL\n");
  EXPECT_EQ(Links(), "7>8 8>9 9>10 8>11");
  // The caller's tree is untouched.
  EXPECT_EQ(IDs(tree["R"]->All()), (std::vector<int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(Describe(*tree["R"]), shape);
}

TEST_F(CreateTest, TreeStoresNamesOnly) {
  Graph tree("R A  R>A");
  tree["A"]->Alias = "alias";
  tree["A"]->Completed = 100;
  tree["A"]->Created = 5;
  auto root = db_->CreateTree(*tree["R"], 0);
  ASSERT_TRUE(root.has_value()) << ErrorOf(root);
  EXPECT_EQ(raw_->Rows("SELECT node_name, node_alias, node_completed, node_created > 5 "
                       "FROM nodes ORDER BY node_id"),
            "R|NULL|NULL|1\nA|NULL|NULL|1\n");
  EXPECT_EQ(Links(), "1>2");
}

// Only the root and what lies below it are stored: X's other parent R2 is
// not part of R1's tree.
TEST_F(CreateTest, TreeIsStoredAsItsTreeCopy) {
  Graph g("R1 R2 A X  R1>A A>X R2>X");
  auto root = db_->CreateTree(*g["R1"], 0);
  ASSERT_TRUE(root.has_value()) << ErrorOf(root);
  EXPECT_EQ(raw_->Rows("SELECT node_name FROM nodes ORDER BY node_id"), "R1\nA\nX\n");
  EXPECT_EQ(Links(), "1>2 2>3");
}

TEST_F(CreateTest, TreeUnderADay) {
  Graph tree("R A  R>A");
  auto root = db_->CreateTreeAsChildOfDateNode("2021-03-01", *tree["R"]);
  ASSERT_TRUE(root.has_value()) << ErrorOf(root);
  EXPECT_EQ(*root, 2);
  auto again = db_->CreateTreeAsChildOfDateNode("2021-03-01", *tree["R"]);
  ASSERT_TRUE(again.has_value()) << ErrorOf(again);
  EXPECT_EQ(Links(), "1>2 2>3 1>4 4>5");
  EXPECT_EQ(ErrorOf(db_->CreateTreeAsChildOfDateNode("2021-13-01", *tree["R"])),
            "invalid date node name: 2021-13-01");
}

TEST_F(CreateTest, TreeReopensACompletedParent) {
  int64_t p = Add("p");
  Add("a", p);
  ASSERT_TRUE(db_->CheckNode(p).has_value());
  Graph tree("R A  R>A");
  ASSERT_TRUE(db_->CreateTree(*tree["R"], p).has_value());
  EXPECT_FALSE(Completed(p).has_value());
}

// A tree refused at its third node leaves nothing of the first two, nor a
// day created for it.
TEST_F(CreateTest, RefusedTreeLeavesTheFileAsItWas) {
  int64_t p = Add("p");
  AddToDay("2021-03-01", "t");
  Graph tree("R A 2021-03-05 B  R>A A>2021-03-05 R>B");
  std::string before = Dump();
  EXPECT_EQ(ErrorOf(db_->CreateTree(*tree["R"], p)), "cannot unroot date node");
  EXPECT_EQ(ErrorOf(db_->CreateTree(*tree["R"], 0)), "cannot unroot date node");
  EXPECT_EQ(ErrorOf(db_->CreateTree(*tree["R"], 99)), "link origin does not exist");
  EXPECT_EQ(ErrorOf(db_->CreateTreeAsChildOfDateNode("2021-03-01", *tree["R"])),
            "cannot unroot date node");
  EXPECT_EQ(ErrorOf(db_->CreateTreeAsChildOfDateNode("2021-03-02", *tree["R"])),
            "cannot unroot date node");
  EXPECT_EQ(Dump(), before);
}

// Trees stored one after another under a wide parent, as an import stores
// them: after the first, each links and carries completion upward without
// reading the parent's list of children or loading its graph again, also
// when every change is recorded in a history file as it commits, and when
// the parent's load was the last (it freed the rows in memory, and the new
// rows are read by queries).
TEST_F(CreateTest, TreesUnderAWideParentCostWhatTheirNodesCost) {
  constexpr int kWidth = 1000;
  struct Case {
    const char* name;
    bool recorded;
    bool lastLoad;
  };
  for (const Case c : {Case{"alone", false, false}, Case{"recorded", true, false},
                       Case{"last load", true, true}}) {
    SCOPED_TRACE(c.name);
    path_ = dir_.File(fmt::format("{}.db", c.name));
    auto opened = DatabaseImpl::Open(path_);
    ASSERT_TRUE(opened) << opened.error().Message();
    db_ = std::move(*opened);
    raw_ = std::make_unique<testing::RawConn>(path_);
    if (c.recorded) {
      db_->RecordChanges(dir_.File(fmt::format("{}-history.db", c.name)), "import",
                         [](const Error& why) { ADD_FAILURE() << why.Message(); });
    }
    // top > parent > kWidth children, everything completed.
    raw_->Exec("BEGIN");
    raw_->Exec("INSERT INTO nodes (node_id, node_name, node_completed) VALUES (1, 'top', 5)");
    raw_->Exec("INSERT INTO nodes (node_id, node_name, node_completed) VALUES (2, 'parent', 5)");
    raw_->Exec("INSERT INTO links (origin_id, dest_id) VALUES (1, 2)");
    for (int i = 0; i < kWidth; ++i) {
      raw_->Exec(fmt::format(
          "INSERT INTO nodes (node_id, node_name, node_completed) VALUES ({}, 'old', 5)", i + 3));
      raw_->Exec(fmt::format("INSERT INTO links (origin_id, dest_id) VALUES (2, {})", i + 3));
    }
    raw_->Exec("COMMIT");

    Graph tree("R A  R>A");
    if (c.lastLoad) db_->LastLoad();
    auto stored = db_->CreateTreeAndLoad(*tree["R"], 2);
    ASSERT_TRUE(stored) << stored.error().Message();
    EXPECT_FALSE(Completed(2).has_value());
    EXPECT_FALSE(Completed(1).has_value());

    auto& impl = static_cast<DatabaseImpl&>(*db_);
    const int64_t linkReads = multitree::LinkRuleReads();
    const multitree::PropagationWork propagated = impl.TEST_Stats().propagated;
    const int64_t loaded = db_->TEST_Stats().nodesLoaded;
    const int64_t snapshots = db_->TEST_Stats().snapshotsRead;
    constexpr int kTrees = 50;
    for (int i = 0; i < kTrees; ++i) {
      auto again = db_->CreateTreeAndLoad(*tree["R"], 2);
      ASSERT_TRUE(again) << again.error().Message();
      ASSERT_EQ((*again)->Parents().size(), size_t{1});
      EXPECT_EQ((*again)->Parents()[0]->ID, 2);
    }
    EXPECT_LE(multitree::LinkRuleReads() - linkReads, kTrees * 5);
    EXPECT_LE(impl.TEST_Stats().propagated.childrenRead - propagated.childrenRead, kTrees * 5);
    EXPECT_LE(impl.TEST_Stats().propagated.judgements - propagated.judgements, kTrees * 5);
    EXPECT_EQ(db_->TEST_Stats().nodesLoaded, loaded);
    EXPECT_EQ(db_->TEST_Stats().snapshotsRead, snapshots);
    // The trees are where a fresh load finds them.
    auto parent = db_->GetGraph(2);
    ASSERT_TRUE(parent && *parent);
    EXPECT_EQ((*parent)->Children().size(), size_t{kWidth + 1 + kTrees});
    EXPECT_EQ(raw_->Rows("SELECT COUNT(*) FROM links WHERE origin_id = 2"),
              fmt::format("{}\n", kWidth + 1 + kTrees));
  }
}

// After the parent's load was the last, the graph kept for the next tree
// holds only while no other connection commits: a row added by another is
// in the graph the next tree hangs in, as a fresh load gives it.
TEST_F(CreateTest, TreesAfterALastLoadSeeOtherConnectionsCommits) {
  const int64_t p = Add("p");
  Add("a", p);
  Graph tree("R A  R>A");
  db_->LastLoad();
  auto first = db_->CreateTreeAndLoad(*tree["R"], p);
  ASSERT_TRUE(first) << first.error().Message();
  raw_->Exec("INSERT INTO nodes (node_id, node_name) VALUES (50, 'other')");
  raw_->Exec("INSERT INTO links (origin_id, dest_id) VALUES (" + std::to_string(p) + ", 50)");
  auto second = db_->CreateTreeAndLoad(*tree["R"], p);
  ASSERT_TRUE(second) << second.error().Message();
  ASSERT_EQ((*second)->Parents().size(), size_t{1});
  auto fresh = db_->GetGraph(p);
  ASSERT_TRUE(fresh && *fresh);
  auto ids = [](const multitree::NodeList& list) {
    std::vector<int64_t> out;
    for (const multitree::Node* n : list) out.push_back(n->ID);
    return out;
  };
  EXPECT_EQ(ids((*second)->Parents()[0]->Children()), ids((*fresh)->Children()));
  EXPECT_EQ((*fresh)->Children().size(), size_t{4});
}

}  // namespace
}  // namespace db

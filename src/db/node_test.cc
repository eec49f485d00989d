/*
 * Exercises how single nodes are looked up, renamed, given aliases, placed under date nodes and
 * listed as roots. The tests build a small graph with the fixture's helpers, call the database
 * through db_, and check either the returned value or the stored rows, which raw_, Links() and
 * Dump() expose. Reads return two layers: the outer result tells whether the read worked, the
 * inner reference whether a node was found, so the tests check the outer one before dereferencing.
 */
#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"

namespace db {
namespace {

using testing::DbTest;
using testing::ErrorOf;
using testing::IDsOf;

using NodeTest = DbTest;

TEST_F(NodeTest, LookupsThatFindNothingAreNoFailure) {
  int64_t a = Add("a");
  ASSERT_TRUE(db_->SetAlias(a, "al").has_value());
  struct Case {
    const char* what;
    Result<NodeRef> got;
  };
  // All five lookups run here, while the array is built. Only one node exists, so a + 1 is an
  // unused ID, and its alias "al" gives the alias lookups a row that they must not match.
  Case cases[] = {
      {"id", db_->GetNode(a + 1)},
      {"id 0", db_->GetNode(0)},
      {"name", db_->GetNodeByName("b")},
      {"alias", db_->GetNodeByAlias("other")},
      {"empty alias", db_->GetNodeByAlias("")},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.got.has_value()) << c.what << ": " << c.got.error().Message();
    EXPECT_FALSE(*c.got) << c.what;
  }
}

TEST_F(NodeTest, NodeReadsBackWithItsFields) {
  int64_t a = Add("a");
  int64_t b = Add("buy milk");
  ASSERT_TRUE(db_->SetAlias(b, "milk").has_value());
  // Gives b a stored parent. Without it, the IsRoot() check below would hold even if reads did
  // load links.
  Link(a, b);
  SetCompleted(b, 1234);

  for (auto got : {db_->GetNode(b), db_->GetNodeByName("buy milk"), db_->GetNodeByAlias("milk")}) {
    ASSERT_TRUE(got.has_value() && *got) << ErrorOf(got);
    const Node& n = **got;
    EXPECT_EQ(n.ID, b);
    EXPECT_EQ(n.Name, "buy milk");
    EXPECT_EQ(n.Alias, "milk");
    EXPECT_EQ(n.Completed, 1234);
    EXPECT_GT(n.Created, 0);
    // Single records come without their links.
    EXPECT_TRUE(n.IsRoot());
    EXPECT_TRUE(n.IsLeaf());
  }

  // The node without alias or completion shows the two kinds of absence: an empty string for the
  // alias, an empty optional for the completion time.
  auto plain = db_->GetNode(a);
  ASSERT_TRUE(plain.has_value() && *plain);
  EXPECT_EQ((*plain)->Alias, "");
  EXPECT_FALSE((*plain)->Completed.has_value());
}

TEST_F(NodeTest, NamesAreStoredByteForByte) {
  constexpr char kBytes[] = "a\0b \xff\xfe caf\xc3\xa9";
  // The explicit length keeps the embedded NUL, since building from the pointer alone would stop
  // after "a"; the - 1 drops the literal's terminator, leaving 12 of 13 bytes. The bytes ff fe are
  // not valid UTF-8, so any text conversion on the way would show.
  std::string name(kBytes, sizeof kBytes - 1);
  int64_t id = Add(name);
  auto got = db_->GetNodeByName(name);
  ASSERT_TRUE(got.has_value() && *got) << ErrorOf(got);
  EXPECT_EQ((*got)->ID, id);
  EXPECT_EQ((*got)->Name, name);
}

TEST_F(NodeTest, NameSharedByTwoNodesFindsOne) {
  Add("same");
  Add("same");
  // Names need not be unique, and the test leaves open which of the two nodes is returned.
  auto got = db_->GetNodeByName("same");
  ASSERT_TRUE(got.has_value() && *got);
  EXPECT_EQ((*got)->Name, "same");
}

TEST_F(NodeTest, AliasRules) {
  int64_t a = Add("a");
  int64_t b = Add("b");
  int64_t c = Add("c");

  ASSERT_EQ(ErrorOf(db_->SetAlias(a, "x")), "ok");
  EXPECT_EQ(ErrorOf(db_->SetAlias(a, "x")), "ok");  // the alias it already bears

  // Taken before the refused update, so that comparing afterwards proves it changed no row.
  std::string before = Dump();
  auto taken = db_->SetAlias(b, "x");
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().code, SQLITE_CONSTRAINT);
  EXPECT_EQ(taken.error().extended_code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(taken.error().Message(), "UNIQUE constraint failed: nodes.node_alias");
  EXPECT_EQ(Dump(), before);

  // The empty alias is stored as NULL, so it frees the alias and any number
  // of nodes can be without one.
  ASSERT_EQ(ErrorOf(db_->SetAlias(a, "")), "ok");
  EXPECT_EQ(ErrorOf(db_->SetAlias(c, "")), "ok");
  // Three rows: a was just cleared, c was set to empty, and b never got an alias because its
  // update was refused.
  EXPECT_EQ(raw_->Rows("SELECT count(*) FROM nodes WHERE node_alias IS NULL"), "3\n");
  EXPECT_EQ(ErrorOf(db_->SetAlias(b, "x")), "ok");
  auto got = db_->GetNode(a);
  ASSERT_TRUE(got.has_value() && *got);
  EXPECT_EQ((*got)->Alias, "");
}

TEST_F(NodeTest, UpdatesOfMissingNodesFail) {
  int64_t a = Add("a");
  std::string before = Dump();
  EXPECT_EQ(ErrorOf(db_->RenameNode(a + 1, "b")), "not found");
  EXPECT_EQ(ErrorOf(db_->SetAlias(a + 1, "b")), "node does not exist");
  EXPECT_EQ(ErrorOf(db_->SetAlias(a + 1, "")), "node does not exist");
  EXPECT_EQ(Dump(), before);

  ASSERT_EQ(ErrorOf(db_->RenameNode(a, "renamed")), "ok");
  auto got = db_->GetNode(a);
  ASSERT_TRUE(got.has_value() && *got);
  EXPECT_EQ((*got)->Name, "renamed");
}

TEST_F(NodeTest, DateNodeIsCreatedOnceAndReused) {
  int64_t first = AddToDay("2021-03-01", "a");
  int64_t second = AddToDay("2021-03-01", "b");
  // A single row proves that the second call found the existing date node instead of adding
  // another. It holds ID 1, so the children are 2 and 3 and the links read 1>2 1>3.
  EXPECT_EQ(raw_->Rows("SELECT node_id, node_alias, node_completed FROM nodes WHERE node_name = "
                       "'2021-03-01'"),
            "1|NULL|NULL\n");
  EXPECT_EQ(Links(), "1>" + std::to_string(first) + " 1>" + std::to_string(second));
}

TEST_F(NodeTest, InvalidDateNamesAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string date;
    std::string message;
  };
  // One case each for an empty name, a day that does not exist (2021 is no leap year) and a month
  // without its leading zero.
  for (const Case& c : {Case{"", "invalid date node name: empty string"},
                        Case{"2021-02-29", "invalid date node name: 2021-02-29"},
                        Case{"2021-4-01", "invalid date node name: 2021-4-01"}}) {
    EXPECT_EQ(ErrorOf(db_->CreateChildOfDateNode(c.date, "a")), c.message);
  }
  // Not even the date node may be left behind by a refused call.
  EXPECT_EQ(Dump(), "--\n");
}

TEST_F(NodeTest, RootsAreNodesWithoutParents) {
  auto empty = db_->GetRoots();
  ASSERT_TRUE(empty.has_value()) << ErrorOf(empty);
  EXPECT_TRUE(empty->empty());

  int64_t t = AddToDay("2021-03-01", "t");  // 1: the date node, 2: t
  int64_t r = Add("root");
  Add("child", r);
  auto roots = db_->GetRoots();
  ASSERT_TRUE(roots.has_value()) << ErrorOf(roots);
  // The date node and r are expected in this order; t and "child" are missing because each has a
  // parent.
  EXPECT_EQ(IDsOf(*roots), (std::vector<int64_t>{1, r}));
  for (const NodeRef& n : *roots) EXPECT_TRUE(n->IsLeaf());  // without their links
  EXPECT_EQ(t, 2);
}

// A row that the schema can hold only in a damaged file fails the read; in
// a list it fails the whole list instead of being left out.
TEST_F(NodeTest, DamagedRowFailsTheRead) {
  int64_t a = Add("a");
  Add("b");
  raw_->Exec("UPDATE nodes SET node_created = 'yesterday' WHERE node_id = " + std::to_string(a));
  EXPECT_EQ(ErrorOf(db_->GetNode(a)), "invalid node record in DB (1)");
  EXPECT_EQ(ErrorOf(db_->GetRoots()), "invalid node record in DB (1)");
}

}  // namespace
}  // namespace db

/*
 * Runs the graph operations of App on a database and checks both what they return and what is
 * stored afterwards. The calls go through app_, while Count and QueryInt look at the tables, so a
 * refused operation can be shown to have left nothing behind. FailsWith stands for a failure that
 * must carry a given class, PassesUp for a storage failure that must arrive unchanged. Where an
 * input has two faults, the tests also fix which of them is reported.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_testing.h"
#include "multitree/testutil.h"

namespace app {
namespace {

using testing::AppTest;
using testing::ExecSql;
using testing::FailsWith;
using testing::PassesUp;
using testing::QueryInt;

// As a selector this names a day, even when no node bears it yet; as a name for a new node or a
// rename it is refused.
constexpr const char* kDay = "2026-03-14";

// Gives a literal the type std::string, so that a text to be resolved stays distinct from a
// Selector built on an identifier.
std::string sel(const char* text) { return text; }

using OpsTest = AppTest;

// ---- AddRoot ----

TEST_F(OpsTest, AddRootRefusesBadNames) {
  // 101 characters is the first length refused; the next test stores a name of 100, so the two
  // hold the limit from both sides.
  const std::pair<std::string, const char*> cases[] = {
      {kDay, "name is reserved"},
      {"", "invalid node name (empty name)"},
      {std::string(101, 'n'), "invalid node name (name too long)"},
  };
  for (const auto& [name, want] : cases) {
    EXPECT_TRUE(FailsWith(app_->AddRoot(name), want, ErrInvalidName)) << name;
  }
  EXPECT_EQ(Count("nodes"), 0);
}

TEST_F(OpsTest, AddRootReturnsTheNewRootWithItsGraph) {
  auto node = app_->AddRoot(std::string(100, 'n'));
  ASSERT_TRUE(node) << node.error().Message();
  ASSERT_TRUE(*node);
  // Identifier 0 belongs to a day that is shown without being stored, so a stored node must have
  // at least 1.
  EXPECT_GE((*node)->ID, 1);
  EXPECT_EQ((*node)->Name, std::string(100, 'n'));
  EXPECT_TRUE((*node)->IsRoot());
  EXPECT_GT((*node)->Created, 0);
}

// ---- AddChild ----

TEST_F(OpsTest, AddChildUnderANewDayCreatesTheDateNodeOnce) {
  // No node bears the day yet, so it resolves to identifier 0 together with a day. AddChild lets
  // that pair through and refuses a 0 that comes without a day.
  auto first = app_->AddChild("buy milk", sel(kDay));
  ASSERT_TRUE(first) << first.error().Message();
  ASSERT_EQ((*first)->Parents().size(), 1u);
  const multitree::Node* day = (*first)->Parents().front();
  EXPECT_EQ(day->Name, kDay);

  auto second = app_->AddChild("buy bread", sel(kDay));
  ASSERT_TRUE(second) << second.error().Message();
  ASSERT_EQ((*second)->Parents().size(), 1u);
  // The second child must find the date node made for the first. A second date node would have
  // another identifier and bring the count below to 4.
  EXPECT_EQ((*second)->Parents().front()->ID, day->ID);
  EXPECT_EQ(Count("nodes"), 3);
  EXPECT_EQ(Count("links"), 2);
}

TEST_F(OpsTest, AddChildUnderANodeByIdentifierAliasOrHeldIdentifier) {
  const int64_t parent = Root("project");
  ASSERT_TRUE(app_->SetAlias(parent, "proj"));
  // The same parent is named by its number as text, by its alias and by the identifier itself, and
  // all three must lead to the same node.
  const Selector selectors[] = {std::to_string(parent), sel("proj"), Selector(parent)};
  for (const Selector& s : selectors) {
    auto child = app_->AddChild("step", s);
    ASSERT_TRUE(child) << child.error().Message();
    ASSERT_EQ((*child)->Parents().size(), 1u);
    EXPECT_EQ((*child)->Parents().front()->ID, parent);
  }
}

TEST_F(OpsTest, AddChildFailures) {
  Root("existing");
  struct Case {
    std::string name;
    Selector predecessor;
    std::string want;
    std::optional<ErrCode> code;  // none: passed up unchanged
  };
  // An unknown alias resolves to 0, which AddChild refuses with a class of its own. The text 99
  // resolves to 99 although no node has it, so the refusal comes from the storage and carries no
  // class.
  const Case cases[] = {
      {"task", sel("nobody"), "parent does not exist", ErrNotFound},
      {"task", sel("99"), "link origin does not exist", std::nullopt},
      {"task", sel(""), "invalid selector", ErrInvalidSelector},
      {"task", Selector(int64_t{0}), "invalid selector", ErrInvalidSelector},
      // The name is checked before the predecessor.
      {"", sel(""), "invalid node name (empty name)", ErrInvalidName},
      {kDay, sel("nobody"), "name is reserved", ErrInvalidName},
  };
  for (const auto& c : cases) {
    auto r = app_->AddChild(c.name, c.predecessor);
    if (c.code) {
      EXPECT_TRUE(FailsWith(r, c.want, *c.code)) << c.want;
    } else {
      EXPECT_TRUE(PassesUp(r, c.want)) << c.want;
    }
  }
  // Only the node made at the start is left, so no refused creation stored a node or a link.
  EXPECT_EQ(Count("nodes"), 1);
  EXPECT_EQ(Count("links"), 0);
}

// ---- Trees ----

TEST_F(OpsTest, AddRootTreeStoresEveryNode) {
  // Each pair gives an origin and its target: R has the children A and B, and C lies below A.
  multitree::testing::Graph g("R>A R>B A>C");
  auto id = app_->AddRootTree(*g["R"]);
  ASSERT_TRUE(id) << id.error().Message();
  auto stored = app_->GetGraph(Selector(*id));
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->Name, "R");
  EXPECT_TRUE((*stored)->IsRoot());
  // R, A, B and C: the whole tree is read back, not just its root.
  EXPECT_EQ((*stored)->All().size(), 4u);
  ASSERT_NE((*stored)->GetByName("C"), nullptr);
  EXPECT_EQ((*stored)->GetByName("C")->Parents().front()->Name, "A");
}

// validateTree walks the nodes and stops at the first bad name. The first two cases hold the same
// two bad names in opposite order, so the message must change with the order.
TEST_F(OpsTest, TreeNamesAreCheckedInIdentifierOrderBeforeAnythingIsStored) {
  const std::string long_name(101, 'x');
  struct Case {
    std::string description, want;
  };
  // Nodes are numbered in order of first mention.
  const Case cases[] = {
      {"R>" + long_name + " R>" + kDay, "invalid node name (name too long)"},
      {"R>" + std::string(kDay) + " R>" + long_name, "name is reserved"},
      {std::string(kDay) + ">A", "name is reserved"},
  };
  for (const auto& c : cases) {
    multitree::testing::Graph g(c.description);
    const multitree::Node& root = *g[1];
    EXPECT_TRUE(FailsWith(app_->AddRootTree(root), c.want, ErrInvalidName)) << c.description;
    // The empty selector is a fault too. Getting the name's failure shows that the whole tree is
    // checked before the predecessor is resolved.
    EXPECT_TRUE(FailsWith(app_->AddChildTree(root, sel("")), c.want, ErrInvalidName));
  }
  EXPECT_EQ(Count("nodes"), 0);
}

TEST_F(OpsTest, AddChildTreeUnderADayOrANode) {
  multitree::testing::Graph g("R>A");
  auto under_day = app_->AddChildTree(*g["R"], sel(kDay));
  ASSERT_TRUE(under_day) << under_day.error().Message();
  auto day = app_->GetGraph(sel(kDay));
  ASSERT_TRUE(day && *day);
  ASSERT_EQ((*day)->Children().size(), 1u);
  // The identifier returned is that of the stored root of the tree, not that of the day above it.
  EXPECT_EQ((*day)->Children().front()->ID, *under_day);

  // The same tree is stored again, below its first copy. Storing makes new nodes each time, so the
  // count is one day plus twice two nodes, 5.
  auto under_node = app_->AddChildTree(*g["R"], Selector(*under_day));
  ASSERT_TRUE(under_node) << under_node.error().Message();
  EXPECT_EQ(Count("nodes"), 5);
}

TEST_F(OpsTest, AddChildTreeFailures) {
  multitree::testing::Graph g("R>A");
  EXPECT_TRUE(
      FailsWith(app_->AddChildTree(*g["R"], sel("nobody")), "parent does not exist", ErrNotFound));
  EXPECT_TRUE(
      FailsWith(app_->AddChildTree(*g["R"], sel("")), "invalid selector", ErrInvalidSelector));
  // As with AddChild, a number without a node gets past the check for 0 and is refused by the
  // storage.
  EXPECT_TRUE(PassesUp(app_->AddChildTree(*g["R"], sel("99")), "link origin does not exist"));
  EXPECT_EQ(Count("nodes"), 0);
}

// A parent that vanishes between its check and the link's insert makes
// SQLite refuse the link with its foreign-key failure (extended code 787).
// The creations under a parent report that as the parent's absence; a link
// between existing nodes passes the same failure up unchanged.
TEST_F(OpsTest, ForeignKeyFailureUnderAParentMeansTheParentIsGone) {
  const int64_t parent = Root("parent");
  const int64_t other = Root("other");
  // The trigger deletes the origin while the link is being inserted, which makes the parent vanish
  // at the right moment without a second writer.
  ExecSql(DbFile(),
          "CREATE TRIGGER vanish BEFORE INSERT ON links BEGIN"
          " DELETE FROM nodes WHERE node_id = NEW.origin_id; END;");
  multitree::testing::Graph g("R>A");
  // One parent is stored already, the other is a day whose date node is created in the same call.
  // createdUnderParent must give the same answer for both.
  const Selector parents[] = {Selector(parent), sel(kDay)};
  for (const Selector& p : parents) {
    EXPECT_TRUE(FailsWith(app_->AddChild("task", p), "parent does not exist", ErrNotFound));
    EXPECT_TRUE(FailsWith(app_->AddChildTree(*g["R"], p), "parent does not exist", ErrNotFound));
  }
  // LinkNodes returns the storage's result without passing it through createdUnderParent, so the
  // failure keeps the class ErrOther and its SQLite cause.
  auto link = app_->LinkNodes(Selector(parent), Selector(other));
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().Code(), ErrOther) << link.error().Message();
  ASSERT_NE(link.error().Cause(), nullptr);
  EXPECT_EQ(link.error().Cause()->extended_code, 787);
  // Every refused creation was rolled back whole.
  EXPECT_EQ(Count("nodes"), 2);
  // The two nodes just counted are parent and other: the trigger's deletion of the parent was
  // undone together with the insert that fired it.
  EXPECT_EQ(Count("links"), 0);
}

// ---- RenameNode ----

TEST_F(OpsTest, RenameNodeFailuresInTheirOrder) {
  const int64_t task = Root("task");
  auto child = app_->AddChild("planned", sel(kDay));
  ASSERT_TRUE(child);
  // The number does not show that it belongs to a day, so RenameNode can refuse it only after
  // loading the node and looking at its stored name.
  const std::string day_id = std::to_string((*child)->Parents().front()->ID);
  struct Case {
    Selector selector;
    std::string name, want;
    ErrCode code;
  };
  // RenameNode checks in this order: a date as the new name, the selector, identifier 0, the form
  // of the new name, whether the node exists, and whether it is a date node. Moving one of these
  // steps changes which failure a case with two faults gets.
  const Case cases[] = {
      // A date as the new name is refused before the selector is resolved.
      {sel(""), kDay, "date nodes cannot be renamed", ErrForbidden},
      {sel("nobody"), kDay, "date nodes cannot be renamed", ErrForbidden},
      {sel(""), "new", "invalid selector", ErrInvalidSelector},
      // A selector naming nothing is reported before the name is checked.
      {sel("nobody"), "", "node does not exist", ErrNotFound},
      {Selector(task), "", "invalid node name (empty name)", ErrInvalidName},
      {Selector(task), std::string(101, 'n'), "invalid node name (name too long)", ErrInvalidName},
      {sel("99"), "new", "node does not exist", ErrNotFound},
      {day_id, "new", "date nodes cannot be renamed", ErrForbidden},
      {sel(kDay), "new", "date nodes cannot be renamed", ErrForbidden},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(FailsWith(app_->RenameNode(c.selector, c.name), c.want, c.code)) << c.want;
  }
  // Both nodes still bear their names, so no refused rename reached the storage.
  EXPECT_EQ(QueryInt(DbFile(), "SELECT count(*) FROM nodes WHERE node_name IN ('task', '" +
                                   std::string(kDay) + "')"),
            2);
}

TEST_F(OpsTest, RenameNodeRenames) {
  const int64_t task = Root("old");
  ASSERT_TRUE(app_->RenameNode(std::to_string(task), "new name"));
  auto node = app_->GetGraph(Selector(task));
  ASSERT_TRUE(node && *node);
  EXPECT_EQ((*node)->Name, "new name");
}

// ---- GetGraph ----

TEST_F(OpsTest, GetGraphOfADayWithoutDateNodeIsAnEmptyUnstoredNode) {
  // GetGraph builds this node itself from the day's name and identifier 0, without asking the
  // storage for a graph.
  auto node = app_->GetGraph(sel(kDay));
  ASSERT_TRUE(node) << node.error().Message();
  ASSERT_TRUE(*node);
  EXPECT_EQ((*node)->ID, 0);
  EXPECT_EQ((*node)->Name, kDay);
  EXPECT_EQ((*node)->Alias, "");
  EXPECT_EQ((*node)->Created, 0);
  EXPECT_FALSE((*node)->Completed);
  EXPECT_TRUE((*node)->IsRoot());
  EXPECT_TRUE((*node)->IsLeaf());
  // Showing a day must not create its date node, unlike adding or linking something below it.
  EXPECT_EQ(Count("nodes"), 0);
}

TEST_F(OpsTest, GetGraphMissingNodes) {
  // A number without a node is no failure here: the result succeeds and holds a null NodeRef, so a
  // caller has to test both. An unknown alias, in contrast, fails before the graph is loaded.
  auto by_id = app_->GetGraph(sel("99"));
  ASSERT_TRUE(by_id) << by_id.error().Message();
  EXPECT_FALSE(*by_id);
  EXPECT_TRUE(FailsWith(app_->GetGraph(sel("nobody")), "node does not exist", ErrNotFound));
  EXPECT_TRUE(FailsWith(app_->GetGraph(sel("")), "invalid selector", ErrInvalidSelector));
}

TEST_F(OpsTest, GetGraphLoadsTheConnectedGraph) {
  const int64_t parent = Root("parent");
  const int64_t child = Child("child", Selector(parent));
  // The graph is asked for by the child, so this shows that loading follows links upwards as well
  // as down to children.
  auto node = app_->GetGraph(Selector(child));
  ASSERT_TRUE(node && *node);
  ASSERT_EQ((*node)->Parents().size(), 1u);
  EXPECT_EQ((*node)->Parents().front()->ID, parent);
}

// ---- LinkNodes ----

TEST_F(OpsTest, LinkNodesFromANewDayCreatesTheDateNode) {
  const int64_t task = Root("task");
  auto link = app_->LinkNodes(sel(kDay), Selector(task));
  ASSERT_TRUE(link) << link.error().Message();
  ASSERT_TRUE(*link);
  // Resolving the day after the link was made gives the identifier of its new date node, which
  // must be the link's origin.
  auto day = app_->stringSelectorToID(kDay);
  ASSERT_TRUE(day && *day >= 1);
  EXPECT_EQ((*link)->OriginID, *day);
  EXPECT_EQ((*link)->DestID, task);
  EXPECT_GE((*link)->ID, 1);
}

TEST_F(OpsTest, LinkNodesFailuresPassUpUnchanged) {
  const int64_t a = Root("a");
  const int64_t b = Child("b", Selector(a));
  struct Case {
    Selector origin, dest;
    std::string want;
  };
  // Where both ends are missing, as with 99 and 98, the origin is the one reported. A link from b
  // to a would close a circle, since b already lies below a.
  const Case cases[] = {
      {sel("nobody"), Selector(a), "link origin does not exist"},
      {sel("99"), sel("98"), "link origin does not exist"},
      {Selector(a), sel("nobody"), "link target does not exist"},
      {sel(kDay), sel("nobody"), "link target does not exist"},
      {Selector(b), Selector(a), "cycles are not allowed"},
      {Selector(a), Selector(b), "link already exists"},
  };
  for (const auto& c : cases) EXPECT_TRUE(PassesUp(app_->LinkNodes(c.origin, c.dest), c.want));
  // The refused link from a new day left no date node behind.
  EXPECT_EQ(Count("nodes"), 2);
  // The one link is from a to b, made during the setup.
  EXPECT_EQ(Count("links"), 1);

  // An invalid selector fails in Resolve, before the storage is called, and so has a class, unlike
  // the cases above.
  EXPECT_TRUE(
      FailsWith(app_->LinkNodes(sel(""), Selector(a)), "invalid selector", ErrInvalidSelector));
  EXPECT_TRUE(
      FailsWith(app_->LinkNodes(Selector(a), sel("")), "invalid selector", ErrInvalidSelector));
}

// ---- UnlinkNodes ----

TEST_F(OpsTest, UnlinkNodesFailures) {
  const int64_t a = Root("a");
  const int64_t b = Root("b");
  // UnlinkNodes refuses identifier 0 at either end itself. A day without a date node counts as 0
  // here too, because unlinking creates no date node.
  EXPECT_TRUE(
      FailsWith(app_->UnlinkNodes(sel("nobody"), Selector(b)), "link does not exist", ErrNotFound));
  EXPECT_TRUE(
      FailsWith(app_->UnlinkNodes(Selector(a), sel(kDay)), "link does not exist", ErrNotFound));
  EXPECT_TRUE(
      FailsWith(app_->UnlinkNodes(Selector(a), sel("")), "invalid selector", ErrInvalidSelector));
  // Both nodes exist, so the call gets as far as RemoveLink, whose message names the two
  // identifiers.
  EXPECT_TRUE(
      PassesUp(app_->UnlinkNodes(Selector(a), Selector(b)),
               "link (" + std::to_string(a) + ") -> (" + std::to_string(b) + ") does not exist"));
}

TEST_F(OpsTest, UnlinkNodesRemovesTheLink) {
  const int64_t a = Root("a");
  const int64_t b = Child("b", Selector(a));
  ASSERT_TRUE(app_->UnlinkNodes(std::to_string(a), std::to_string(b)));
  EXPECT_EQ(Count("links"), 0);
}

// ---- SetAlias ----

TEST_F(OpsTest, SetAliasFailuresAndClearing) {
  const int64_t a = Root("a");
  const int64_t b = Root("b");
  ASSERT_TRUE(app_->SetAlias(a, "home"));
  ASSERT_TRUE(app_->SetAlias(a, "home")) << "the same alias again on the same node";
  // The storage reports a broken unique rule, which SetAlias turns into ErrForbidden. Setting the
  // node's own alias again, as above, does not break that rule.
  EXPECT_TRUE(FailsWith(app_->SetAlias(b, "home"), "alias already exists", ErrForbidden));
  // SetAlias takes an identifier and not a selector, so nothing is resolved, and even 0 is left to
  // the storage to refuse.
  EXPECT_TRUE(PassesUp(app_->SetAlias(99, "x"), "node does not exist"));
  EXPECT_TRUE(PassesUp(app_->SetAlias(0, ""), "node does not exist"));

  ASSERT_TRUE(app_->SetAlias(a, ""));
  // A cleared alias is stored as NULL and not as empty text. SQLite's unique rule lets NULL occur
  // many times, so both a and b can go without an alias.
  EXPECT_EQ(QueryInt(DbFile(), "SELECT count(*) FROM nodes WHERE node_alias IS NULL"), 2);
  ASSERT_TRUE(app_->SetAlias(b, "home")) << "a cleared alias is free again";
  // As long as the longest selector, which could name its node.
  ASSERT_TRUE(app_->SetAlias(b, std::string(100, 'x')));
  // ValidateAlias refuses this length before the storage is called, hence ErrInvalidName and not
  // the ErrForbidden of a taken alias.
  EXPECT_TRUE(FailsWith(app_->SetAlias(b, std::string(101, 'x')), "invalid alias (alias too long)",
                        ErrInvalidName));
}

// ---- RemoveNode, RemoveNodeRecursive ----

TEST_F(OpsTest, RemoveFailures) {
  Root("a");
  using Remove = Result<std::vector<NodeRef>> (*)(App&, const Selector&);
  // Lambdas without captures convert to plain function pointers, which gives two methods with
  // different parameters one type to loop over.
  for (Remove remove : {Remove([](App&a, const Selector&s) { return a.RemoveNode(s); }),
                        Remove([](App&a, const Selector&s) { return a.RemoveNodeRecursive(s); })}) {
    EXPECT_TRUE(FailsWith(remove(*app_, sel("nobody")), "node does not exist", ErrNotFound));
    EXPECT_TRUE(FailsWith(remove(*app_, sel("")), "invalid selector", ErrInvalidSelector));
    EXPECT_TRUE(PassesUp(remove(*app_, sel("99")), "node does not exist"));
  }
  // The bystander a has survived all six failed removals.
  EXPECT_EQ(Count("nodes"), 1);
}

TEST_F(OpsTest, RemoveReturnsWhatTheStorageGives) {
  const int64_t a = Root("a");
  const int64_t b = Child("b", Selector(a));
  Child("c", Selector(b));
  // Without a, b has no parent left and is returned as an orphan. c still has b above it, so it is
  // not in the list.
  auto orphans = app_->RemoveNode(Selector(a));
  ASSERT_TRUE(orphans) << orphans.error().Message();
  ASSERT_EQ(orphans->size(), 1u);
  EXPECT_EQ((*orphans)[0]->Name, "b");

  // The recursive form returns the removed nodes instead of orphans: first b itself, then c below
  // it.
  auto removed = app_->RemoveNodeRecursive(Selector(b));
  ASSERT_TRUE(removed) << removed.error().Message();
  ASSERT_EQ(removed->size(), 2u);
  EXPECT_EQ((*removed)[0]->Name, "b");
  EXPECT_EQ((*removed)[1]->Name, "c");
  EXPECT_EQ(Count("nodes"), 0);
}

// ---- CheckNode, UncheckNode ----

TEST_F(OpsTest, CheckFailures) {
  using Check = Status (*)(App&, const Selector&);
  for (Check check : {Check([](App&a, const Selector&s) { return a.CheckNode(s); }),
                      Check([](App&a, const Selector&s) { return a.UncheckNode(s); })}) {
    // An unknown alias resolves to 0, which the storage reports.
    EXPECT_TRUE(PassesUp(check(*app_, sel("nobody")), "node does not exist"));
    EXPECT_TRUE(PassesUp(check(*app_, sel("99")), "node does not exist"));
    EXPECT_TRUE(FailsWith(check(*app_, sel("")), "invalid selector", ErrInvalidSelector));
    // A held identifier of -1 is refused while the selector is being resolved. The 0 of an unknown
    // alias is the outcome of resolving, so it travels on to the storage.
    EXPECT_TRUE(
        FailsWith(check(*app_, Selector(int64_t{-1})), "invalid selector", ErrInvalidSelector));
  }
}

// Each selector is resolved in the transaction that checks its node, one
// transaction per node; the first failure stops the rest, and the nodes
// before it stay checked.
TEST_F(OpsTest, CheckNodesOneTransactionEachUpToTheFirstFailure) {
  const int64_t a = Root("a");
  const int64_t c = Root("c");
  ASSERT_TRUE(app_->SetAlias(a, "first"));
  // The setup has written to the database too, so only the difference from this count says
  // anything about CheckNodes.
  const int64_t before = testing::StorageStats(*app_).writeTransactions;
  auto checked = app_->CheckNodes({"first", "nobody", std::to_string(c)}, true);
  EXPECT_TRUE(PassesUp(checked, "node does not exist"));
  // One transaction checked a, and one ended with the refusal of the unknown alias. The third
  // selector was not reached, or there would be 3.
  EXPECT_EQ(testing::StorageStats(*app_).writeTransactions - before, 2);
  EXPECT_EQ(QueryInt(DbFile(), "SELECT count(*) FROM nodes WHERE node_completed IS NOT NULL"), 1);
  EXPECT_EQ(QueryInt(DbFile(), "SELECT node_id FROM nodes WHERE node_completed IS NOT NULL"), a);

  // a is still checked from the call that failed, so with c checked as well the unchecking below
  // has two nodes to clear.
  ASSERT_TRUE(app_->CheckNodes({std::to_string(c)}, true));
  ASSERT_TRUE(app_->CheckNodes({"first", std::to_string(c)}, false));
  EXPECT_EQ(QueryInt(DbFile(), "SELECT count(*) FROM nodes WHERE node_completed IS NOT NULL"), 0);
}

// Link, move and remove of several items: a failed item is told with its
// index and does not stop the rest, each in a transaction of its own (an
// unknown alias is refused by the storage, in its own).
TEST_F(OpsTest, EachItemOnItsOwnFailuresToldWithTheirIndex) {
  const int64_t area = Root("area");
  const int64_t a = Root("a");
  const int64_t b = Root("b");
  std::vector<std::pair<size_t, std::string>> failed;
  auto note = [&](size_t i, const Error& e) { failed.emplace_back(i, e.Message()); };

  const int64_t before = testing::StorageStats(*app_).writeTransactions;
  // The item that fails is in the middle, so the two links counted below show that b was still
  // handled after it.
  app_->LinkEach(Selector(area), {std::to_string(a), "nobody", std::to_string(b)}, note);
  EXPECT_EQ(failed,
            (std::vector<std::pair<size_t, std::string>>{{1, "link target does not exist"}}));
  EXPECT_EQ(testing::StorageStats(*app_).writeTransactions - before, 3);
  EXPECT_EQ(QueryInt(DbFile(), "SELECT count(*) FROM links"), 2);

  failed.clear();
  const int64_t other = Root("other");
  // Here the failing item comes first and is told with index 0; b is moved all the same.
  app_->MoveEach(Selector(other), {"99", std::to_string(b)}, note);
  EXPECT_EQ(failed,
            (std::vector<std::pair<size_t, std::string>>{{0, "link target does not exist"}}));
  EXPECT_EQ(QueryInt(DbFile(), "SELECT origin_id FROM links WHERE dest_id = " + std::to_string(b)),
            other);

  std::vector<std::string> outcomes;
  // After the move area has only a below it and other has b, so each recursive removal reports two
  // nodes. The unknown alias between them yields an error in its place.
  app_->RemoveEach({std::to_string(area), "nobody", std::to_string(other)}, true,
                   [&](size_t i, Result<Removal>& removal) {
                     outcomes.push_back(std::to_string(i) + ": " +
                                        (removal ? std::to_string(removal->removed.size())
                                                 : removal.error().Message()));
                   });
  EXPECT_EQ(outcomes, (std::vector<std::string>{"0: 2", "1: node does not exist", "2: 2"}));
  EXPECT_EQ(QueryInt(DbFile(), "SELECT count(*) FROM nodes"), 0);
}

TEST_F(OpsTest, CheckAndUncheck) {
  const int64_t task = Child("task", sel(kDay));
  // Checking the day completes the task below it too, so two nodes count as completed.
  ASSERT_TRUE(app_->CheckNode(sel(kDay)));
  EXPECT_EQ(QueryInt(DbFile(), "SELECT count(*) FROM nodes WHERE node_completed IS NOT NULL"), 2);
  // Unchecking the task also takes the mark off the day above it, which leaves none.
  ASSERT_TRUE(app_->UncheckNode(Selector(task)));
  EXPECT_EQ(QueryInt(DbFile(), "SELECT count(*) FROM nodes WHERE node_completed IS NOT NULL"), 0);
}

// ---- GetRoots, GetDateNodes ----

TEST_F(OpsTest, RootsAndDateNodesSplitTheStoredRoots) {
  // An empty database gives empty lists, not failures.
  auto none = app_->GetRoots();
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_TRUE(none->empty());
  auto no_days = app_->GetDateNodes();
  ASSERT_TRUE(no_days);
  EXPECT_TRUE(no_days->empty());

  const int64_t first = Root("first");
  // The later day is stored first, so the order expected at the end tells storage order apart from
  // date order.
  Child("planned", sel("2026-03-15"));
  Child("planned", sel(kDay));
  const int64_t second = Root("second");
  // This node has a parent and must appear in neither list.
  Child("below", Selector(first));

  auto roots = app_->GetRoots();
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 2u);
  // The date nodes were stored between first and second. Taking them out must leave the other
  // roots in their order.
  EXPECT_EQ((*roots)[0]->ID, first);
  EXPECT_EQ((*roots)[1]->ID, second);
  auto days = app_->GetDateNodes();
  ASSERT_TRUE(days);
  ASSERT_EQ(days->size(), 2u);
  EXPECT_EQ((*days)[0]->Name, "2026-03-15");
  EXPECT_EQ((*days)[1]->Name, kDay);
}

// ---- Texts that SQL or a format could misread ----

TEST_F(OpsTest, NamesAndAliasesAreStoredAndReadBackUnchanged) {
  std::string binary;
  // Gives 85 bytes, 1, 4, 7 and so on up to 253: control characters and bytes above 127 are
  // included, zero is not, and the length stays within the limit of 100.
  for (int c = 1; c < 256; c += 3) binary += static_cast<char>(c);
  std::string multibyte;
  while (multibyte.size() < 100) multibyte += "\xe6\x97\xa5\xe2\x9c\x93\xc3\xa9\xf0\x9f\x93\x85";
  // The loop ends at 108 bytes, since 100 is no multiple of 12. Cutting to 96 and adding one
  // character of 4 bytes gives exactly the longest length allowed.
  multibyte.resize(96);  // whole characters only: 8 repetitions of 12 bytes
  multibyte += "\xf0\x9f\x93\x85";
  ASSERT_EQ(multibyte.size(), 100u);
  // The text a_c also serves the lookups after the loop, which come close to it without being
  // equal.
  const std::string texts[] = {
      "it's \"quoted\"",
      "'; DROP TABLE nodes; --",
      "100% _done_ %s %d {} {0}",
      "a_c",
      "back\\slash\ttab\nnewline",
      binary,
      multibyte,
  };
  for (const std::string& text : texts) {
    // Names the text in each failure of this round, with unprintable bytes escaped.
    SCOPED_TRACE(::testing::PrintToString(text));
    const int64_t id = Root(text);
    ASSERT_GE(id, 1);
    ASSERT_TRUE(app_->SetAlias(id, text));
    // The text now comes back as a selector and must find its node through the alias, byte for
    // byte.
    auto resolved = app_->stringSelectorToID(text);
    ASSERT_TRUE(resolved) << resolved.error().Message();
    EXPECT_EQ(*resolved, id);
    auto node = app_->GetGraph(Selector(id));
    ASSERT_TRUE(node && *node);
    EXPECT_EQ((*node)->Name, text);
    EXPECT_EQ((*node)->Alias, text);
    // Renaming stores the text as given too.
    const std::string reversed(text.rbegin(), text.rend());
    // Reversing keeps the length but tears the multibyte characters apart, so the new name is no
    // valid UTF-8 and must still be stored as it is.
    ASSERT_TRUE(app_->RenameNode(Selector(id), reversed));
    auto renamed = app_->GetGraph(Selector(id));
    ASSERT_TRUE(renamed && *renamed);
    EXPECT_EQ((*renamed)->Name, reversed);
  }
  // Aliases match exactly: no wildcard, no case folding.
  for (const char* other : {"abc", "A_C", "a%", "%"}) {
    auto id = app_->stringSelectorToID(other);
    ASSERT_TRUE(id);
    // 0 is the answer for an alias that no node bears. Read as a LIKE pattern, "a%" and "%" would
    // find a_c, and so would A_C if case were folded.
    EXPECT_EQ(*id, 0) << other;
  }
  // One node for each text; the one with DROP TABLE was stored as a name and not run.
  EXPECT_EQ(Count("nodes"), static_cast<int64_t>(std::size(texts)));
}

}  // namespace
}  // namespace app

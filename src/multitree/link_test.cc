/*
 * Tries the link rules on small graphs spelled as text, such as A>B>C for a chain, and compares
 * refusal messages, parent and child lists, or a printed form of the graph. A table of cases goes
 * through validation and then through LinkNodes; separate tests cover joins between separately
 * built graphs, unlinking, the raw searches of the reference form, and fatal errors. Builders
 * given the same text yield different node objects with equal IDs, which several tests rely on.
 */
#include <gtest/gtest.h>

#include <string>

#include "multitree/link.h"
#include "multitree/link_reference.h"
#include "multitree/node.h"
#include "multitree/testutil.h"

namespace multitree {
namespace {

using testing::Describe;
using testing::Graph;
using testing::Names;

// The message of a refusal, or "" when the link was made.
std::string Outcome(const Status& s) { return s ? "" : s.error().Message(); }

// One attempted link and its exact expected message. The name field becomes part of the test's
// name, so it must be unique and hold only letters, digits and underscores.
struct LinkCase {
  const char* name;
  const char* graph;
  const char* origin;
  const char* dest;
  const char* want;  // the refusal, or "" when accepted
};

class LinkRules : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkRules, RefusesOrLinks) {
  const LinkCase& c = GetParam();
  Graph g(c.graph);
  Node* origin = g[c.origin];
  Node* dest = g[c.dest];
  std::string before = Describe(*origin);

  // Validation has to come before LinkNodes: once an accepted case is linked, a second check would
  // answer "link already exists".
  EXPECT_EQ(Outcome(validateNewLink(origin, dest)), c.want);
  EXPECT_EQ(Describe(*origin), before) << "validation changed the graph";

  EXPECT_EQ(Outcome(LinkNodes(origin, dest)), c.want);
  if (std::string(c.want).empty()) {
    ASSERT_TRUE(origin->HasChildren() && dest->HasParents());
    EXPECT_EQ(origin->Children().back(), dest);
    EXPECT_EQ(dest->Parents().back(), origin);
  } else {
    EXPECT_EQ(Describe(*origin), before) << "a refused link changed the graph";
  }
}

// The cases also pin the order of the checks: a date node linked to itself is refused as a date,
// not as a cycle. In CommonAncestor, R>P1>T exists and P2>T would add a second path, R>P2>T.
// NotADate passes because 2021 has no February 29, which leaves an ordinary name.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkRules,
    ::testing::Values(
        LinkCase{"SelfLink", "A", "A", "A", "cycles are not allowed"},
        LinkCase{"SelfLinkOfDateNode", "2021-03-01", "2021-03-01", "2021-03-01",
                 "cannot unroot date node"},
        LinkCase{"Repeated", "A>B", "A", "B", "link already exists"},
        LinkCase{"Reversed", "A>B", "B", "A", "cycles are not allowed"},
        LinkCase{"Shortcut", "A>B>C", "A", "C", "diamonds are not allowed"},
        LinkCase{"LongCycle", "A>B>C", "C", "A", "cycles are not allowed"},
        LinkCase{"CycleThroughRootDestination", "T>S", "S", "T", "cycles are not allowed"},
        LinkCase{"CommonAncestor", "R>P1>T R>P2", "P2", "T", "diamonds are not allowed"},
        LinkCase{"DateNodeShortcut", "2021-03-01>T>S", "2021-03-01", "S",
                 "diamonds are not allowed"},
        LinkCase{"OriginAlreadyReachesBelow", "O>S T>S", "O", "T", "diamonds are not allowed"},
        LinkCase{"AncestorAlreadyReachesBelow", "R>O R>S T>S", "O", "T",
                 "diamonds are not allowed"},
        LinkCase{"DateDestination", "A 2021-03-01", "A", "2021-03-01", "cannot unroot date node"},
        LinkCase{"DateDestinationWithChildren", "2021-03-01>T X", "X", "2021-03-01",
                 "cannot unroot date node"},
        LinkCase{"LeapDayDestination", "A 2020-02-29", "A", "2020-02-29",
                 "cannot unroot date node"},
        LinkCase{"NotADate", "A 2021-02-29", "A", "2021-02-29", ""},
        // Y comes first by ID and reaches no cycle; the search from D finds it.
        LinkCase{"CycleFoundFromSecondRoot", "Y D O X  D>O D>X Y>X", "O", "D",
                 "cycles are not allowed"},
        LinkCase{"SecondRoot", "R1>T R2", "R2", "T", ""},
        LinkCase{"UnderDateNode", "2021-03-01 T", "2021-03-01", "T", ""},
        LinkCase{"SecondDateOfPlannedTask", "2021-03-01>T>S 2021-03-02", "2021-03-02", "T", ""},
        LinkCase{"SiblingsUnderOneRoot", "R>A R>B", "A", "B", "diamonds are not allowed"},
        LinkCase{"JoinsTwoGraphs", "R1>A R2>B", "A", "R2", ""}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

TEST(LinkNodes, SecondRootBecomesSecondParent) {
  Graph g("R1>T R2");
  ASSERT_TRUE(LinkNodes(g["R2"], g["T"]));
  EXPECT_EQ(Names(g["T"]->Parents()), "R1 R2");
}

// Each date is a separate root with one path to T, so these links pass, and T's parents keep the
// order of linking.
TEST(LinkNodes, TaskUnderSeveralDates) {
  Graph g("2021-03-01>T>S 2021-03-02 2021-03-03");
  EXPECT_TRUE(LinkNodes(g["2021-03-02"], g["T"]));
  EXPECT_TRUE(LinkNodes(g["2021-03-03"], g["T"]));
  EXPECT_EQ(Names(g["T"]->Parents()), "2021-03-01 2021-03-02 2021-03-03");
  // Now every date reaches S through T.
  EXPECT_EQ(Outcome(LinkNodes(g["2021-03-03"], g["S"])), "diamonds are not allowed");
}

// Two separately built graphs of the same stored nodes count as one graph.
TEST(LinkNodes, CopiesOfTheSameNodesActAsOneGraph) {
  Graph a("A>B>C");
  Graph b("A>B>C");
  // Membership goes by ID, so a's A finds b's B among its children and b's B finds a's A among its
  // parents. All four calls are refused, which keeps the two graphs separate throughout.
  EXPECT_EQ(Outcome(LinkNodes(a["A"], b["B"])), "link already exists");
  EXPECT_EQ(Outcome(LinkNodes(a["C"], b["A"])), "cycles are not allowed");
  EXPECT_EQ(Outcome(LinkNodes(a["A"], b["C"])), "diamonds are not allowed");
  EXPECT_EQ(Outcome(LinkNodes(b["A"], a["C"])), "diamonds are not allowed");
}

// Graphs of different nodes: only the checks before the trial link can fail.
TEST(LinkNodes, AcrossTwoDifferentGraphs) {
  Graph a("1>2 2>3");
  Graph b("4>5 6>5 7");
  b["7"]->Name = "2021-03-01";
  EXPECT_EQ(Outcome(LinkNodes(a[3], b[7])), "cannot unroot date node");
  EXPECT_EQ(Outcome(LinkNodes(a[3], b[5])), "");
  // Node 5 lists 3 last, as its newest parent; node 7 has no link and so is absent from the
  // connected graph.
  EXPECT_EQ(Describe(*a[1]), "1>2 2>3 3>5 4>5 6>5 [2<1] [3<2] [5<4,6,3]");
  // Now one graph: 6 reaches 5 directly, and would through 1 as well.
  EXPECT_EQ(Outcome(LinkNodes(b[6], a[1])), "diamonds are not allowed");
}

TEST(LinkNodes, AcrossTwoDifferentGraphsToARoot) {
  Graph a("1>2");
  Graph b("3>4");
  EXPECT_EQ(Outcome(LinkNodes(b[4], a[1])), "");
  EXPECT_EQ(Describe(*a[2]), "1>2 3>4 4>1 [1<4] [2<1] [4<3]");
}

TEST(LinkNodes, JoinedGraphOutlivesEitherBuilder) {
  NodeRef leaf;
  {
    Graph a("1>2");
    Graph b("3>4");
    ASSERT_TRUE(LinkNodes(a[2], b[3]));
    // Taken after the join, this handle holds the arena that now owns all four nodes, so the walk
    // up from 4 still works once both builders are gone.
    leaf = b.Ref("4");
  }
  EXPECT_EQ(Names(leaf->Ancestors()), "3 2 1");
}

TEST(UnlinkNodes, RefusesMissingLink) {
  Graph g("A>B C");
  EXPECT_EQ(Outcome(UnlinkNodes(g["B"], g["A"])), "link does not exist");
  EXPECT_EQ(Outcome(UnlinkNodes(g["A"], g["C"])), "link does not exist");
  EXPECT_EQ(Describe(*g["A"]), "A>B [B<A]");
}

TEST(UnlinkNodes, OtherEntriesKeepTheirOrder) {
  Graph g("R1>T R2>T R3>T R2>A R2>B");
  // The entries to remove are in the middle of T's parents and at the front of R2's children, so
  // both lists have to close a gap.
  ASSERT_TRUE(UnlinkNodes(g["R2"], g["T"]));
  EXPECT_EQ(Names(g["T"]->Parents()), "R1 R3");
  EXPECT_EQ(Names(g["R2"]->Children()), "A B");
}

TEST(UnlinkNodes, GraphFallsApartAndCanBeRelinked) {
  Graph g("A>B>C");
  ASSERT_TRUE(UnlinkNodes(g["A"], g["B"]));
  EXPECT_EQ(Names(g["A"]->All()), "A");
  EXPECT_EQ(Names(g["C"]->All()), "B C");
  EXPECT_TRUE(g["B"]->IsRoot());
  // The shortcut that was a diamond before is now fine.
  EXPECT_TRUE(LinkNodes(g["A"], g["C"]));
  // With A>C and B>C in place, A>B would open a second path from A to C.
  EXPECT_EQ(Outcome(LinkNodes(g["A"], g["B"])), "diamonds are not allowed");
}

TEST(UnlinkNodes, AcceptsACopyOfTheEndpoints) {
  Graph a("A>B");
  Graph b("A>B");
  ASSERT_TRUE(UnlinkNodes(a["A"], a["B"]));
  // b's nodes are other objects with the same IDs; b's lists are untouched.
  EXPECT_EQ(Describe(*b["A"]), "A>B [B<A]");
}

// The builder accepts cycles and diamonds that LinkNodes would refuse. The NodeRef from Ref lasts
// until the end of the full expression, which keeps the graph alive during the call.
TEST(SearchRules, BackEdgeAndDiamondOnRawGraphs) {
  EXPECT_FALSE(reference::hasBackEdge(*Graph("R>A R>B A>C").Ref("A")));
  EXPECT_TRUE(reference::hasBackEdge(*Graph("R>A>B>A").Ref("R")));
  // A graph without roots: the search starts at the node itself.
  EXPECT_TRUE(reference::hasBackEdge(*Graph("A>B>C>A").Ref("B")));
  // T is met once in each root's own search; in the next line the single search from R finishes T
  // below A and meets it again below B.
  EXPECT_FALSE(reference::hasDiamond(*Graph("R1>T R2>T").Ref("T")));
  EXPECT_TRUE(reference::hasDiamond(*Graph("R>A R>B A>T B>T").Ref("T")));
}

// EXPECT_EXIT runs its statement in a child process, so the fatal exit with code 2 leaves g usable
// for the second call.
TEST(LinkFatalDeathTest, EndpointWithoutID) {
  Graph g("0 1");
  EXPECT_EXIT(LinkNodes(g[1], g[0]), ::testing::ExitedWithCode(2),
              "^link endpoints must have IDs\n$");
  EXPECT_EXIT(LinkNodes(g[0], g[1]), ::testing::ExitedWithCode(2),
              "^link endpoints must have IDs\n$");
}

TEST(LinkFatalDeathTest, ListsOutOfStep) {
  // a's 1 lists 2 as a child, but b's 2 has no parent.
  Graph a("1>2");
  Graph b("1 2");
  EXPECT_EXIT(LinkNodes(a[1], b[2]), ::testing::ExitedWithCode(2), "^parent/child out of sync\n$");
  EXPECT_EXIT(UnlinkNodes(a[1], b[2]), ::testing::ExitedWithCode(2),
              "^parent/child out of sync\n$");
}

// Neither node is a root, so RootsAll is empty and the fatal error comes before any search.
TEST(LinkFatalDeathTest, DiamondSearchOfACycle) {
  Graph g("A>B>A");
  EXPECT_EXIT(reference::hasDiamond(*g["A"]), ::testing::ExitedWithCode(2),
              "^cyclic graph passed to Node.hasDiamond\n$");
}

}  // namespace
}  // namespace multitree

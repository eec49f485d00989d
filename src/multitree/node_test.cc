/*
 * Checks link queries, removal from node lists, copying and shared ownership on small graphs.
 * Graph builds linked nodes from a spec in which "P>K" makes K a child of P, while NewNode gives a
 * node without links. Several tests probe with a separate object that bears the same ID, so a
 * comparison by address would fail them.
 */
#include <gtest/gtest.h>

#include <string>

#include "multitree/node.h"
#include "multitree/testutil.h"

namespace multitree {
namespace {

using testing::Graph;
using testing::Names;

TEST(Node, FreshNodeIsRootAndLeaf) {
  NodeRef n = NewNode(0, "");
  EXPECT_TRUE(n->IsRoot());
  EXPECT_TRUE(n->IsLeaf());
  EXPECT_FALSE(n->HasParents());
  EXPECT_FALSE(n->HasChildren());
  EXPECT_FALSE(n->IsCompleted());
  EXPECT_EQ(n->Alias, "");
  EXPECT_EQ(n->Created, 0);
}

TEST(Node, OneParentNoChildren) {
  Graph g("P>K");
  const Node& k = *g["K"];
  EXPECT_FALSE(k.IsRoot());
  EXPECT_TRUE(k.IsLeaf());
  EXPECT_TRUE(k.HasParents());
  EXPECT_FALSE(k.HasChildren());
}

TEST(Node, MembershipIsByID) {
  Graph g("1>2 1>3");
  Graph other("2 4");  // separate objects, one with a child's ID
  EXPECT_TRUE(g[1]->HasChild(*other[2]));
  EXPECT_FALSE(g[1]->HasChild(*other[4]));
  EXPECT_TRUE(g[3]->HasParent(*NewNode(1, "elsewhere")));
  EXPECT_FALSE(g[3]->HasParent(*g[2]));
  EXPECT_TRUE(nodesInclude(g[1]->Children(), *other[2]));
  EXPECT_FALSE(nodesInclude({}, *other[2]));
}

TEST(RemoveNode, RemovesOnlyTheFirstMatch) {
  NodeRef a = NewNode(1, "a"), b1 = NewNode(2, "b1"), c = NewNode(3, "c"), b2 = NewNode(2, "b2");
  std::vector<Node*> list = {a.get(), b1.get(), c.get(), b2.get()};
  // The probe's ID 2 matches b1 and b2; only b1, at index 1, goes.
  Result<std::vector<Node*>> out = removeNode(list, *NewNode(2, "probe"));
  ASSERT_TRUE(out);
  EXPECT_EQ(Names(*out), "a c b2");
  EXPECT_EQ(list.size(), 4u);  // the input is left as it was
}

TEST(RemoveNode, MissingIDIsAnError) {
  NodeRef a = NewNode(1, "a");
  Result<std::vector<Node*>> out = removeNode({a.get()}, *NewNode(9, "x"));
  // Stops the test here on success, before error() is read.
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(), "node was not found");
  EXPECT_FALSE(removeNode({}, *a));
}

TEST(Copy, KeepsFieldsDropsLinks) {
  // T has both a parent and a child, so a link kept on either side would show in the copy.
  Graph g("P>T>C");
  Node& t = *g["T"];
  t.Alias = "t";
  t.Created = 10;
  t.Completed = 20;
  NodeRef copy = t.Copy();
  EXPECT_EQ(copy->ID, t.ID);
  EXPECT_EQ(copy->Name, "T");
  EXPECT_EQ(copy->Alias, "t");
  EXPECT_EQ(copy->Created, 10);
  EXPECT_EQ(copy->Completed, 20);
  EXPECT_TRUE(copy->IsRoot() && copy->IsLeaf());
  copy->Completed = 30;
  EXPECT_EQ(t.Completed, 20);
}

TEST(Arena, JoinedGraphStaysAliveThroughAnyHandle) {
  // Handles on the smaller and on the larger graph both keep the joined
  // graph alive after the other is dropped.
  for (bool keepSmall : {true, false}) {
    // Declared outside the inner block so that it outlives both Graph objects.
    NodeRef kept;
    {
      Graph big("1>2>3");
      Graph small("4");
      // Links 3 to 4, making one chain of four nodes reachable from either end.
      appendLink(big[3], small[4]);
      kept = keepSmall ? small.Ref("4") : big.Ref("1");
    }
    EXPECT_EQ(Names(kept->All()), "1 2 3 4");
  }
}

}  // namespace
}  // namespace multitree

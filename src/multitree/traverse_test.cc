/*
 * Checks how a node walks, searches, looks up and copies the graph it is linked into. Most tests
 * build a small graph from a text of links, call methods on a chosen start node and compare the
 * result flattened to a string or an ID list, so the expected texts also fix the order. Two orders
 * occur: Descendants and Ancestors report nodes as the walk meets them, while Roots, Leaves and
 * the whole-graph lists are sorted by ascending ID. Searches are compared through their visitor
 * calls, which include repeated meetings with a node.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multitree/node.h"
#include "multitree/testutil.h"

namespace multitree {
namespace {

using testing::Describe;
using testing::Graph;
using testing::IDs;
using testing::Names;

// R1, R2, A, B, C, D numbered 1 to 6; C's parents are A, R2 in that order.
constexpr const char* kExample = "R1 R2 A B C D  R1>A R1>B A>C A>D R2>C";

std::string StateName(SearchState s) {
  switch (s) {
    case SearchStateWhite:
      return "w";
    case SearchStateGray:
      return "g";
    case SearchStateBlack:
      return "b";
  }
  return "?";
}

// The visitor calls of a search as "name:state" items, e.g. "C:w A:g".
std::string SearchTrace(const Node& start, bool directed) {
  std::string out;
  // Captures out by reference, so the items stand in call order; the space goes before an item,
  // which leaves none at the end.
  SearchVisitor record = [&](Node* n, SearchState s, const StopFunc&) {
    if (!out.empty()) out += ' ';
    out += n->Name + ":" + StateName(s);
  };
  if (directed) {
    start.DepthFirstSearch(record);
  } else {
    start.DepthFirstSearchUndirected(record);
  }
  return out;
}

TEST(WorkedExample, Walks) {
  Graph g(kExample);
  // Depth-first in child order: A's children C and D come before R1's second child B, although B
  // has the lower ID. The start node is left out.
  EXPECT_EQ(Names(g["R1"]->Descendants()), "A C D B");
  EXPECT_EQ(Names(g["C"]->Ancestors()), "A R1 R2");
  EXPECT_EQ(Names(g["C"]->Roots()), "R1 R2");
  EXPECT_EQ(Names(g["R1"]->Leaves()), "B C D");
}

TEST(WorkedExample, WholeGraphFromEveryNode) {
  Graph g(kExample);
  for (const NodeRef& n : g.Nodes()) {
    SCOPED_TRACE(n->Name);
    // R2 is reached from R1 only by going down to C and up again, so these lists have to follow
    // links both ways.
    EXPECT_EQ(Names(n->All()), "R1 R2 A B C D");
    EXPECT_EQ(Names(n->RootsAll()), "R1 R2");
    EXPECT_EQ(Names(n->LeavesAll()), "B C D");
    EXPECT_EQ(n->nextID(), 7);
  }
}

TEST(WorkedExample, UndirectedSearchFromC) {
  Graph g(kExample);
  // Parents are tried before children. C climbs to A and R1, where A is still open (g); B is new
  // and reports R1; back in A, C is open and D is new; last comes C's second parent R2. Each of
  // the five links is met from both ends, which with the start makes eleven calls.
  EXPECT_EQ(SearchTrace(*g["C"], false), "C:w A:w R1:w A:g B:w R1:g C:g D:w A:g R2:w C:g");
}

TEST(WorkedExample, DirectedSearchFromR1) {
  Graph g(kExample);
  EXPECT_EQ(SearchTrace(*g["R1"], true), "R1:w A:w C:w D:w B:w");
}

TEST(WorkedExample, TreeOfA) {
  Graph g(kExample);
  NodeRef tree = g["A"]->Tree();
  EXPECT_EQ(tree->Name, "A");
  EXPECT_FALSE(tree->HasParents());
  EXPECT_EQ(Describe(*tree), "A>C A>D [C<A] [D<A]");
  // The source keeps C's two parents.
  EXPECT_EQ(Names(g["C"]->Parents()), "A R2");
}

TEST(Search, DirectedReportsSecondPathAsBlackAndBackLinkAsGray) {
  Graph diamond("1>2 1>3 2>4 3>4");
  // 4 is finished under 2 before 3 reaches it, hence black. In the cycle below, 1 is still open
  // when 3 links back to it, hence gray.
  EXPECT_EQ(SearchTrace(*diamond[1], true), "1:w 2:w 4:w 3:w 4:b");
  Graph cycle("1>2 2>3 3>1");
  EXPECT_EQ(SearchTrace(*cycle[1], true), "1:w 2:w 3:w 1:g");
}

TEST(Search, UndirectedFromChildReportsParentWhiteThenChildGray) {
  Graph g("P>K");
  EXPECT_EQ(SearchTrace(*g["K"], false), "K:w P:w K:g");
}

TEST(Search, NodesWithTheSameIDAreOneNode) {
  // Two separately built copies of 1>2, joined by a link 2 -> 1' (copy).
  Graph a("1>2");
  Graph b("1>2");
  // Identity goes by ID, not by object: b's node 1 counts as the open node 1, so the search does
  // not go on to b's node 2.
  appendLink(a[2], b[1]);
  // The search meets ID 1 again through the copy and reports it gray.
  EXPECT_EQ(SearchTrace(*a[1], true), "1:w 2:w 1:g");
  EXPECT_EQ(IDs(a[1]->All()), (std::vector<int64_t>{1, 2}));
}

// Stopping at the first call: every search and walk calls its visitor once.
TEST(Stop, AtFirstCallEndsEverySearchAndWalk) {
  Graph g(kExample);
  const Node& c = *g["C"];
  int calls = 0;
  SearchVisitor searchStop = [&](Node*, SearchState, const StopFunc& stop) {
    ++calls;
    stop();
  };
  WalkVisitor walkStop = [&](Node*, const StopFunc& stop) {
    ++calls;
    stop();
  };
  c.DepthFirstSearch(searchStop);
  EXPECT_EQ(calls, 1);
  calls = 0;
  // Without the stop this search would make eleven calls from C, as the worked example shows.
  c.DepthFirstSearchUndirected(searchStop);
  EXPECT_EQ(calls, 1);
  calls = 0;
  c.TraverseDescendants(walkStop);
  EXPECT_EQ(calls, 1);
  calls = 0;
  c.TraverseAncestors(walkStop);
  EXPECT_EQ(calls, 1);
}

TEST(Stop, WalkEndsAtTheNodeWhereItStops) {
  Graph g("R>A R>B A>C A>D C>E");
  std::vector<std::string> seen;
  g["R"]->TraverseDescendants([&](Node* n, const StopFunc& stop) {
    seen.push_back(n->Name);
    if (n->Name == "C") stop();
  });
  // Neither C's child E nor the later D and B are visited.
  EXPECT_EQ(seen, (std::vector<std::string>{"R", "A", "C"}));
}

TEST(Stop, SearchMakesNoCallAfterStop) {
  Graph g("R>A R>B A>C A>D C>E");
  std::vector<std::string> seen;
  // R appears twice because A reports its open parent R before its first child C. The stop at C
  // then cuts off C's own neighbours as well as D and B.
  g["R"]->DepthFirstSearchUndirected([&](Node* n, SearchState, const StopFunc& stop) {
    seen.push_back(n->Name);
    if (n->Name == "C") stop();
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"R", "A", "R", "C"}));
}

// A node's list is read only after the visitor returned for it, so a child
// that the visitor links on the spot is walked too.
TEST(Order, WalkReadsChildrenAfterTheVisitorReturned) {
  Graph g("R>A R>B");
  NodeRef extra = NewNode(9, "X");
  std::vector<std::string> seen;
  g["R"]->TraverseDescendants([&](Node* n, const StopFunc&) {
    seen.push_back(n->Name);
    if (n->Name == "A") appendLink(n, extra.get());
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"R", "A", "X", "B"}));
}

TEST(Order, SearchReadsNeighboursWhenItEntersTheNode) {
  Graph g("R>A R>B");
  NodeRef extra = NewNode(9, "X");
  std::string trace;
  // A is reported white before its neighbours are read, so X, linked inside that call, is still
  // found.
  g["R"]->DepthFirstSearch([&](Node* n, SearchState s, const StopFunc&) {
    trace += n->Name + ":" + StateName(s) + " ";
    if (n->Name == "A") appendLink(n, extra.get());
  });
  EXPECT_EQ(trace, "R:w A:w X:w B:w ");
}

TEST(Collections, LoneNode) {
  Graph g("5");
  const Node& n = *g[5];
  // With no links the node is both root and leaf, so these lists hold the start node itself, while
  // Ancestors and Descendants leave it out.
  for (const auto& list : {n.All(), n.Roots(), n.Leaves(), n.RootsAll(), n.LeavesAll()}) {
    EXPECT_EQ(IDs(list), (std::vector<int64_t>{5}));
  }
  EXPECT_TRUE(n.Ancestors().empty());
  EXPECT_TRUE(n.Descendants().empty());
}

TEST(Collections, NextIDOfLoneNode) {
  struct Case {
    int64_t id;
    int64_t next;
  };
  // The next ID is one above the highest but at least 1: 5 gives 6, while -3 gives 1 rather than
  // -2.
  for (const Case& c : {Case{5, 6}, Case{1, 2}, Case{0, 1}, Case{-3, 1}}) {
    NodeRef n = NewNode(c.id, "n");
    EXPECT_EQ(n->nextID(), c.next) << "ID " << c.id;
  }
}

TEST(Collections, TwoParentsUnderTwoRoots) {
  // T's parents are 3 (under root 9) and 1, in that order.
  Graph g("9>3>T 1>T");
  // The walk climbs through 3 to 9 before it turns to T's second parent 1; Roots puts 1 first
  // because it sorts by ID.
  EXPECT_EQ(Names(g["T"]->Ancestors()), "3 9 1");
  EXPECT_EQ(Names(g["T"]->Roots()), "1 9");
  EXPECT_EQ(Names(g["T"]->RootsAll()), "1 9");
}

TEST(Collections, AscendingIDIsStable) {
  // Leaves with repeating IDs (separately made node objects): equal IDs keep
  // the order in which the walk met them.
  NodeRef root = NewNode(100, "root");
  std::vector<NodeRef> leaves;
  // Common std::sort implementations order short ranges by insertion, which keeps ties in place
  // anyway; sixty entries are enough for an unstable sort to show.
  for (int i = 0; i < 60; ++i) {
    leaves.push_back(NewNode(i % 3, "leaf" + std::to_string(i)));
    appendLink(root.get(), leaves.back().get());
  }
  std::vector<std::string> want;
  // Expected order: leaf0, leaf3 up to leaf57 for ID 0, then leaf1, leaf4 and so on, twenty names
  // for each ID.
  for (int id = 0; id < 3; ++id) {
    for (int i = id; i < 60; i += 3) want.push_back("leaf" + std::to_string(i));
  }
  std::vector<std::string> got;
  for (const Node* n : root->Leaves()) got.push_back(n->Name);
  EXPECT_EQ(got, want);
}

TEST(Lookups, FindTheLowestIDMatchExactly) {
  Graph g("7>3 7>5 3>9");
  g[3]->Name = "milk";
  g[5]->Name = "milk";
  g[9]->Name = "Milk";
  g[5]->Alias = "m";
  g[9]->Alias = "m";
  g[7]->Alias = "top";
  g[3]->Alias = "x";
  // From 9, node 5 is reached only by climbing through 3 to 7 and going down again.
  const Node& from = *g[9];

  EXPECT_EQ(from.Get(5), g[5]);
  EXPECT_EQ(from.Get(4), nullptr);
  EXPECT_EQ(from.GetByName("milk"), g[3]);
  EXPECT_EQ(from.GetByName("Milk"), g[9]);
  EXPECT_EQ(from.GetByName("milk "), nullptr);
  // Both 5 and 9 carry this alias. The lower ID wins even though the lookup starts at 9, so the
  // first match met is not enough.
  EXPECT_EQ(from.GetByAlias("m"), g[5]);
  EXPECT_EQ(from.GetByAlias("M"), nullptr);
  // Every node has an alias: no node matches the empty alias.
  EXPECT_EQ(from.GetByAlias(""), nullptr);
  g[7]->Alias = "";
  g[5]->Alias = "";
  EXPECT_EQ(from.GetByAlias(""), g[5]);
}

TEST(Copies, DeepCopySharesNothing) {
  Graph g(kExample);
  g["D"]->Completed = 1000;
  g["A"]->Alias = "a";
  g["B"]->Created = 42;
  // Copying from C takes in the whole connected graph, and C's parents keep their order A, R2.
  NodeRef copy = g["C"]->DeepCopy();

  EXPECT_EQ(copy->ID, g["C"]->ID);
  EXPECT_EQ(Describe(*copy), Describe(*g["C"]));
  EXPECT_EQ(Describe(*copy), "R1>A R1>B R2>C A>C A>D [A<R1] [B<R1] [C<A,R2] [D<A]");
  for (const Node* c : copy->All()) {
    for (const NodeRef& s : g.Nodes()) EXPECT_NE(c, s.get());
  }
  Node* d = copy->GetByName("D");
  EXPECT_EQ(d->Completed, 1000);
  EXPECT_EQ(copy->GetByName("A")->Alias, "a");
  EXPECT_EQ(copy->GetByName("B")->Created, 42);

  // Changes a field and a link list in the copy, then checks that the source shows neither change.
  d->Completed.reset();
  appendLink(copy->GetByName("B"), NewNode(9, "new").get());
  EXPECT_EQ(g["D"]->Completed, 1000);
  EXPECT_TRUE(g["B"]->IsLeaf());
}

TEST(Copies, CopyOutlivesItsSource) {
  NodeRef copy;
  {
    Graph g(kExample);
    // The graph goes out of scope next, so the returned NodeRef alone must keep the copied nodes
    // alive, including R1 and R2 above A.
    copy = g["A"]->DeepCopy();
  }
  EXPECT_EQ(Names(copy->All()), "R1 R2 A B C D");
}

TEST(Copies, TreeOfATaskUnderADateNode) {
  Graph g("2021-03-01>T P>T T>S");
  NodeRef tree = g["T"]->Tree();
  EXPECT_FALSE(tree->HasParents());
  EXPECT_EQ(Describe(*tree), "T>S [S<T]");
  EXPECT_EQ(g["T"]->Parents().size(), 2u);
}

TEST(Copies, TreeKeepsOnlyTheParentsItWasReachedThrough) {
  // S and Q have second parents (P) outside R's descendants.
  Graph g("R>A R>B A>S P>S B>Q P>Q");
  NodeRef tree = g["R"]->Tree();
  EXPECT_EQ(Describe(*tree), "R>A R>B A>S B>Q [A<R] [B<R] [S<A] [Q<B]");
}

TEST(New, HandsOutTheSameIDUntilLinked) {
  Graph g("1>4");
  // The highest ID in the graph is 4, so New gives 5. It does not link the node, so the second
  // call gives 5 again; once a hangs under 4, the next ID is 6.
  Node* a = g[1]->New("a");
  Node* b = g[1]->New("b");
  EXPECT_EQ(a->ID, 5);
  EXPECT_EQ(b->ID, 5);
  EXPECT_EQ(a->Name, "a");
  EXPECT_TRUE(a->IsRoot() && a->IsLeaf());
  appendLink(g[4], a);
  EXPECT_EQ(g[1]->New("c")->ID, 6);
}

// A chain of 100,000 nodes: the walks and searches keep their own stack.
class LongChain : public ::testing::Test {
 protected:
  static constexpr int kLength = 100'000;

  void SetUp() override {
    head_ = NewNode(1, "n1");
    Node* prev = head_.get();
    for (int i = 2; i <= kLength; ++i) {
      Node* n = prev->NewInArena(i, "n" + std::to_string(i));
      appendLink(prev, n);
      prev = n;
    }
    // prev has moved on to the last node of the chain, the start for the upward walks.
    tail_ = NodeRef(prev);
  }

  NodeRef head_;
  NodeRef tail_;
};

TEST_F(LongChain, WalksAndSearchesDoNotOverflow) {
  EXPECT_EQ(tail_->All().size(), size_t{kLength});
  EXPECT_EQ(head_->Descendants().size(), size_t{kLength - 1});
  EXPECT_EQ(tail_->Ancestors().size(), size_t{kLength - 1});
  EXPECT_EQ(IDs(head_->Leaves()), (std::vector<int64_t>{kLength}));
  EXPECT_EQ(IDs(tail_->Roots()), (std::vector<int64_t>{1}));
  int white = 0;
  head_->DepthFirstSearch([&](Node*, SearchState s, const StopFunc&) {
    if (s == SearchStateWhite) ++white;
  });
  EXPECT_EQ(white, kLength);
  EXPECT_EQ(head_->nextID(), kLength + 1);
  // A copy that recursed once per link would nest about 100,000 calls here.
  NodeRef tree = head_->Tree();
  EXPECT_EQ(tree->Descendants().size(), size_t{kLength - 1});
}

}  // namespace
}  // namespace multitree

#include "multitree/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "multitree/node.h"
#include "multitree/testutil.h"

namespace multitree {
namespace {

using testing::IDs;
using testing::Names;

// Nodes with the given names, IDs 1, 2, ... in order, each in a graph of its
// own. The handles keep them alive; nodes() is the list to sort.
class NodeList {
 public:
  explicit NodeList(const std::vector<std::string>& names) {
    int64_t id = 0;
    for (const std::string& name : names) refs_.push_back(NewNode(++id, name));
  }
  std::vector<Node*> nodes() const {
    std::vector<Node*> out;
    for (const NodeRef& r : refs_) out.push_back(r.get());
    return out;
  }

 private:
  std::vector<NodeRef> refs_;
};

// A small deterministic pseudo-random sequence.
class Lcg {
 public:
  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }

 private:
  uint32_t state_ = 12345;
};

TEST(SortNodesByName, DigitRunsCompareByValueCapitalsFirst) {
  NodeList list({"task 10", "task 2", "Task 3"});
  std::vector<Node*> nodes = list.nodes();
  SortNodesByName(nodes);
  EXPECT_EQ(Names(nodes), "Task 3 task 2 task 10");
}

TEST(SortNodesByName, EqualNamesKeepTheirOrder) {
  NodeList list({"b", "a", "b", "a", "a1", "a01", "b"});
  std::vector<Node*> nodes = list.nodes();
  SortNodesByName(nodes);
  EXPECT_EQ(Names(nodes), "a a a01 a1 b b b");
  EXPECT_EQ(IDs(nodes), (std::vector<int64_t>{2, 4, 6, 5, 1, 3, 7}));
}

// Lists of many lengths, so that the merge runs of every shape occur: the
// result is ordered and, among equal keys, in input order.
TEST(SortNodesByName, OrdersAndKeepsStabilityAtEveryLength) {
  Lcg rnd;
  for (size_t n = 0; n <= 40; ++n) {
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) names.push_back("item " + std::to_string(rnd.Next() % 7));
    NodeList list(names);
    std::vector<Node*> nodes = list.nodes();
    SortNodesByName(nodes);
    ASSERT_EQ(nodes.size(), n);
    for (size_t i = 1; i < nodes.size(); ++i) {
      const Node* a = nodes[i - 1];
      const Node* b = nodes[i];
      ASSERT_TRUE(a->Name < b->Name || (a->Name == b->Name && a->ID < b->ID))
          << "length " << n << " at " << i << ": " << Names(nodes);
    }
  }
}

// The name comparison is not a strict weak order for digits of different
// scripts ("1000" < "Ø" < "٣" < "1000"). The sort must stay in bounds and
// return every node exactly once.
TEST(SortNodesByName, SurvivesAComparisonWithCycles) {
  const std::vector<std::string> pool = {
      "1000",      "\xC3\x98", "\xD9\xA3", "10",   "9", "\xE0\xA5\xA7", "x\xD9\xA3", "x10",
      "x\xC3\x98", "",         "a",        "\xFF", "01"};
  Lcg rnd;
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) names.push_back(pool[rnd.Next() % pool.size()]);
  NodeList list(names);
  std::vector<Node*> nodes = list.nodes();
  SortNodesByName(nodes);

  std::vector<int64_t> ids = IDs(nodes);
  std::sort(ids.begin(), ids.end());
  std::vector<int64_t> want(names.size());
  for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<int64_t>(i + 1);
  EXPECT_EQ(ids, want);
}

TEST(SortNodesByID, AscendingAndStable) {
  NodeList list({"a", "b", "c", "d", "e"});
  std::vector<Node*> nodes = list.nodes();
  nodes[0]->ID = 30;
  nodes[1]->ID = 10;
  nodes[2]->ID = 30;
  nodes[3]->ID = -5;
  nodes[4]->ID = 10;
  SortNodesByID(nodes);
  EXPECT_EQ(Names(nodes), "d b e a c");
}

TEST(SortChildrenByName, SortsTheChildListOnly) {
  testing::Graph g("P>c10 P>B P>c9 Q>c9");
  SortChildrenByName(*g["P"]);
  EXPECT_EQ(Names(g["P"]->Children()), "B c9 c10");
  // The parent lists are untouched: c9 keeps P before Q.
  EXPECT_EQ(Names(g["c9"]->Parents()), "P Q");
  EXPECT_EQ(Names(g["Q"]->Children()), "c9");
}

}  // namespace
}  // namespace multitree

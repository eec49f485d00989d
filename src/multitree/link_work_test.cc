// The work of the link rules on a wide parent and under a deep node: a new
// child is checked without reading the parent's other children nor the
// nodes above the parent, so reading an outline of N lines, however wide or
// deep, reads in proportion to N.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "multitree/import.h"
#include "multitree/link.h"
#include "multitree/node.h"

namespace multitree {
namespace {

// The reads of linking one new node under a parent with `width` children.
int64_t readsOfNewChild(int width) {
  NodeRef parent = NewNode(1, "parent");
  for (int i = 0; i < width; ++i) {
    EXPECT_TRUE(LinkNodes(parent.get(), parent->NewInArena(i + 2, "child")));
  }
  Node* fresh = parent->NewInArena(width + 2, "fresh");
  const int64_t before = LinkRuleReads();
  EXPECT_TRUE(LinkNodes(parent.get(), fresh));
  const int64_t reads = LinkRuleReads() - before;
  // The refusals still see every link, whichever list they read.
  EXPECT_EQ(LinkNodes(parent.get(), fresh).error().Message(), "link already exists");
  EXPECT_EQ(LinkNodes(parent.get(), parent->Children().front()).error().Message(),
            "link already exists");
  return reads;
}

TEST(LinkWorkTest, NewChildOfWideParentReadsNoSibling) {
  const int64_t wide = readsOfNewChild(10000);
  EXPECT_EQ(readsOfNewChild(10), wide);
  EXPECT_LE(wide, 4);
}

// The reads of reading an outline of a root and `lines` lines under it: all
// right under the root (wide), or each under the line before (deep).
int64_t readsOfImport(int lines, bool deep) {
  std::string text = "root\n";
  for (int i = 0; i < lines; ++i) {
    text += std::string(deep ? i + 1 : 1, '\t') + "line " + std::to_string(i) + "\n";
  }
  std::istringstream in(text);
  const int64_t before = LinkRuleReads();
  auto trees = ImportTrees(in);
  const int64_t reads = LinkRuleReads() - before;
  EXPECT_TRUE(trees);
  EXPECT_EQ((*trees)[0]->Descendants().size(), static_cast<size_t>(lines));
  return reads;
}

TEST(LinkWorkTest, OutlineReadsInProportionToItsLines) {
  for (bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "wide");
    const int64_t large = readsOfImport(3000, deep);
    EXPECT_LE(large, 10 * readsOfImport(300, deep));
    EXPECT_LE(large, 4 * 3000);
  }
}

}  // namespace
}  // namespace multitree

#include "multitree/text.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>

#include "multitree/link.h"
#include "multitree/node.h"
#include "multitree/sort.h"
#include "multitree/testutil.h"

namespace multitree {
namespace {

using testing::Graph;
using testing::Names;

TEST(Text, ReadsLikeAString) {
  Text t = "buy milk";
  EXPECT_EQ(t, "buy milk");
  EXPECT_EQ(t, std::string("buy milk"));
  EXPECT_NE(t, Text("buy"));
  EXPECT_LT(t, Text("buy silk"));
  EXPECT_EQ(t + "!", "buy milk!");
  EXPECT_EQ("(" + t, "(buy milk");
  EXPECT_EQ(fmt::format("[{:>10}]", t), "[  buy milk]");
  const std::string copy = t;
  EXPECT_EQ(copy, "buy milk");
  EXPECT_TRUE(Text().empty());
  EXPECT_EQ(Text().view(), "");
}

// Copies, moves and self-references keep their bytes, whatever the source
// does later; a view sees its source's bytes.
TEST(Text, OwnsWhatItCopies) {
  std::string source = "planned";
  Text view = Text::View(source);
  Text copy = view;  // a view's copy owns its bytes
  Text moved = std::move(copy);
  Text part = "xx";
  part = std::string_view(moved).substr(1, 3);
  moved = std::string_view(moved).substr(2);  // from its own bytes
  source[0] = 'P';
  EXPECT_EQ(view, "Planned");
  EXPECT_EQ(moved, "anned");
  EXPECT_EQ(part, "lan");
  EXPECT_TRUE(copy.empty());  // NOLINT: moved from
  view = view.view();  // its own bytes: kept as they are
  EXPECT_EQ(view, "Planned");
}

// The owner of viewed texts lives as long as any graph that holds it,
// across the joining of two graphs, and no longer.
TEST(KeepAlive, OwnerLivesWithTheJoinedGraph) {
  auto texts = std::make_shared<std::string>("viewed name");
  std::weak_ptr<std::string> watch = texts;
  NodeRef big = NewNode(1, "big");
  big->New("second");
  NodeRef small = NewNode(7, "");
  small->Name = Text::View(*texts);
  keepAlive(*small, std::move(texts));
  Node* viewed = small.get();
  ASSERT_TRUE(LinkNodes(big.get(), viewed));  // small's arena moves into big's
  small = NodeRef();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(big->Children().front()->Name, "viewed name");

  NodeRef copy = big->DeepCopy();  // shares nothing: its names are its own
  big = NodeRef();
  viewed = nullptr;
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(copy->Children().front()->Name, "viewed name");
}

// A node's lists grow past the room a builder reserved, shrink and are
// sorted in place, keeping mirror and order.
TEST(NodeList, GrowsShrinksAndSortsInPlace) {
  Graph g("P c3 c1 c2 c10 X");
  reserveLinks(g["P"], 0, 1);
  for (const char* c : {"c3", "c1", "c2", "c10"}) ASSERT_TRUE(LinkNodes(g["P"], g[c]));
  ASSERT_TRUE(LinkNodes(g["X"], g["c1"]));
  EXPECT_EQ(Names(g["P"]->Children()), "c3 c1 c2 c10");
  ASSERT_TRUE(UnlinkNodes(g["P"], g["c1"]));
  EXPECT_EQ(Names(g["P"]->Children()), "c3 c2 c10");
  EXPECT_EQ(Names(g["c1"]->Parents()), "X");
  SortChildrenByName(*g["P"]);
  EXPECT_EQ(Names(g["P"]->Children()), "c2 c3 c10");
  EXPECT_EQ(Names(g["c10"]->Parents()), "P");
}

}  // namespace
}  // namespace multitree

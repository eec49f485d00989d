#include "multitree/text.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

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
  std::string source(Text::KeptSize(7), '\0');
  Text::Keep("planned", source.data());
  Text view = Text::View(source.data());
  Text copy = view;  // a view's copy owns its bytes
  Text moved = std::move(copy);
  Text part = "xx";
  part = std::string_view(moved).substr(1, 3);
  moved = std::string_view(moved).substr(2);  // from its own bytes
  source[source.size() - 7] = 'P';
  EXPECT_EQ(view, "Planned");
  EXPECT_EQ(moved, "anned");
  EXPECT_EQ(part, "lan");
  EXPECT_TRUE(copy.empty());  // NOLINT: moved from
  view = view.view();         // its own bytes: kept as they are
  EXPECT_EQ(view, "Planned");
}

// Texts of every size, around the steps where their kept form's prefix
// grows, read back the same whether kept in a block one after the other and
// viewed, or copied.
TEST(Text, KeptFormsReadBack) {
  const std::vector<size_t> sizes{0, 1, 63, 64, 65, 8191, 8192, 8193, 1 << 20};
  size_t room = 0;
  for (size_t n : sizes) room += Text::KeptSize(n);
  std::string block(room, '\0');
  std::vector<const char*> kept;
  size_t at = 0;
  for (size_t n : sizes) {
    Text::Keep(std::string(n, 'x'), block.data() + at);
    kept.push_back(n == 0 ? nullptr : block.data() + at);
    at += Text::KeptSize(n);
  }
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string want(sizes[i], 'x');
    Text view = Text::View(kept[i]);
    Text copy = view;
    EXPECT_EQ(view.view(), want) << sizes[i];
    EXPECT_EQ(copy.view(), want) << sizes[i];
    EXPECT_EQ(view.empty(), sizes[i] == 0);
    EXPECT_EQ(Text(want).size(), sizes[i]);
  }
}

// A graph's arena frees the texts its names view before the nodes: a
// viewing Text is destroyed without reading its bytes.
TEST(Text, ViewOutlivedByItsBytesIsDestroyedUntouched) {
  auto block = std::make_unique<char[]>(Text::KeptSize(5));
  Text::Keep("freed", block.get());
  auto view = std::make_unique<Text>(Text::View(block.get()));
  EXPECT_EQ(*view, "freed");
  block.reset();
  view.reset();
}

// The owner of viewed texts lives as long as any graph that holds it,
// across the joining of two graphs, and no longer.
TEST(KeepAlive, OwnerLivesWithTheJoinedGraph) {
  auto texts = std::make_shared<std::string>(Text::KeptSize(11), '\0');
  Text::Keep("viewed name", texts->data());
  std::weak_ptr<std::string> watch = texts;
  NodeRef big = NewNode(1, "big");
  big->New("second");
  NodeRef small = NewNode(7, "");
  small->Name = Text::View(texts->data());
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

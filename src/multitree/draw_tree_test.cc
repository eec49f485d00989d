// Drawing a tree piece by piece: the pieces make the same text as the whole
// drawing, and none holds much more than its buffer, however large the
// drawing grows (a chain's grows with the square of its depth).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "multitree/link.h"
#include "multitree/node.h"

namespace multitree {
namespace {

struct Drawn {
  std::string text;
  size_t pieces = 0;
  size_t largest = 0;
};

Drawn draw(const Node& n) {
  Drawn d;
  n.DrawTree({}, [&](std::string_view piece) {
    EXPECT_TRUE(piece.ends_with('\n'));
    d.text += piece;
    ++d.pieces;
    d.largest = std::max(d.largest, piece.size());
  });
  return d;
}

TEST(DrawTreeTest, DeepChainComesInBoundedPieces) {
  constexpr int kDepth = 1500;  // about 4.5 MB of drawing
  NodeRef top = NewNode(1, "step");
  Node* bottom = top.get();
  for (int i = 2; i <= kDepth; ++i) {
    Node* next = top->NewInArena(i, "step");
    appendLink(bottom, next);  // a chain: nothing for the rules to refuse
    bottom = next;
  }
  const Drawn d = draw(*top);
  EXPECT_EQ(d.text, top->StringTree({}));
  EXPECT_GT(d.text.size(), size_t{kDepth} * kDepth * 2);
  // A piece is handed on once it holds 64 KiB: at most one line more.
  const size_t longestLine = 4 * kDepth + 100;
  EXPECT_LE(d.largest, 64 * 1024 + longestLine);
  EXPECT_GE(d.pieces, d.text.size() / (64 * 1024 + longestLine));
}

TEST(DrawTreeTest, SmallTreeComesWhole) {
  NodeRef root = NewNode(1, "root");
  ASSERT_TRUE(LinkNodes(root.get(), root->NewInArena(2, "leaf")));
  const Drawn d = draw(*root);
  EXPECT_EQ(d.pieces, 1u);
  EXPECT_EQ(d.text, root->StringTree({}));
}

}  // namespace
}  // namespace multitree

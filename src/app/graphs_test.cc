#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_testing.h"

namespace app {
namespace {

using testing::AppTest;

using GraphsTest = AppTest;

// Two roots of one connected graph and a root of another: the roots of the
// shared graph come in it, once loaded; a missing node comes as none, and
// an identifier no stored node can have fails as a selector, after the
// nodes before it.
TEST_F(GraphsTest, LoadEachConnectedGraphOnce) {
  auto a = app_->AddRoot("a");
  auto b = app_->AddRoot("b");
  auto c = app_->AddRoot("c");
  ASSERT_TRUE(a && b && c);
  auto below = app_->AddChild("below", Selector((*a)->ID));
  ASSERT_TRUE(below);
  ASSERT_TRUE(app_->LinkNodes(Selector((*b)->ID), Selector((*below)->ID)));

  std::vector<NodeRef> nodes;
  ASSERT_TRUE(app_->GetGraphs({(*a)->ID, 99, (*b)->ID, (*c)->ID}, nodes));
  ASSERT_EQ(nodes.size(), 4u);
  ASSERT_TRUE(nodes[0] && nodes[2] && nodes[3]);
  EXPECT_FALSE(nodes[1]);
  EXPECT_EQ(nodes[2]->ID, (*b)->ID);
  EXPECT_EQ(nodes[2]->Children().front(), nodes[0]->Children().front());
  EXPECT_EQ(nodes[3]->All().size(), 1u);

  auto failed = app_->GetGraphs({(*a)->ID, 0, (*c)->ID}, nodes);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Code(), ErrInvalidSelector);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0]->ID, (*a)->ID);
}

}  // namespace
}  // namespace app

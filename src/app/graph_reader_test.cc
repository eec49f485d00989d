#include "app/graph_reader.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_testing.h"

namespace app {
namespace {

using testing::AppTest;

using GraphReaderTest = AppTest;

// Two roots of one connected graph and a root of another: the shared graph
// is loaded once, and every node comes with the graph it belongs to.
TEST_F(GraphReaderTest, LoadsEachConnectedGraphOnce) {
  auto a = app_->AddRoot("a");
  auto b = app_->AddRoot("b");
  auto c = app_->AddRoot("c");
  ASSERT_TRUE(a && b && c);
  auto below = app_->AddChild("below", Selector((*a)->ID));
  ASSERT_TRUE(below);
  ASSERT_TRUE(app_->LinkNodes(Selector((*b)->ID), Selector((*below)->ID)));

  GraphReader reader(*app_);
  auto first = reader.Get((*a)->ID);
  ASSERT_TRUE(first && *first);
  const int64_t before = app_->Database->StatementsRun();
  auto second = reader.Get((*b)->ID);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(app_->Database->StatementsRun(), before) << "the shared graph was loaded again";
  EXPECT_EQ((*second)->ID, (*b)->ID);
  EXPECT_EQ((*second)->Children().front(), (*first)->Children().front());

  auto other = reader.Get((*c)->ID);
  ASSERT_TRUE(other && *other);
  EXPECT_GT(app_->Database->StatementsRun(), before);
  EXPECT_EQ((*other)->All().size(), 1u);

  auto missing = reader.Get(99);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

}  // namespace
}  // namespace app

#include "sync/session.h"

#include <gtest/gtest.h>

#include "db/temp_dir_testing.h"
#include "sync/sync_testing.h"

namespace syncing {
namespace {

using testing::Device;

// A refusal counts as reported once its line was written (MarkReported): a
// run that stopped before is followed by one that reports it again, even
// with nothing new to send or receive.
TEST(SessionTest, ARefusalNotMarkedReportedIsReportedByTheNextSync) {
  Device a, b;
  for (auto* d : {&a, &b}) {
    const int64_t task = d->Add(d == &a ? "x" : "y");
    d->Do(
        [&](db::Database& g) { return g.UpdateNode(task, {.name = std::nullopt, .alias = "p"}); });
  }
  db::testing::TempDir shared;
  auto ea = a.Open(), eb = b.Open();
  Outcome sent = Sync(*ea, a.Dir(), shared.path());
  ASSERT_EQ(sent.stop, Outcome::Stop::kNone) << sent.error.Message();
  Outcome first = Sync(*eb, b.Dir(), shared.path());
  ASSERT_EQ(first.stop, Outcome::Stop::kNone) << first.error.Message();
  ASSERT_EQ(first.refused.size(), 1u);
  EXPECT_TRUE(first.refused[0].starts_with("alias \"p\" of ")) << first.refused[0];

  Outcome again = Sync(*eb, b.Dir(), std::nullopt);
  EXPECT_EQ(again.received + again.sent, 0);
  EXPECT_EQ(again.refused, first.refused);
  ASSERT_TRUE(eb->MarkReported(again.refusedOps).has_value());
  Outcome after = Sync(*eb, b.Dir(), std::nullopt);
  EXPECT_TRUE(after.refused.empty());
}

}  // namespace
}  // namespace syncing

// A sync killed at each of its steps while it merges another device's
// changes and sends its own (sync_killed.h).
#include "sync_killed.h"

namespace e2e {
namespace {

TEST_F(SyncKilled, MergingAndSending) {
  const long steps = KilledAtEachStep(*a_, {"sync"});
  EXPECT_GT(steps, 10);
  std::cout << "sync killed at each of " << steps << " steps" << std::endl;
}

}  // namespace
}  // namespace e2e

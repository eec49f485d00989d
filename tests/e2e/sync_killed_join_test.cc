// A sync killed at each of its steps while the device joins with tasks of
// its own: they are sent as new, and it gets the rest (sync_killed.h).
#include "sync_killed.h"

namespace e2e {
namespace {

TEST_F(SyncKilled, JoiningWithTasks) {
  const long steps = KilledAtEachStep(*c_, {"sync", shared()});
  EXPECT_GT(steps, 10);
  std::cout << "sync killed at each of " << steps << " steps" << std::endl;
}

}  // namespace
}  // namespace e2e

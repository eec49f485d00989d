#include "sync/engine.h"

#include <gtest/gtest.h>

#include "sync/sync_testing.h"

namespace syncing {
namespace {

using testing::Device;
using Folder = std::map<std::string, std::string>;

TEST(EngineTest, TwoDevicesConverge) {
  Device a, b;
  a.Add("buy milk");
  a.Join();
  b.Add("write letter");
  b.Join();
  Folder folder;
  a.Sync(folder);
  b.Sync(folder);
  a.Sync(folder);
  EXPECT_EQ(a.State(), b.State());
  EXPECT_NE(a.State().find("buy milk"), std::string::npos);
  EXPECT_NE(a.State().find("write letter"), std::string::npos);
  // One day, merged by its date.
  EXPECT_EQ(a.State().find("node 2027-01-02"), a.State().rfind("node 2027-01-02"));
  std::cout << a.State();
}

}  // namespace
}  // namespace syncing

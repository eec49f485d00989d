#include "sync/encoding.h"

#include <gtest/gtest.h>

namespace syncing {
namespace {

TEST(EncodingTest, RefusesWhatIsNoFile) { EXPECT_FALSE(Decode("").has_value()); }

}  // namespace
}  // namespace syncing

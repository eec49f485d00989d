#include "base/try.h"

#include <gtest/gtest.h>

#include <expected>
#include <string>

namespace base {
namespace {

// A lower layer's error, and a layer above with an error type of its own,
// made from the lower one's.
struct LowerError {
  std::string msg;
};
template <typename T>
using Result = std::expected<T, LowerError>;

struct UpperError {
  std::string text;
  UpperError(const LowerError& e) : text("upper: " + e.msg) {}  // NOLINT: the boundary conversion
};

Result<int> Half(int n) {
  if (n % 2 != 0) return std::unexpected(LowerError{"odd"});
  return n / 2;
}

Result<int> Quarter(int n) {
  ARBO_TRY_ASSIGN(int half, Half(n));
  ARBO_TRY_ASSIGN(int quarter, Half(half));
  return quarter;
}

std::expected<void, UpperError> CheckQuarter(int n) {
  ARBO_TRY(Quarter(n));
  return {};
}

TEST(TryTest, PassesValuesOnAndFailuresUp) {
  EXPECT_EQ(Quarter(12), 3);
  EXPECT_EQ(Quarter(6).error().msg, "odd");  // the second step failed
  EXPECT_EQ(Quarter(7).error().msg, "odd");  // the first step failed
}

TEST(TryTest, ConvertsTheErrorAtALayerBoundary) {
  EXPECT_TRUE(CheckQuarter(8).has_value());
  EXPECT_EQ(CheckQuarter(6).error().text, "upper: odd");
}

}  // namespace
}  // namespace base

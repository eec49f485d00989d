#include "multitree/try.h"

#include <gtest/gtest.h>

#include <string>

#include "multitree/error.h"

namespace multitree {
namespace {

// A layer above with an error type of its own, made from the model's.
struct UpperError {
  std::string text;
  UpperError(const Error& e) : text("upper: " + e.msg) {}  // NOLINT: the boundary conversion
};

Result<int> Half(int n) {
  if (n % 2 != 0) return Fail("odd");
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
}  // namespace multitree

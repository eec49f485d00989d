/*
 * Runs one table of texts through ParseInteger and compares each result with the value wanted, or
 * with nothing where the text must be refused.
 */
#include "app/integer.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(ParseInteger, AcceptsOnlyASignedDecimalIn64Bits) {
  struct Case {
    std::string text;
    std::optional<int64_t> want;
  };
  // Both ends of the range stand beside the value one past them, so a limit that is off by one
  // fails.
  const Case cases[] = {
      {"42", 42},
      {"+42", 42},
      {"012", 12},
      {"-5", -5},
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"++5", std::nullopt},
      {" 42", std::nullopt},
      {"42 ", std::nullopt},
      {"12x", std::nullopt},
      {"1_000", std::nullopt},
      {"1,000", std::nullopt},
      {"0x10", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE is no ASCII digit
  };
  // The text is printed because all cases fail at this same line.
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.want) << "text: " << c.text;
}

}  // namespace
}  // namespace app

/*
 * Checks DayWordOffset through its results alone. The first test computes the expected offset for
 * each pair of weekdays, in both spellings; the second runs a table of texts against a fixed
 * Monday, with an empty optional for those that must be refused.
 */
#include "app/day_words.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(DayWordOffset, WeekdaysAreTheNextSuchDayNeverToday) {
  const char* longNames[] = {"sunday",   "monday", "tuesday", "wednesday",
                             "thursday", "friday", "saturday"};
  const char* shortNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  for (int today = 0; today < 7; ++today) {
    for (int wd = 0; wd < 7; ++wd) {
      SCOPED_TRACE(std::string("today ") + longNames[today] + ", word " + longNames[wd]);
      // From Friday (5) to Monday (1) this is (1 - 5 + 7) % 7 = 3; the same day would give 0,
      // hence the separate 7.
      const int want = wd == today ? 7 : (wd - today + 7) % 7;
      EXPECT_EQ(DayWordOffset(longNames[wd], today), want);
      EXPECT_EQ(DayWordOffset(shortNames[wd], today), want);
    }
  }
}

TEST(DayWordOffset, RelativeWordsCountsAndCase) {
  struct Case {
    const char* text;
    std::optional<int> want;
  };
  // The count limit applies before weeks become days, so +3650w gives 25550; +99999999999d is
  // refused for its length, over nine characters, before its digits are read.
  const Case cases[] = {
      {"today", 0},
      {"tomorrow", 1},
      {"yesterday", -1},
      {"TODAY", 0},
      {"Tomorrow", 1},
      {"MoNdAy", 7},
      {"FRI", 4},
      {"+1d", 1},
      {"+2w", 14},
      {"+3650d", 3650},
      {"+3650w", 25550},
      {"+1D", 1},
      {"+2W", 14},
      {"+10d", 10},
      // Not day words: a bare +N stays an identifier, and no other form.
      {"+3", std::nullopt},
      {"3d", std::nullopt},
      {"+0d", std::nullopt},
      {"+01d", std::nullopt},
      {"+3651d", std::nullopt},
      {"+3651w", std::nullopt},
      {"-1d", std::nullopt},
      {"+d", std::nullopt},
      {"+1x", std::nullopt},
      {"+1 d", std::nullopt},
      {" today", std::nullopt},
      {"today ", std::nullopt},
      {"tues", std::nullopt},
      {"mo", std::nullopt},
      {"", std::nullopt},
      {"+99999999999d", std::nullopt},
      {"\xc3\xa9t\xc3\xa9", std::nullopt},
  };
  for (const Case& c : cases) {
    // Today a Monday (1).
    EXPECT_EQ(DayWordOffset(c.text, 1), c.want) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace app

// The words that stand for a day relative to today, read in one place for
// every selector (App::DaySelector) and for the shell completion:
//
//   today, tomorrow, yesterday          0, 1 and -1 days from today
//   monday ... sunday, mon ... sun      the next such day after today: 1 to 7
//                                       days ahead, never today itself
//   +Nd, +Nw                            N days or N weeks from today, for N
//                                       from 1 to 3650 (no leading zero)
//
// Case does not matter ("Monday", "+2W"). A bare "+N" is no day word: it
// stays the identifier N, as every positive integer does.
#pragma once

#include <optional>
#include <string_view>

namespace app {

// The day words that the shell completion offers, in this order; the
// three-letter weekdays and the counted forms are read but not offered.
inline constexpr std::string_view kDayWords[] = {"today",    "tomorrow",  "yesterday", "monday",
                                                 "tuesday",  "wednesday", "thursday",  "friday",
                                                 "saturday", "sunday"};

// The largest N of +Nd and +Nw.
inline constexpr int kMaxDayCount = 3650;

// How many days from today the word stands for, given today's weekday
// (0 for Sunday to 6 for Saturday, as std::tm's tm_wday); none when the
// text is no day word.
[[nodiscard]] std::optional<int> DayWordOffset(std::string_view text, int todayWeekday);

}  // namespace app

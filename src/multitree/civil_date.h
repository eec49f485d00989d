// Calendar dates written as date names ("2021-03-01"), read without any time
// zone: a date name is checked and turned into a count of days since
// 1970-01-01 with std::chrono's civil calendar (year_month_day, sys_days),
// the proleptic Gregorian calendar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace multitree {

struct CivilDate {
  int year = 0;   // 0 to 9999
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to the last day of the month
};

// The date named by a date name: exactly ten bytes, "YYYY-MM-DD" with ASCII
// digits, forming a real Gregorian date. None for any other text.
std::optional<CivilDate> ParseDateName(std::string_view name);

// Days from 1970-01-01 to the date (negative before it).
int64_t DaysFromCivil(const CivilDate& date);

// The date that many days from 1970-01-01 (before it when negative).
CivilDate CivilFromDays(int64_t days);

// The date's name, "YYYY-MM-DD" (a year beyond 9999 gives more digits,
// which is then no date name).
std::string DateName(const CivilDate& date);

// The date name days after the date named (before it when negative); none
// when `name` is no date name.
std::optional<std::string> AddDays(std::string_view name, int64_t days);

// The weekday of the date, 0 for Sunday to 6 for Saturday (std::tm's
// tm_wday).
int Weekday(const CivilDate& date);

// The instants [start, end) of the local day of a date that begins at
// `hour` o'clock on the local clock of that date and ends at the same hour
// of the next date, in the time zone of the process (TZ): 24 hours long,
// or 23 or 25 on a day with a change of the clock. In Unix seconds.
struct DayWindow {
  int64_t start = 0;
  int64_t end = 0;
};
DayWindow LocalDayWindow(const CivilDate& date, int hour);

}  // namespace multitree

// Calendar dates written as date names ("2021-03-01"), read without any time
// zone: a date name is checked and turned into a count of days since
// 1970-01-01 with std::chrono's civil calendar (year_month_day, sys_days),
// the proleptic Gregorian calendar.
#pragma once

#include <cstdint>
#include <optional>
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

}  // namespace multitree

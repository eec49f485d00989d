// The local date, read from the clock: the one place that reads it, so that
// the task graph model reads no clock.
#pragma once

#include <string>

namespace base {

// The current local date as a date name: four-digit year, two-digit month and
// two-digit day joined by hyphens ("2024-03-09"). Read from the clock on each
// call.
std::string TodayDateName();

// The date name of the local date days_from_today days after today (before
// it when negative), by the calendar: -1 is yesterday, 1 tomorrow.
std::string LocalDateName(int days_from_today);

}  // namespace base

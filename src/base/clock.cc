#include "base/clock.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>

namespace base {

std::string TodayDateName() { return LocalDateName(0); }

std::string LocalDateName(int days_from_today) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Counted in calendar days, not in hours: a day of 23 or 25 hours (a
  // change of daylight saving time) moves no date.
  using namespace std::chrono;
  const year_month_day today{year{local.tm_year + 1900},
                             month{static_cast<unsigned>(local.tm_mon + 1)},
                             day{static_cast<unsigned>(local.tm_mday)}};
  const year_month_day d{sys_days{today} + days{days_from_today}};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

}  // namespace base

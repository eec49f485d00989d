#include "multitree/civil_date.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

namespace multitree {
namespace {

// The value of the ASCII digits text[from, from + count), or -1 when some
// byte is not an ASCII digit.
int digits(std::string_view text, size_t from, size_t count) {
  int value = 0;
  for (size_t i = from; i < from + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::chrono::year_month_day civil(const CivilDate& date) {
  return std::chrono::year{date.year} / std::chrono::month{static_cast<unsigned>(date.month)} /
         std::chrono::day{static_cast<unsigned>(date.day)};
}

}  // namespace

std::optional<CivilDate> ParseDateName(std::string_view name) {
  if (name.size() != 10 || name[4] != '-' || name[7] != '-') return std::nullopt;
  CivilDate d{digits(name, 0, 4), digits(name, 5, 2), digits(name, 8, 2)};
  // Any digit that is not one makes its field -1; the calendar decides the
  // rest (month 1 to 12, the day within the month, leap years).
  if (d.year < 0 || d.month < 0 || d.day < 0 || !civil(d).ok()) return std::nullopt;
  return d;
}

int64_t DaysFromCivil(const CivilDate& date) {
  return std::chrono::sys_days{civil(date)}.time_since_epoch().count();
}

CivilDate CivilFromDays(int64_t days) {
  const std::chrono::year_month_day d{std::chrono::sys_days{std::chrono::days{days}}};
  return {static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
          static_cast<int>(static_cast<unsigned>(d.day()))};
}

std::string DateName(const CivilDate& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::optional<std::string> AddDays(std::string_view name, int64_t days) {
  const std::optional<CivilDate> date = ParseDateName(name);
  if (!date) return std::nullopt;
  return DateName(CivilFromDays(DaysFromCivil(*date) + days));
}

int Weekday(const CivilDate& date) {
  return static_cast<int>(std::chrono::weekday{std::chrono::sys_days{civil(date)}}.c_encoding());
}

namespace {

// The instant of `hour` o'clock on the local clock of the date. An hour
// that the clock skips (it jumps past it) counts as the first instant
// after the jump, as mktime reads it.
int64_t localInstant(const CivilDate& date, int hour) {
  std::tm t{};
  t.tm_year = date.year - 1900;
  t.tm_mon = date.month - 1;
  t.tm_mday = date.day;
  t.tm_hour = hour;
  t.tm_isdst = -1;  // whatever the zone's rule is on that date
  return static_cast<int64_t>(std::mktime(&t));
}

}  // namespace

DayWindow LocalDayWindow(const CivilDate& date, int hour) {
  const CivilDate next = CivilFromDays(DaysFromCivil(date) + 1);
  return {localInstant(date, hour), localInstant(next, hour)};
}

}  // namespace multitree

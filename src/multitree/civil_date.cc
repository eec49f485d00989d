#include "multitree/civil_date.h"

#include <chrono>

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

}  // namespace multitree

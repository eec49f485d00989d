/*
 * Reads the clock and formats the current local day as zero-padded year, month and day,
 * hyphen-separated.
 */
#include "multitree/utils.h"

#include <fmt/format.h>

#include <ctime>

namespace multitree {

std::string TodayDateName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace multitree

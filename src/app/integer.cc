/*
 * Settles which characters may appear before converting, so that the conversion itself has only
 * the 64-bit range left to judge.
 */
#include "app/integer.h"

#include <algorithm>
#include <charconv>

namespace app {

std::optional<int64_t> ParseInteger(std::string_view text) {
  const bool signed_text = !text.empty() && (text.front() == '+' || text.front() == '-');
  const std::string_view digits = signed_text ? text.substr(1) : text;
  // Without this check "+-5" would lose its plus below and be read as -5.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars reads a "-" but no "+".
  const std::string_view number = text.front() == '+' ? digits : text;
  int64_t value = 0;
  const char* end = number.data() + number.size();
  auto [ptr, ec] = std::from_chars(number.data(), end, value);
  // What still fails here is a number out of range, such as 9223372036854775808.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace app

#include "app/integer.h"

#include <charconv>

namespace app {

std::optional<int64_t> ParseInteger(std::string_view text) {
  // from_chars takes a "-" but no "+"; a "+" is dropped here, and the digit
  // test after it keeps "+-5" and "++5" out.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace app

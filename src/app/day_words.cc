#include "app/day_words.h"

#include <array>
#include <cctype>
#include <string>

namespace app {

namespace {

// Weekdays in std::tm's numbering, Sunday first, long and short forms.
constexpr std::array<std::string_view, 7> kWeekdays = {"sunday",   "monday", "tuesday", "wednesday",
                                                       "thursday", "friday", "saturday"};
constexpr std::array<std::string_view, 7> kShortWeekdays = {"sun", "mon", "tue", "wed",
                                                            "thu", "fri", "sat"};

// The text in ASCII lower case; none when it is longer than any day word
// or holds a byte beyond ASCII (no day word does).
std::optional<std::string> lowered(std::string_view text) {
  constexpr size_t kLongest = 9;  // "wednesday"
  if (text.size() > kLongest) return std::nullopt;
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return std::nullopt;
    out += static_cast<char>(std::tolower(b));
  }
  return out;
}

// N of "+Nd" or "+Nw" times the days of its unit; none for any other text.
std::optional<int> counted(std::string_view word) {
  if (word.size() < 3 || word.front() != '+') return std::nullopt;
  const char unit = word.back();
  if (unit != 'd' && unit != 'w') return std::nullopt;
  const std::string_view digits = word.substr(1, word.size() - 2);
  if (digits.front() == '0') return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    if (n > kMaxDayCount) return std::nullopt;
  }
  return unit == 'd' ? n : n * 7;
}

}  // namespace

std::optional<int> DayWordOffset(std::string_view text, int todayWeekday) {
  const std::optional<std::string> word = lowered(text);
  if (!word) return std::nullopt;
  if (*word == "today") return 0;
  if (*word == "tomorrow") return 1;
  if (*word == "yesterday") return -1;
  for (int wd = 0; wd < 7; ++wd) {
    if (*word == kWeekdays[wd] || *word == kShortWeekdays[wd]) {
      // 1 to 7 days ahead: a week from today when it is that day.
      const int ahead = ((wd - todayWeekday) % 7 + 7) % 7;
      return ahead == 0 ? 7 : ahead;
    }
  }
  return counted(*word);
}

}  // namespace app

/*
 * Fills a text in one pass from left to right. FillTemplate copies up to each at-sign, asks
 * placeholderLength whether a name starts there, and puts in the value or keeps the at-sign.
 * Inserted values are not scanned again, so an at-sign inside one stays.
 */
#include "template.h"

#include <set>

namespace docgen {

namespace {

bool isNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The length of the placeholder name that starts at text[from], after an
// at-sign; 0 when none starts there.
size_t placeholderLength(std::string_view text, size_t from) {
  size_t end = from;
  while (end < text.size() && isNameChar(text[end])) ++end;
  // An empty name, as in "@@", or one without a closing at-sign is ordinary text.
  if (end == from || end >= text.size() || text[end] != '@') return 0;
  return end - from;
}

}  // namespace

std::expected<std::string, std::string> FillTemplate(std::string_view templ, const Values& values) {
  std::string out;
  std::set<std::string, std::less<>> used;
  size_t i = 0;
  while (i < templ.size()) {
    const size_t at = templ.find('@', i);
    if (at == std::string_view::npos) {
      out.append(templ.substr(i));
      break;
    }
    out.append(templ.substr(i, at - i));
    const size_t len = placeholderLength(templ, at + 1);
    if (len == 0) {
      out += '@';
      i = at + 1;
      continue;
    }
    const std::string_view name = templ.substr(at + 1, len);
    auto value = values.find(name);
    if (value == values.end()) {
      return std::unexpected("no value for the placeholder @" + std::string(name) + "@");
    }
    out += value->second;
    used.emplace(name);
    // Skips the name and both at-signs: for "@X@" at 0, len is 1 and i becomes 3.
    i = at + len + 2;
  }
  for (const auto& [name, value] : values) {
    if (!used.contains(name)) return std::unexpected("the placeholder @" + name + "@ is missing");
  }
  return out;
}

}  // namespace docgen

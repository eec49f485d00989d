/*
 * Builds coloured text by using the Attr value itself as the number in the escape sequence.
 */
#include "multitree/color.h"

#include <fmt/format.h>

namespace multitree {

std::string Colored(const DrawContext& ctx, Attr attr, std::string_view text) {
  if (!ctx.color) return std::string(text);
  return fmt::format("\x1b[{}m{}\x1b[0m", static_cast<int>(attr), text);
}

std::string ColoredLine(const DrawContext& ctx, Attr attr, std::string_view text) {
  std::string line(text);
  // empty() is tested first because back() on an empty string is undefined.
  if (line.empty() || line.back() != '\n') line += '\n';
  if (!ctx.color) return line;
  return fmt::format("\x1b[{}m{}\x1b[0m", static_cast<int>(attr), line);
}

}  // namespace multitree

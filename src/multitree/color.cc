#include "multitree/color.h"

#include <fmt/format.h>

namespace multitree {

namespace {
bool color_enabled = false;
}

void SetColorEnabled(bool on) { color_enabled = on; }

bool ColorEnabled() { return color_enabled; }

std::string Colored(Attr attr, std::string_view text) {
  if (!color_enabled) return std::string(text);
  return fmt::format("\x1b[{}m{}\x1b[0m", static_cast<int>(attr), text);
}

std::string ColoredLine(Attr attr, std::string_view text) {
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  if (!color_enabled) return line;
  return fmt::format("\x1b[{}m{}\x1b[0m", static_cast<int>(attr), line);
}

}  // namespace multitree

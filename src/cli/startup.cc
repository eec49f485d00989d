#include "cli/startup.h"

#include <string>
#include <string_view>

#include "app/selector_words.h"
#include "cli/action.h"

namespace cli {

bool ColorWanted(const char* term, const char* noColor, bool stdoutIsTerminal) {
  if (noColor != nullptr && noColor[0] != '\0') return false;
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return stdoutIsTerminal;
}

bool CompletionRequested(const char* value) {
  return value != nullptr && std::string_view(value) == "nodes";
}

int PrintCompletionWords() {
  auto words = app::SelectorWords();
  // A shell waiting for candidates gains nothing from a message: a failure
  // to read simply offers none.
  if (!words) return 0;
  std::string out;
  for (const std::string& w : *words) {
    // One word per line: a word holding a line break cannot be offered.
    if (w.find_first_of("\n\r") != std::string::npos) continue;
    out += w + "\n";
  }
  if (auto written = writeOut(out); !written) return written.error();
  return 0;
}

}  // namespace cli

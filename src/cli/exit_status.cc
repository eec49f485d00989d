#include "cli/exit_status.h"

#include <algorithm>
#include <cstdlib>

#include "cli/utils.h"

namespace cli {

namespace {

// The primary names of the fourteen original commands.
constexpr std::string_view kOriginalCommands[] = {
    "add",    "alias", "unalias",    "tree",   "check",  "uncheck", "link",
    "unlink", "list",  "list-dates", "rename", "remove", "import",  "stat"};

bool& original() {
  static bool value = true;
  return value;
}

}  // namespace

void NoteCommand(const parser::Command& root, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    for (const auto& cmd : root.commands()) {
      const std::vector<std::string>& names = cmd->names();
      if (std::find(names.begin(), names.end(), arg) == names.end()) continue;
      original() = std::find(std::begin(kOriginalCommands), std::end(kOriginalCommands),
                             names.front()) != std::end(kOriginalCommands);
      return;
    }
  }
}

bool OriginalCommand() { return original(); }

int FailureStatus(const app::Error& e) {
  if (app::BreaksRules(e)) return 2;
  if (!OriginalCommand() && app::IsDatabaseFailure(e)) return 2;
  return 1;
}

void dieOn(const app::Error& e, std::string_view text) {
  writeErrLine(app::BreaksRules(e) ? std::string_view(e.Message()) : text);
  std::exit(FailureStatus(e));
}

void dieOn(const app::Error& e) { dieOn(e, e.Message()); }

void dieOpening(const app::Error& e) {
  writeErrLine(e.Message());
  std::exit(OriginalCommand() ? 1 : 2);
}

}  // namespace cli

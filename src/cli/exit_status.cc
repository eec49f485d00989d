/*
 * Keeps one process-wide flag that NoteCommand sets from the arguments and the failure functions
 * read to choose between status 1 and 2. NoteCommand therefore has to run before an action can
 * fail. The fail functions write the message first, then return the status.
 */
#include "cli/exit_status.h"

#include <algorithm>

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
      // The argument may be any of the command's names, so the primary one is looked up; names
      // cannot be empty here, since arg was found in it.
      original() = std::find(std::begin(kOriginalCommands), std::end(kOriginalCommands),
                             names.front()) != std::end(kOriginalCommands);
      return;
    }
  }
}

bool OriginalCommand() { return original(); }

int FailureStatus(const app::Error& e) {
  // Tested first, so that a broken rule gives 2 for the original commands too.
  if (app::BreaksRules(e)) return kExitRefused;
  if (!OriginalCommand() && app::IsDatabaseFailure(e)) return kExitRefused;
  return kExitFailure;
}

int fail(std::string_view text) {
  writeErrLine(text);
  return kExitFailure;
}

int failOn(const app::Error& e, std::string_view text) {
  writeErrLine(app::BreaksRules(e) ? std::string_view(e.Message()) : text);
  return FailureStatus(e);
}

int failOn(const app::Error& e) { return failOn(e, e.Message()); }

int failOpening(const app::Error& e) {
  writeErrLine(e.Message());
  // The kind of failure is not consulted, unlike in FailureStatus.
  return OriginalCommand() ? kExitFailure : kExitRefused;
}

}  // namespace cli

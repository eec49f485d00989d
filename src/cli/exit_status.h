// The exit statuses of a run, decided here for every command:
//
//   0  The action returned, also after link, remove or import reported
//      failures of single items; help or the version was asked for.
//   1  The action stopped on a failure. For the commands beyond the
//      fourteen original ones: the command ran, and found nothing or
//      failed an item (a node that does not exist, a move the rules
//      refuse).
//   2  A command-line error (the parser's own); a stored link that breaks
//      the multitree rules, for every command; and, for every command
//      beyond the fourteen, a database that cannot be opened, read or
//      written (app::IsDatabaseFailure, or no application handle), so that
//      `arbo find x || echo none` never takes a broken file for "none".
//
// The fourteen original commands (add, alias, unalias, tree, check,
// uncheck, link, unlink, list, list-dates, rename, remove, import, stat)
// keep the statuses they always had: 1 for every failure but a broken rule.
// A new command gets the statuses of scripts without saying so: it reports
// a failure of the layers below through failOn, and a run that found
// nothing or failed an item ends with status 1.
// Actions end the run by returning its status: a failure is written with
// one of the functions here, which give back the status for the action to
// return (`return failOn(e);`), and main exits with it. A step of an
// action that may end the run gives a Step: its value, or the status with
// the message written already.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/errors.h"
#include "parser/parser.h"

namespace cli {

// The statuses by name.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
// A command line that does not fit; for the commands beyond the fourteen
// also a database that cannot be opened, read or written.
inline constexpr int kExitRefused = 2;

// A step of an action: its value, or the exit status of a run that ends
// there, the failure's message written already.
template <typename T = void>
using Step = std::expected<T, int>;

// Notes the command the run selects: the first argument that names a
// command of root, as the parser selects it. Until then, and when none
// does, the statuses are those of the fourteen.
void NoteCommand(const parser::Command& root, const std::vector<std::string>& args);

// Whether the noted command is one of the fourteen original ones.
[[nodiscard]] bool OriginalCommand();

// The status a run ends with on this failure of the layers below.
[[nodiscard]] int FailureStatus(const app::Error& e);

// Writes text to standard error, adding a newline only when it does not
// end in one; kExitFailure.
[[nodiscard]] int fail(std::string_view text);

// fail with the formatted text.
template <typename... Args>
[[nodiscard]] int failf(fmt::format_string<Args...> format, Args&&... args) {
  return fail(fmt::format(format, std::forward<Args>(args)...));
}

// Writes text to standard error for a failure of the layers below and
// gives FailureStatus(e); for a link that breaks the multitree rules, the
// failure's own message instead, as every command writes it.
[[nodiscard]] int failOn(const app::Error& e, std::string_view text);
// failOn with the failure's own message.
[[nodiscard]] int failOn(const app::Error& e);

// Writes the message of a failure to open the application handle: status
// 2 for a command beyond the fourteen, 1 for them.
[[nodiscard]] int failOpening(const app::Error& e);

}  // namespace cli

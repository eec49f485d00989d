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
// a failure of the layers below through dieOn, and a run that found
// nothing or failed an item ends with status 1.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/errors.h"
#include "parser/parser.h"

namespace cli {

// Notes the command the run selects: the first argument that names a
// command of root, as the parser selects it. Until then, and when none
// does, the statuses are those of the fourteen.
void NoteCommand(const parser::Command& root, const std::vector<std::string>& args);

// Whether the noted command is one of the fourteen original ones.
[[nodiscard]] bool OriginalCommand();

// The status a run ends with on this failure of the layers below.
[[nodiscard]] int FailureStatus(const app::Error& e);

// Ends the run on a failure of the layers below with FailureStatus(e),
// writing text to standard error; for a link that breaks the multitree
// rules, the failure's own message instead, as every command writes it.
[[noreturn]] void dieOn(const app::Error& e, std::string_view text);
// dieOn with the failure's own message.
[[noreturn]] void dieOn(const app::Error& e);

// Ends the run when the application handle cannot be opened, with its
// message: status 2 for a command beyond the fourteen, 1 for them.
[[noreturn]] void dieOpening(const app::Error& e);

}  // namespace cli

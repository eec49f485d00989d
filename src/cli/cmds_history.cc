// The commands of the history: history lists the changes kept, newest
// first; undo takes back the newest one not undone. Neither is itself
// recorded.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/integer.h"
#include "cli/action.h"
#include "cli/cmds.h"
#include "cli/exit_status.h"
#include "cli/export_json.h"
#include "cli/utils.h"

namespace cli {

namespace {

// A recorded command line as shown, on a terminal or not: its words are
// quoted already, and every character a terminal would not show as itself
// is an escape of the shell's, so that the line copied from a terminal is
// the same command (quotedForTerminal).
std::string shown(const app::Change& c) { return quotedForTerminal(c.command); }

// The runs as one JSON document in the style of export -j, newest first:
//
//   {"runs":[
//   {"time":"2026-12-15T18:02:11Z","command":"arbo rm -r 1"},
//   ...
//   ]}
std::string historyJson(const std::vector<app::Change>& changes) {
  const bool ascii = drawContext().escape;
  std::string out = "{\"runs\":[";
  for (const app::Change& c : changes) {
    out += &c == &changes.front() ? "\n{\"time\":" : ",\n{\"time\":";
    AppendJsonTime(out, c.time);
    out += ',';
    AppendJsonText(out, "command", shown(c), ascii);
    out += '}';
  }
  out += changes.empty() ? "]}\n" : "\n]}\n";
  return out;
}

}  // namespace

int actionHistory(const std::string& count, bool all, bool json) {
  int64_t limit = -1;
  if (!all) {
    auto n = app::ParseInteger(count);
    if (!n || *n < 1) return fail("Count must be a positive integer");
    limit = *n;
  }
  auto a = openAppUnrecorded();
  if (!a) return a.error();
  auto changes = (*a)->History(limit);
  if (!changes) {
    return failOn(changes.error(),
                  fmt::format("Couldn't read history: {}", changes.error().Message()));
  }
  std::string out;
  if (json) {
    out = historyJson(*changes);
  } else {
    for (const app::Change& c : *changes) {
      out += fmt::format("{}  {}\n", localTime(c.time), shown(c));
    }
  }
  if (auto written = writeOut(out); !written) return written.error();
  (*a)->Close();
  return kExitSuccess;
}

int actionUndo() {
  auto a = openAppUnrecorded();
  if (!a) return a.error();
  auto undone = (*a)->Undo();
  if (!undone) {
    return failOn(undone.error(), fmt::format("Couldn't undo: {}", undone.error().Message()));
  }
  const app::Change& c = undone->change;
  // A refusal after some parts were put back that could not all be.
  const std::string left =
      undone->partsLeftUndone == 0
          ? ""
          : fmt::format("; {} of its parts stay undone", undone->partsLeftUndone);
  switch (undone->outcome) {
    case app::UndoResult::Outcome::NothingToUndo:
      return fail("Nothing to undo");
    case app::UndoResult::Outcome::Conflict:
      return failf("Couldn't undo {} ({}): its rows were changed since by something not recorded{}",
                   shown(c), localTime(c.time), left);
    case app::UndoResult::Outcome::BreaksRules:
      return failf("Couldn't undo {} ({}): link ({}) -> ({}): {}{}", shown(c), localTime(c.time),
                   undone->origin, undone->dest, undone->why, left);
    case app::UndoResult::Outcome::MadeAgain:
      return failf("Couldn't undo {} ({}): {} was made again since, as ({}){}", shown(c),
                   localTime(c.time), undone->why, undone->origin, left);
    case app::UndoResult::Outcome::Damaged:
      return failf("Couldn't undo {} ({}): {}{}", shown(c), localTime(c.time), undone->why, left);
    case app::UndoResult::Outcome::NotThisGraph:
      return failf(
          "Couldn't undo: {} belongs to another graph.db (this one was replaced, or restored "
          "from an older copy); the next change keeps it aside and begins a new history",
          (*a)->HistoryFile);
    case app::UndoResult::Outcome::UnderWay:
      return fail("Couldn't undo: another undo is still under way; nothing was changed");
    case app::UndoResult::Outcome::Undone:
      break;
  }
  if (auto written = writeOut(fmt::format("Undone: {} ({})\n", shown(c), localTime(c.time)));
      !written) {
    return written.error();
  }
  (*a)->Close();
  return kExitSuccess;
}

}  // namespace cli

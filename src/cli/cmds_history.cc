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

void actionHistory(const std::string& count, bool all, bool json) {
  int64_t limit = -1;
  if (!all) {
    auto n = app::ParseInteger(count);
    if (!n || *n < 1) dief("Count must be a positive integer");
    limit = *n;
  }
  auto a = openAppUnrecorded();
  auto changes = a->History(limit);
  if (!changes) {
    dieOn(changes.error(), fmt::format("Couldn't read history: {}", changes.error().Message()));
  }
  std::string out;
  if (json) {
    out = historyJson(*changes);
  } else {
    for (const app::Change& c : *changes) {
      out += fmt::format("{}  {}\n", localTime(c.time), shown(c));
    }
  }
  writeOut(out);
  a->Close();
}

void actionUndo() {
  auto a = openAppUnrecorded();
  auto undone = a->Undo();
  if (!undone) dieOn(undone.error(), fmt::format("Couldn't undo: {}", undone.error().Message()));
  const app::Change& c = undone->change;
  // A refusal after some parts were put back that could not all be.
  const std::string left =
      undone->partsLeftUndone == 0
          ? ""
          : fmt::format("; {} of its parts stay undone", undone->partsLeftUndone);
  switch (undone->outcome) {
    case app::UndoResult::Outcome::NothingToUndo:
      die("Nothing to undo");
    case app::UndoResult::Outcome::Conflict:
      dief("Couldn't undo {} ({}): its rows were changed since by something not recorded{}",
           shown(c), localTime(c.time), left);
    case app::UndoResult::Outcome::BreaksRules:
      dief("Couldn't undo {} ({}): link ({}) -> ({}): {}{}", shown(c), localTime(c.time),
           undone->origin, undone->dest, undone->why, left);
    case app::UndoResult::Outcome::Damaged:
      dief("Couldn't undo {} ({}): {}{}", shown(c), localTime(c.time), undone->why, left);
    case app::UndoResult::Outcome::NotThisGraph:
      dief(
          "Couldn't undo: {} belongs to another graph.db (this one was replaced, or restored "
          "from an older copy); the next change keeps it aside and begins a new history",
          a->HistoryFile);
    case app::UndoResult::Outcome::UnderWay:
      die("Couldn't undo: another undo is still under way; nothing was changed");
    case app::UndoResult::Outcome::Undone:
      break;
  }
  writeOut(fmt::format("Undone: {} ({})\n", shown(c), localTime(c.time)));
  a->Close();
}

}  // namespace cli

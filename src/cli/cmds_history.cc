// The commands of the history: history lists the changes kept, newest
// first; undo takes back the newest one not undone. Neither is itself
// recorded.
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "app/integer.h"
#include "cli/action.h"
#include "cli/cmds.h"
#include "cli/utils.h"
#include "multitree/display.h"

namespace cli {

namespace {

// A recorded command line as shown: its words are quoted already, and on a
// terminal the bytes a terminal would obey are escaped as in names.
std::string shown(const app::Change& c) { return multitree::Displayed(drawContext(), c.command); }

}  // namespace

void actionHistory(const std::string& count, bool all) {
  int64_t limit = -1;
  if (!all) {
    auto n = app::ParseInteger(count);
    if (!n || *n < 1) dief("Count must be a positive integer");
    limit = *n;
  }
  auto a = openAppUnrecorded();
  auto changes = a->History(limit);
  if (!changes) dief("Couldn't read history: {}", changes.error().Message());
  std::string out;
  for (const app::Change& c : *changes) out += fmt::format("{}  {}\n", localTime(c.time), shown(c));
  writeOut(out);
  a->Close();
}

void actionUndo() {
  auto a = openAppUnrecorded();
  auto undone = a->Undo();
  if (!undone) dief("Couldn't undo: {}", undone.error().Message());
  const app::Change& c = undone->change;
  switch (undone->outcome) {
    case app::UndoResult::Outcome::NothingToUndo:
      die("Nothing to undo");
    case app::UndoResult::Outcome::Conflict:
      dief("Couldn't undo {} ({}): its rows were changed since by something not recorded", shown(c),
           localTime(c.time));
    case app::UndoResult::Outcome::Undone:
      break;
  }
  writeOut(fmt::format("Undone: {} ({})\n", shown(c), localTime(c.time)));
  a->Close();
}

}  // namespace cli

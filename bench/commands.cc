/*
 * Turns the identifiers and dates in a Targets into rows of command-line arguments, and builds the
 * text that the import row reads. Nothing is run here: a row only holds the arguments, the setup
 * that must come before them and the kind of database they need. The rows are right only for the
 * database whose targets are passed in, since identifiers and days are written into the arguments
 * as plain text.
 */
#include "bench/commands.h"

#include <fmt/format.h>

namespace bench {

// The link and move rows need a day the task is not on yet. MakePlan picks free_day so: the last
// day, or the one before it when the task itself falls on the last day.
std::vector<Command> Commands(const Targets& t, const std::string& outline_path,
                              const std::string& json_path) {
  auto id = [](int64_t v) { return std::to_string(v); };
  // Values after the arguments are matched by position: setup, writes_errors, into_empty,
  // beside_itself. So false, true sets into_empty, and true, false, true sets the first and third
  // flags. Reordering the flags in Command would change these rows without a compile error.
  return {
      {"add", "add (under today)", {"add", "Benchmark", "task"}, {}},
      {"add-p", "add -p TASK", {"add", "-p", id(t.task), "Benchmark", "subtask"}, {}},
      {"add-r", "add -r (a new root)", {"add", "-r", "Benchmark", "root"}, {}},
      {"alias", "alias TASK", {"alias", id(t.task), "benchalias"}, {}},
      {"unalias", "unalias TASK", {"unalias", id(t.aliased_task)}, {}},
      {"rename", "rename TASK", {"rename", id(t.task), "Renamed", "task"}, {}},
      {"tree", "tree (today)", {"tree"}, {}},
      {"tree-project", "tree PROJECT", {"tree", id(t.project)}, {}},
      {"ls", "ls", {"ls"}, {}},
      {"lsd", "lsd", {"lsd"}, {}},
      {"stat", "stat TASK", {"stat", id(t.task)}, {}},
      {"check", "check TASK", {"check", id(t.task)}, {}},
      {"check-area", "check AREA (100 tasks)", {"check", id(t.area)}, {}},
      {"uncheck", "uncheck TASK", {"uncheck", id(t.done_task)}, {}},
      {"link", "link DAY TASK", {"link", t.free_day, id(t.task)}, {}},
      {"unlink", "unlink DAY TASK", {"unlink", t.second_day, id(t.two_day_task)}, {}},
      {"rm", "rm TASK", {"rm", id(t.task)}, {}},
      {"rm-r", "rm -r AREA", {"rm", "-r", id(t.area)}, {}},
      {"import", "import -p TASK (1,000 lines)", {"import", "-p", id(t.task), outline_path}, {}},
      {"find", "find WORD (1 task in 15)", {"find", "INVOICE"}, {}},
      {"find-folded", "find WORD (non-ASCII)", {"find", "überPRÜFEN"}, {}},
      {"find-open-json", "find -o -j WORD", {"find", "-o", "-j", "INVOICE"}, {}},
      {"move", "move DAY TASK", {"move", t.free_day, id(t.task)}, {}},
      {"move-up", "move PROJECT TASK", {"move", id(t.project), id(t.task)}, {}},
      {"export", "export PROJECT", {"export", id(t.project)}, {}},
      {"export-all", "export (every project)", {"export"}, {}},
      {"export-json", "export -j (whole file)", {"export", "-j"}, {}},
      {"import-json",
       "import (export -j) into an empty file",
       {"import", json_path},
       {},
       false,
       true},
      {"import-json-beside",
       "import (export -j) beside its own tasks",
       {"import", json_path},
       {},
       true,
       false,
       true},
      {"history", "history", {"history"}, {"rm", "-r", id(t.area)}},
      {"undo", "undo (of rm -r AREA)", {"undo"}, {"rm", "-r", id(t.area)}},
      {"agenda", "agenda", {"agenda"}, {}},
      {"agenda-json", "agenda -j", {"agenda", "-j"}, {}},
      {"carry", "carry yesterday (one past day)", {"carry", "yesterday"}, {}},
      {"carry-all", "carry (every past day)", {"carry"}, {}},
  };
}

std::vector<Command> PathCommands(const Targets& t) {
  auto id = [](int64_t v) { return std::to_string(v); };
  // Zero means no area lies wholly in the oldest fifth: 400 tasks give 400 / 5 / 100 - 1 = -1,
  // while 500 give area 0.
  if (t.last_open_task == 0) return {};
  const std::string last = id(t.last_open_task);
  // The new top-level task takes the next identifier.
  const std::vector<std::string> newRoot{"add", "-r", "Benchmark", "root"};
  // Known in advance because generated identifiers run from 1 without gaps. It holds only while
  // newRoot is the first addition to the copy.
  const std::string root = id(t.next_id);
  std::vector<Command> cmds{
      {"path-rm", "rm LAST (last open child)", {"rm", last}, {}},
      {"path-rm-r", "rm -r LAST", {"rm", "-r", last}, {}},
      {"path-check", "check LAST", {"check", last}, {}},
      {"path-uncheck", "uncheck LAST (after check LAST)", {"uncheck", last}, {"check", last}},
      {"path-move", "move NEWROOT LAST (out of its project)", {"move", root, last}, newRoot},
      {"path-link-new", "link NEWROOT AREA", {"link", root, id(t.area)}, newRoot},
      {"path-link-under", "link AREA NEWROOT", {"link", id(t.area), root}, newRoot},
  };
  // No arguments (skipped) in a file of one project.
  cmds.push_back({"path-link-root", "link ROOT LAST (another project)", {}, {}});
  // Must follow the push_back, as back() is the row just added. With 1,000 tasks there is one
  // project and the arguments stay empty; 1,100 make a second.
  if (t.other_project != 0) cmds.back().args = {"link", id(t.other_project), last};
  return cmds;
}

// Leading tabs give the depth. Each chapter has 1 + 9 + 90 = 100 lines, so ten make the 1,000 that
// the import label promises.
std::string Outline() {
  std::string text;
  for (int i = 1; i <= 10; ++i) {
    text += fmt::format("Chapter {}\n", i);
    for (int j = 1; j <= 9; ++j) {
      text += fmt::format("\tSection {}.{}\n", i, j);
      for (int k = 1; k <= 10; ++k) text += fmt::format("\t\tStep {}.{}.{}\n", i, j, k);
    }
  }
  return text;
}

}  // namespace bench

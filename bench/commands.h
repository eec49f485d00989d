// The timed commands: every command of the program, with arguments that make
// it succeed and do real work on a generated database.
#pragma once

#include <string>
#include <vector>

#include "bench/plan.h"

namespace bench {

struct Command {
  std::string key;                // short name for selecting commands ("check-area")
  std::string label;              // what the table shows ("check AREA")
  std::vector<std::string> args;  // the arguments after the program's name
  // Arguments of a run made, untimed, on the fresh copy before each timed
  // run (undo takes back what it did); empty: none.
  std::vector<std::string> setup{};
  bool writes_errors = false;  // reports failures of single items on standard error
  // Runs on an empty database instead of the generated one (import of the
  // generated one's export -j).
  bool into_empty = false;
  // Runs on the generated database with its own export -j as input (an
  // import beside the tasks it holds).
  bool beside_itself = false;
};

// The commands in table order. outline_path is the file that import reads;
// json_path, export -j of the database, which import reads into an empty
// one.
std::vector<Command> Commands(const Targets& t, const std::string& outline_path,
                              const std::string& json_path);

// The "every path" commands: the ones whose loads come after a command has
// given up the tables it read (the last open child of an area and its day
// removed, checked, unchecked or moved; links from and to a new top-level
// task and from a top-level task). None below 500 tasks; link ROOT has no
// arguments (it is skipped) in a file of one project.
std::vector<Command> PathCommands(const Targets& t);

// An outline of 1,000 lines: 10 trees of 9 sections with 10 steps each.
std::string Outline();

}  // namespace bench

// The command table of arbo: the root command with its version option and
// one row per command (commands.cc), registered in the order that help
// lists them. A row holds the command's names, description and grammar and
// the set-up that declares its arguments and options and binds their values
// to its action, the matching function of cmds.h, which gives the run's
// exit status.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cli/version.h"
#include "parser/parser.h"

namespace cli {

// The program's name; its version, kVersion, comes from cli/version.h.
inline constexpr const char* kProgramName = "arbo";

// How many changes history lists unless told otherwise.
inline constexpr const char* kHistoryCount = "20";

// How many days after today agenda shows unless told otherwise.
inline constexpr const char* kAgendaDays = "7";

// Builds the table. today gives the current date name; the set-up functions
// of add, tree and import call it when they run, for their defaults.
[[nodiscard]] std::unique_ptr<parser::Command> BuildCommandTable(
    std::function<std::string()> today);

}  // namespace cli

// Matching a command line against a usage grammar (see parser.h for the
// rules), and storing the values of a successful match.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "cli/parser.h"
#include "cli/parser_grammar.h"

namespace cli {

// Why a command line was refused: the reason that follows "Error: ".
struct MatchError {
  std::string reason;
};

// Matches the arguments against the grammar of cmd. On success stores the
// matched values into the command's arguments and options; on failure
// leaves them as they were. The reason is "incorrect usage" for a misfit.
std::expected<void, MatchError> MatchAndStore(const GrammarElem& grammar, const Command& cmd,
                                              const std::vector<std::string>& args);

}  // namespace cli

// Matching a command line against a usage grammar (see parser.h for the
// rules), and storing the values of a successful match.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "parser/error.h"
#include "parser/grammar.h"
#include "parser/parser.h"

namespace parser {

// The work one match did, for tests that guard against slow matching: one
// step for every grammar element entered, continuation tried, argument
// looked at, taken or given back. Matching is linear in the arguments when
// what follows each repetition looks at a bounded number of them: a
// repetition that ends the grammar ("[-r] [-v] NODE...") or is followed by
// single arguments ("NODES... LAST").
struct MatchStats {
  size_t steps = 0;
};

// Matches the arguments against the grammar of cmd. On success stores the
// matched values into the command's arguments and options; on failure
// leaves them as they were. The failure's message is the reason that
// follows "Error: ": "incorrect usage" for a misfit. When stats is given, it
// receives the work done.
[[nodiscard]] Status MatchAndStore(const GrammarElem& grammar, const Command& cmd,
                                   const std::vector<std::string>& args,
                                   MatchStats* stats = nullptr);

}  // namespace parser

// Reading a command line into tokens for matching (see parser.h for the
// rules): which arguments are positional, which name a declared option and
// with what value, which are undeclared options, and where "--" ends the
// options. The matcher and its reference test share it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "parser/error.h"
#include "parser/parser.h"

namespace parser {

// One command-line argument as matching sees it. Clustered boolean short
// options (-rv) are split into one token each.
struct ArgToken {
  enum class Kind {
    Positional,  // takes the place of a positional argument
    Option,      // a declared option of the command
    Unknown,     // an undeclared or malformed option: matches nothing
    DoubleDash,  // "--": everything after it is positional
  };
  ArgToken(Kind k, std::string t, Option* o = nullptr) : kind(k), text(std::move(t)), opt(o) {}

  Kind kind;
  std::string text;  // the argument as typed
  Option* opt = nullptr;
  std::optional<std::string> joined;  // a text option's value in the same argument
  bool flag = true;                   // a boolean option's value
};

// The tokens of the arguments for cmd's options. Fails only on a boolean
// option given an "=value" that is not a truth value, naming both.
[[nodiscard]] Result<std::vector<ArgToken>> Tokenize(const Command& cmd,
                                                     const std::vector<std::string>& args);

}  // namespace parser

// Usage grammars read into element trees (see parser.h for the notation).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "parser/error.h"
#include "parser/parser.h"

namespace parser {

// One element of a usage grammar.
struct GrammarElem {
  enum class Kind {
    Seq,       // the children in order
    Choice,    // exactly one of the children (each a Seq)
    Optional,  // the one child, or nothing
    Arg,       // a positional argument, once or (repeated) one or more times
    Opt,       // one declared option
    Options,   // any number of declared options
  };
  Kind kind = Kind::Seq;
  std::vector<GrammarElem> children;
  Argument* arg = nullptr;
  bool repeated = false;
  Option* opt = nullptr;

  static GrammarElem Of(Kind kind) {
    GrammarElem e;
    e.kind = kind;
    return e;
  }
};

// Reads a grammar, resolving argument and option names against the
// command's declarations. Fails with a reason on malformed notation or an
// undeclared name.
[[nodiscard]] Result<GrammarElem> ParseGrammar(std::string_view grammar, const Command& cmd);

}  // namespace parser

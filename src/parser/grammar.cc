/*
 * Turns a usage grammar into a tree of GrammarElem nodes whose argument and option leaves point at
 * the command's own declarations. The text is first split into tokens, then a recursive descent
 * reader consumes them left to right through one shared position. The first failure in either
 * stage ends the parse and is returned as an Error. The leaves hold raw pointers taken from the
 * Command, so its arguments and options must outlive the tree.
 */
#include "parser/grammar.h"

#include <cctype>

#include "base/try.h"

namespace parser {

namespace {

struct GrammarToken {
  enum class Kind { Open, Close, Bar, Dots, Options, Name, Opt, End };
  Kind kind;
  std::string text;  // Name: the argument name; Opt: "-p" or "--predecessor"
};

bool isUpperWordChar(char c) {
  return std::isupper(static_cast<unsigned char>(c)) ||
         std::isdigit(static_cast<unsigned char>(c)) || c == '_';
}

// A hyphen does not end the word, so --dry-run stays whole.
bool endsOptWord(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '[' || c == ']' || c == '|' ||
         c == '=';
}

Result<std::vector<GrammarToken>> tokenize(std::string_view g) {
  using K = GrammarToken::Kind;
  std::vector<GrammarToken> out;
  size_t i = 0;
  while (i < g.size()) {
    char c = g[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (g.substr(i).starts_with("[OPTIONS]")) {
      // Tested before the plain bracket, which would otherwise open a group and read OPTIONS as an
      // argument name.
      out.push_back({K::Options, {}});
      i += 9;
    } else if (c == '[') {
      out.push_back({K::Open, {}});
      ++i;
    } else if (c == ']') {
      out.push_back({K::Close, {}});
      ++i;
    } else if (c == '|') {
      out.push_back({K::Bar, {}});
      ++i;
    } else if (g.substr(i).starts_with("...")) {
      out.push_back({K::Dots, {}});
      i += 3;
    } else if (c == '-') {
      size_t start = i;
      while (i < g.size() && !endsOptWord(g[i])) ++i;
      out.push_back({K::Opt, std::string(g.substr(start, i - start))});
      // "=<value>" only names the value for the reader.
      if (i < g.size() && g[i] == '=') {
        // Stops at "]" and "|" too, so in [-p=ID] the bracket is left to close its group.
        while (i < g.size() && !std::isspace(static_cast<unsigned char>(g[i])) && g[i] != ']' &&
               g[i] != '|') {
          ++i;
        }
      }
    } else if (std::isupper(static_cast<unsigned char>(c))) {
      // Only the first character must be a capital letter; digits and underscores may follow. A
      // lower-case letter ends the name and then fails as unexpected.
      size_t start = i;
      while (i < g.size() && isUpperWordChar(g[i]) && !g.substr(i).starts_with("...")) ++i;
      out.push_back({K::Name, std::string(g.substr(start, i - start))});
    } else {
      return Fail("unexpected character '" + std::string(1, c) + "'");
    }
  }
  out.push_back({K::End, {}});
  return out;
}

// Recursive descent over the tokens:
//   choice := seq ("|" seq)*
//   seq    := item*
//   item   := "[" choice "]" | NAME ["..."] | OPT | "[OPTIONS]"
class GrammarReader {
 public:
  GrammarReader(std::vector<GrammarToken> tokens, const Command& cmd)
      : tokens_(std::move(tokens)), cmd_(cmd) {}

  Result<GrammarElem> read() {
    ARBO_TRY_ASSIGN(GrammarElem elem, choice());
    // choice() returns only at End or at a "]" that it did not open, so anything but End here is a
    // stray bracket.
    if (peek() != GrammarToken::Kind::End) return Fail("unbalanced \"]\"");
    return elem;
  }

 private:
  using K = GrammarToken::Kind;

  // Needs no bounds check: tokenize ends the list with End, and no rule steps past that token.
  K peek() const { return tokens_[pos_].kind; }

  Result<GrammarElem> choice() {
    GrammarElem alternatives = GrammarElem::Of(GrammarElem::Kind::Choice);
    for (;;) {
      ARBO_TRY_ASSIGN(GrammarElem s, seq());
      alternatives.children.push_back(std::move(s));
      if (peek() != K::Bar) break;
      ++pos_;
    }
    // A lone sequence is returned unwrapped, so a Choice node has at least two branches: "A|B"
    // gives a Choice of two, "A" just its Seq.
    if (alternatives.children.size() == 1) return std::move(alternatives.children.front());
    return alternatives;
  }

  // Stops before End, "|" or "]" without consuming it, leaving the caller to judge it. An empty
  // sequence is valid, so "[]" becomes an Optional around an empty Seq.
  Result<GrammarElem> seq() {
    GrammarElem s = GrammarElem::Of(GrammarElem::Kind::Seq);
    for (;;) {
      switch (peek()) {
        case K::End:
        case K::Bar:
        case K::Close:
          return s;
        case K::Dots:
          return Fail("\"...\" must follow an argument name");
        case K::Open: {
          ++pos_;
          ARBO_TRY_ASSIGN(GrammarElem inner, choice());
          if (peek() != K::Close) return Fail("missing \"]\"");
          ++pos_;
          GrammarElem opt = GrammarElem::Of(GrammarElem::Kind::Optional);
          opt.children.push_back(std::move(inner));
          s.children.push_back(std::move(opt));
          break;
        }
        case K::Options:
          ++pos_;
          s.children.push_back(GrammarElem::Of(GrammarElem::Kind::Options));
          break;
        case K::Name: {
          ARBO_TRY_ASSIGN(auto arg, findArg(tokens_[pos_].text));
          ++pos_;
          bool repeated = peek() == K::Dots;
          if (repeated) {
            // A list argument may also stand without the dots; it then keeps repeated false.
            if (!arg->isList) {
              return Fail("argument " + arg->name + " holds one value, not \"...\"");
            }
            ++pos_;
          }
          GrammarElem e = GrammarElem::Of(GrammarElem::Kind::Arg);
          e.arg = arg;
          e.repeated = repeated;
          s.children.push_back(std::move(e));
          break;
        }
        case K::Opt: {
          ARBO_TRY_ASSIGN(auto opt, findOpt(tokens_[pos_].text));
          ++pos_;
          GrammarElem e = GrammarElem::Of(GrammarElem::Kind::Opt);
          e.opt = opt;
          s.children.push_back(std::move(e));
          break;
        }
      }
    }
  }

  Result<Argument*> findArg(const std::string& name) const {
    for (const auto& a : cmd_.arguments()) {
      if (a->name == name) return a.get();
    }
    return Fail("undeclared argument " + name);
  }

  Result<Option*> findOpt(const std::string& word) const {
    for (const auto& o : cmd_.options()) {
      const OptionNames& n = o->names;
      // The word still carries its hyphens. Without the test for an empty long name, a bare "--"
      // would match an option that has only a short one.
      if ((n.shortName != 0 && word == std::string{'-', n.shortName}) ||
          (!n.longName.empty() && word == "--" + n.longName)) {
        return o.get();
      }
    }
    return Fail("undeclared option " + word);
  }

  std::vector<GrammarToken> tokens_;
  size_t pos_ = 0;
  const Command& cmd_;
};

}  // namespace

Result<GrammarElem> ParseGrammar(std::string_view grammar, const Command& cmd) {
  ARBO_TRY_ASSIGN(std::vector<GrammarToken> tokens, tokenize(grammar));
  return GrammarReader(std::move(tokens), cmd).read();
}

}  // namespace parser

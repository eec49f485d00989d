#include "cli/parser_grammar.h"

#include <cctype>

namespace cli {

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

bool endsOptWord(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '[' || c == ']' || c == '|' ||
         c == '=';
}

std::expected<std::vector<GrammarToken>, std::string> tokenize(std::string_view g) {
  using K = GrammarToken::Kind;
  std::vector<GrammarToken> out;
  size_t i = 0;
  while (i < g.size()) {
    char c = g[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (g.substr(i).starts_with("[OPTIONS]")) {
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
        while (i < g.size() && !std::isspace(static_cast<unsigned char>(g[i])) && g[i] != ']' &&
               g[i] != '|') {
          ++i;
        }
      }
    } else if (std::isupper(static_cast<unsigned char>(c))) {
      size_t start = i;
      while (i < g.size() && isUpperWordChar(g[i]) && !g.substr(i).starts_with("...")) ++i;
      out.push_back({K::Name, std::string(g.substr(start, i - start))});
    } else {
      return std::unexpected("unexpected character '" + std::string(1, c) + "'");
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

  std::expected<GrammarElem, std::string> read() {
    auto elem = choice();
    if (!elem) return elem;
    if (peek() != GrammarToken::Kind::End) return std::unexpected("unbalanced \"]\"");
    return elem;
  }

 private:
  using K = GrammarToken::Kind;

  K peek() const { return tokens_[pos_].kind; }

  std::expected<GrammarElem, std::string> choice() {
    GrammarElem alternatives = GrammarElem::Of(GrammarElem::Kind::Choice);
    for (;;) {
      auto s = seq();
      if (!s) return s;
      alternatives.children.push_back(std::move(*s));
      if (peek() != K::Bar) break;
      ++pos_;
    }
    if (alternatives.children.size() == 1) return std::move(alternatives.children.front());
    return alternatives;
  }

  std::expected<GrammarElem, std::string> seq() {
    GrammarElem s = GrammarElem::Of(GrammarElem::Kind::Seq);
    for (;;) {
      switch (peek()) {
        case K::End:
        case K::Bar:
        case K::Close:
          return s;
        case K::Dots:
          return std::unexpected("\"...\" must follow an argument name");
        case K::Open: {
          ++pos_;
          auto inner = choice();
          if (!inner) return inner;
          if (peek() != K::Close) return std::unexpected("missing \"]\"");
          ++pos_;
          GrammarElem opt = GrammarElem::Of(GrammarElem::Kind::Optional);
          opt.children.push_back(std::move(*inner));
          s.children.push_back(std::move(opt));
          break;
        }
        case K::Options:
          ++pos_;
          s.children.push_back(GrammarElem::Of(GrammarElem::Kind::Options));
          break;
        case K::Name: {
          auto arg = findArg(tokens_[pos_].text);
          if (!arg) return std::unexpected(arg.error());
          ++pos_;
          bool repeated = peek() == K::Dots;
          if (repeated) {
            if (!(*arg)->isList) {
              return std::unexpected("argument " + (*arg)->name + " holds one value, not \"...\"");
            }
            ++pos_;
          }
          GrammarElem e = GrammarElem::Of(GrammarElem::Kind::Arg);
          e.arg = *arg;
          e.repeated = repeated;
          s.children.push_back(std::move(e));
          break;
        }
        case K::Opt: {
          auto opt = findOpt(tokens_[pos_].text);
          if (!opt) return std::unexpected(opt.error());
          ++pos_;
          GrammarElem e = GrammarElem::Of(GrammarElem::Kind::Opt);
          e.opt = *opt;
          s.children.push_back(std::move(e));
          break;
        }
      }
    }
  }

  std::expected<Argument*, std::string> findArg(const std::string& name) const {
    for (const auto& a : cmd_.arguments()) {
      if (a->name == name) return a.get();
    }
    return std::unexpected("undeclared argument " + name);
  }

  std::expected<Option*, std::string> findOpt(const std::string& word) const {
    for (const auto& o : cmd_.options()) {
      const OptionNames& n = o->names;
      if ((n.shortName != 0 && word == std::string{'-', n.shortName}) ||
          (!n.longName.empty() && word == "--" + n.longName)) {
        return o.get();
      }
    }
    return std::unexpected("undeclared option " + word);
  }

  std::vector<GrammarToken> tokens_;
  size_t pos_ = 0;
  const Command& cmd_;
};

}  // namespace

std::expected<GrammarElem, std::string> ParseGrammar(std::string_view grammar, const Command& cmd) {
  auto tokens = tokenize(grammar);
  if (!tokens) return std::unexpected(tokens.error());
  return GrammarReader(std::move(*tokens), cmd).read();
}

}  // namespace cli

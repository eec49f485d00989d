// The matcher as it was first written, kept as the reference the shared-
// state matcher is tested against: every command line of up to three words
// chosen to give every kind of token that matching tells apart, and of up
// to four words that steer backtracking most, must get the same verdict,
// reason and stored values from both, for grammars shaped like the command
// table's and for grammars that need backtracking. This matcher copies its
// whole state at every step, so it is only fit for short command lines. Both
// read the line with the real tokenizer (Tokenize, whose cases are in
// parser_test.cc), so what is compared is the matching alone.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/grammar.h"
#include "parser/match.h"
#include "parser/parser.h"
#include "parser/tokens.h"

namespace parser {
namespace literal {

namespace {

// A value that a successful match stores.
struct Binding {
  Argument* arg = nullptr;
  Option* opt = nullptr;
  std::string text;
  bool flag = false;

  static Binding OfArg(Argument* arg, std::string text) {
    Binding b;
    b.arg = arg;
    b.text = std::move(text);
    return b;
  }
  static Binding OfOpt(Option* opt, std::string text, bool flag) {
    Binding b;
    b.opt = opt;
    b.text = std::move(text);
    b.flag = flag;
    return b;
  }
};

struct State {
  std::vector<ArgToken> rest;
  std::vector<Binding> bound;
};

using Cont = std::function<bool(State)>;

constexpr const char* kIncorrectUsage = "incorrect usage";

// A "--" met as the next argument is dropped.
void dropDoubleDash(State& s) {
  if (!s.rest.empty() && s.rest.front().kind == ArgToken::Kind::DoubleDash) {
    s.rest.erase(s.rest.begin());
  }
}

// Whether the token can be the value of a text option given as the next
// argument: a plain argument that does not begin with "-" (it may be empty).
bool isSeparateValue(const std::vector<ArgToken>& rest, size_t i) {
  return i < rest.size() && rest[i].kind == ArgToken::Kind::Positional &&
         !rest[i].text.starts_with('-');
}

bool takesSeparateValue(const ArgToken& t) { return !t.opt->isBool && !t.joined; }

// Looks through the leading options for one that satisfies want, passing
// over other declared options with their values and over "-". Stops at a
// positional argument, an undeclared option or "--".
template <typename Pred>
std::optional<size_t> scanOptions(const State& s, Pred want) {
  for (size_t i = 0; i < s.rest.size(); ++i) {
    const ArgToken& t = s.rest[i];
    switch (t.kind) {
      case ArgToken::Kind::DoubleDash:
      case ArgToken::Kind::Unknown:
        return std::nullopt;
      case ArgToken::Kind::Positional:
        if (t.text != "-") return std::nullopt;
        break;
      case ArgToken::Kind::Option:
        if (want(t.opt)) return i;
        if (takesSeparateValue(t) && isSeparateValue(s.rest, i + 1)) ++i;
        break;
    }
  }
  return std::nullopt;
}

// Takes the option at index i (with its value) out of the remaining
// arguments and records its value. Fails when a text option has no value.
bool takeOption(State& s, size_t i) {
  const ArgToken& t = s.rest[i];
  size_t count = 1;
  std::string value;
  if (t.opt->isBool) {
    // the token holds the flag's value
  } else if (t.joined) {
    value = *t.joined;
  } else if (isSeparateValue(s.rest, i + 1)) {
    value = s.rest[i + 1].text;
    count = 2;
  } else {
    return false;
  }
  s.bound.push_back(Binding::OfOpt(t.opt, std::move(value), t.flag));
  s.rest.erase(s.rest.begin() + static_cast<std::ptrdiff_t>(i),
               s.rest.begin() + static_cast<std::ptrdiff_t>(i + count));
  return true;
}

bool match(const GrammarElem& e, State s, const Cont& k);

bool matchSeq(const std::vector<GrammarElem>& items, size_t idx, State s, const Cont& k) {
  if (idx == items.size()) return k(std::move(s));
  return match(items[idx], std::move(s),
               [&](State next) { return matchSeq(items, idx + 1, std::move(next), k); });
}

// One positional argument, then (when repeated) as many more as lead to a
// match, trying the longest run first.
bool matchArg(const GrammarElem& e, State s, const Cont& k) {
  dropDoubleDash(s);
  if (s.rest.empty() || s.rest.front().kind != ArgToken::Kind::Positional) return false;
  s.bound.push_back(Binding::OfArg(e.arg, s.rest.front().text));
  s.rest.erase(s.rest.begin());
  if (e.repeated && matchArg(e, s, k)) return true;
  return k(std::move(s));
}

bool matchOpt(const Option* want, State s, const Cont& k) {
  dropDoubleDash(s);
  auto i = scanOptions(s, [want](const Option* o) { return o == want; });
  if (!i || !takeOption(s, *i)) return false;
  return k(std::move(s));
}

// Any number of declared options, trying the most first.
bool matchOptions(State s, const Cont& k) {
  dropDoubleDash(s);
  if (auto i = scanOptions(s, [](const Option*) { return true; })) {
    State taken = s;
    if (takeOption(taken, *i) && matchOptions(std::move(taken), k)) return true;
  }
  return k(std::move(s));
}

bool match(const GrammarElem& e, State s, const Cont& k) {
  switch (e.kind) {
    case GrammarElem::Kind::Seq:
      return matchSeq(e.children, 0, std::move(s), k);
    case GrammarElem::Kind::Choice:
      for (const auto& alt : e.children) {
        if (match(alt, s, k)) return true;
      }
      return false;
    case GrammarElem::Kind::Optional:
      return match(e.children.front(), s, k) || k(std::move(s));
    case GrammarElem::Kind::Arg:
      return matchArg(e, std::move(s), k);
    case GrammarElem::Kind::Opt:
      return matchOpt(e.opt, std::move(s), k);
    case GrammarElem::Kind::Options:
      return matchOptions(std::move(s), k);
  }
  return false;
}

void store(const std::vector<Binding>& bound) {
  std::set<Argument*> cleared;  // lists given on the command line replace their default
  for (const Binding& b : bound) {
    if (b.arg != nullptr) {
      if (!b.arg->isList) {
        b.arg->text = b.text;
        continue;
      }
      if (cleared.insert(b.arg).second) b.arg->list.clear();
      b.arg->list.push_back(b.text);
    } else if (b.opt->isBool) {
      b.opt->flag = b.flag;
    } else {
      b.opt->text = b.text;
    }
  }
}

}  // namespace

Status MatchAndStore(const GrammarElem& grammar, const Command& cmd,
                     const std::vector<std::string>& args) {
  auto tokens = Tokenize(cmd, args);
  if (!tokens) return std::unexpected(tokens.error());

  std::vector<Binding> result;
  State start;
  start.rest = std::move(*tokens);
  bool fits = match(grammar, std::move(start), [&result](State s) {
    dropDoubleDash(s);
    if (!s.rest.empty()) return false;
    result = std::move(s.bound);
    return true;
  });
  if (!fits) return Fail(kIncorrectUsage);
  store(result);
  return {};
}

}  // namespace literal

namespace {

// A command declaring everything the grammars below name.
std::unique_ptr<Command> declarations() {
  auto c = std::make_unique<Command>("prog", "d");
  c->StringArg("A", "a0", "a");
  c->StringArg("B", "b0", "b");
  c->StringsArg("L", {"l0"}, "l");
  c->StringsArg("M", {}, "m");
  c->BoolOpt({'r', "root"}, false, "r");
  c->BoolOpt({'v', "verbose"}, true, "v");
  c->StringOpt({'p', "predecessor"}, "D", "p");
  c->StringOpt({0, "yes"}, "", "yes");
  return c;
}

// The verdict and every stored value, as one text.
std::string outcome(const Status& fit, const Command& c) {
  std::string out = fit ? "fits" : "error: " + fit.error().Message();
  for (const auto& a : c.arguments()) {
    out += " " + a->name + "=";
    if (!a->isList) {
      out += "<" + a->text + ">";
      continue;
    }
    for (const auto& t : a->list) out += "<" + t + ">";
  }
  for (const auto& o : c.options())
    out += o->isBool ? (o->flag ? " 1" : " 0") : " <" + o->text + ">";
  return out;
}

using Matcher = Status (*)(const GrammarElem&, const Command&, const std::vector<std::string>&);

Status current(const GrammarElem& g, const Command& c, const std::vector<std::string>& args) {
  return MatchAndStore(g, c, args);
}

// One matcher with its own declarations and grammar, put back to the
// defaults before every line.
class Subject {
 public:
  Subject(Matcher m, const std::string& grammar) : m_(m), c_(declarations()) {
    auto g = ParseGrammar(grammar, *c_);
    EXPECT_TRUE(g.has_value()) << grammar;
    if (g) g_ = std::move(*g);
  }

  std::string run(const std::vector<std::string>& args) {
    for (const auto& a : c_->arguments()) {
      a->text = a->defaultText;
      a->list = a->defaultList;
    }
    for (const auto& o : c_->options()) {
      o->text = o->defaultText;
      o->flag = o->defaultBool;
    }
    return outcome(m_(g_, *c_, args), *c_);
  }

 private:
  Matcher m_;
  std::unique_ptr<Command> c_;
  GrammarElem g_;
};

// Calls f with every list of up to maxLen words drawn from words.
void forEachLine(const std::vector<std::string>& words, size_t maxLen,
                 const std::function<void(const std::vector<std::string>&)>& f) {
  std::vector<std::string> line;
  std::function<void()> extend = [&] {
    f(line);
    if (line.size() == maxLen) return;
    for (const auto& w : words) {
      line.push_back(w);
      extend();
      line.pop_back();
    }
  };
  extend();
}

const std::vector<std::string> kGrammars = {
    // shaped like the command table
    "[ -p=<predecessor> | -r ] L...",
    "[-r] [-v] L...",
    "[OPTIONS]",
    "[OPTIONS] A B",
    "A L...",
    "A B",
    "[A]",
    "",
    // needing backtracking over repetitions, options and alternatives
    "L... B",
    "L... M...",
    "[A B] L...",
    "[OPTIONS] -r A",
    "L... [OPTIONS]",
    "A | -r L... | [OPTIONS] B",
    "[ -p=<predecessor> [-v] A ] [L...]",
    "[-r] -p=<predecessor> [OPTIONS] L...",
};

TEST(MatchReference, SameOutcomeAsTheLiteralMatcher) {
  // Every kind of token matching tells apart: a positional, "-", "--", a
  // flag, flags sharing one argument, a flag with its value, a text option
  // with its value apart or joined, and an undeclared option; then longer
  // lines over the words that steer backtracking most.
  const std::vector<std::string> all = {"x",    "-",  "--",   "-r",    "-rv",
                                        "-v=0", "-p", "-p=1", "--yes", "-q"};
  const std::vector<std::string> core = {"x", "-", "--", "-r", "-p", "-q"};
  size_t fitting = 0;
  for (const auto& grammar : kGrammars) {
    Subject reference(&literal::MatchAndStore, grammar);
    Subject shared(&current, grammar);
    auto compare = [&](const std::vector<std::string>& args) {
      std::string want = reference.run(args);
      std::string got = shared.run(args);
      if (want.starts_with("fits")) ++fitting;
      if (got == want) return;
      std::string line;
      for (const auto& a : args) line += " <" + a + ">";
      ADD_FAILURE() << "grammar \"" << grammar << "\", line" << line << "\n  want " << want
                    << "\n  got  " << got;
    };
    forEachLine(all, 3, compare);
    forEachLine(core, 4, compare);
  }
  // The lines must exercise matches, not only misfits.
  EXPECT_GT(fitting, 1000u);
}

}  // namespace
}  // namespace parser

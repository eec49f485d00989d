#include "parser/match.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "base/try.h"
#include "parser/tokens.h"

namespace parser {

namespace {

constexpr const char* kIncorrectUsage = "incorrect usage";

// A value that a successful match stores. Texts point into the tokens.
struct Binding {
  Argument* arg = nullptr;
  Option* opt = nullptr;
  const std::string* text = nullptr;  // null for a boolean option
  bool flag = false;
};

// What must still match after an element; it works on the matcher's state.
using Cont = std::function<bool()>;

// Matches one command line against a grammar, trying alternatives,
// optional parts and repetitions in order until the whole line is used.
//
// All attempts share one state, so nothing is copied per step: the tokens
// stay where they are and taking one only marks it, recording its index in
// an undo log; the values found go on a stack of bindings. A Mark holds the
// sizes of both, and rolling back to it costs as much as what was done
// since. Repetitions run as loops that remember a Mark after each argument
// (or option) taken, then hand the rest of the line to the continuation
// with the longest run first and ever shorter ones after it.
//
// Every matching function keeps one rule: returning true, it leaves the
// successful match in place (nothing is rolled back on the way out);
// returning false, it leaves the state as it found it.
class Matcher {
 public:
  explicit Matcher(std::vector<ArgToken> tokens)
      : tokens_(std::move(tokens)), taken_(tokens_.size(), false) {}

  // Whether the whole command line fits the grammar. On success bound()
  // holds the values to store, in the order they were matched.
  bool Fits(const GrammarElem& grammar) {
    return match(grammar, [this] {
      dropDoubleDash();
      return front_ == tokens_.size();
    });
  }

  const std::vector<Binding>& bound() const { return bound_; }
  size_t steps() const { return steps_; }

 private:
  struct Mark {
    size_t log;
    size_t bound;
    size_t front;
  };

  // One unit of work: an element entered, a continuation tried, a token
  // looked at, taken or given back.
  void step() { ++steps_; }

  Mark mark() const { return {log_.size(), bound_.size(), front_}; }

  void rollBack(const Mark& m) {
    while (log_.size() > m.log) {
      step();
      taken_[log_.back()] = false;
      log_.pop_back();
    }
    bound_.resize(m.bound);
    front_ = m.front;
  }

  void take(size_t i) {
    step();
    taken_[i] = true;
    log_.push_back(i);
    while (front_ < tokens_.size() && taken_[front_]) {
      step();
      ++front_;
    }
  }

  // The first token at or after index i that is not taken.
  size_t untakenFrom(size_t i) {
    while (i < tokens_.size() && taken_[i]) {
      step();
      ++i;
    }
    return i;
  }

  // Calls the continuation, rolling back whatever it leaves when it fails.
  bool attempt(const Cont& k) {
    step();
    Mark m = mark();
    if (k()) return true;
    rollBack(m);
    return false;
  }

  // A "--" met as the next argument is dropped.
  void dropDoubleDash() {
    if (front_ < tokens_.size() && tokens_[front_].kind == ArgToken::Kind::DoubleDash) {
      take(front_);
    }
  }

  // Whether the token at index i can be the value of a text option given as
  // the next argument: a plain argument that does not begin with "-" (it
  // may be empty).
  bool isSeparateValue(size_t i) const {
    return i < tokens_.size() && tokens_[i].kind == ArgToken::Kind::Positional &&
           !tokens_[i].text.starts_with('-');
  }

  // Looks through the leading options, from index `from` on, for one that
  // satisfies want, passing over other declared options with their values
  // and over "-". Stops at a positional argument, an undeclared option or
  // "--".
  template <typename Pred>
  std::optional<size_t> scanOptions(size_t from, Pred want) {
    for (size_t i = untakenFrom(from); i < tokens_.size(); i = untakenFrom(i + 1)) {
      step();
      const ArgToken& t = tokens_[i];
      switch (t.kind) {
        case ArgToken::Kind::DoubleDash:
        case ArgToken::Kind::Unknown:
          return std::nullopt;
        case ArgToken::Kind::Positional:
          if (t.text != "-") return std::nullopt;
          break;
        case ArgToken::Kind::Option:
          if (want(t.opt)) return i;
          if (!t.opt->isBool && !t.joined) {
            size_t value = untakenFrom(i + 1);
            if (isSeparateValue(value)) i = value;
          }
          break;
      }
    }
    return std::nullopt;
  }

  // Takes the option at index i (with its value) and binds its value.
  // Fails, changing nothing, when a text option has no value.
  bool takeOption(size_t i) {
    const ArgToken& t = tokens_[i];
    Binding b{.opt = t.opt, .flag = t.flag};
    if (t.opt->isBool) {
      take(i);  // the token holds the flag's value
    } else if (t.joined) {
      b.text = &*t.joined;
      take(i);
    } else {
      size_t value = untakenFrom(i + 1);
      if (!isSeparateValue(value)) return false;
      b.text = &tokens_[value].text;
      take(i);
      take(value);
    }
    bound_.push_back(b);
    return true;
  }

  bool match(const GrammarElem& e, const Cont& k) {
    step();
    switch (e.kind) {
      case GrammarElem::Kind::Seq:
        return matchSeq(e.children, 0, k);
      case GrammarElem::Kind::Choice:
        for (const auto& alt : e.children) {
          if (match(alt, k)) return true;
        }
        return false;
      case GrammarElem::Kind::Optional:
        return match(e.children.front(), k) || attempt(k);
      case GrammarElem::Kind::Arg:
        return matchArg(e, k);
      case GrammarElem::Kind::Opt:
        return matchOpt(e.opt, k);
      case GrammarElem::Kind::Options:
        return matchOptions(k);
    }
    return false;
  }

  bool matchSeq(const std::vector<GrammarElem>& items, size_t idx, const Cont& k) {
    if (idx == items.size()) return attempt(k);
    return match(items[idx], [&] { return matchSeq(items, idx + 1, k); });
  }

  // One positional argument, then (when repeated) as many more as lead to a
  // match, trying the longest run first.
  bool matchArg(const GrammarElem& e, const Cont& k) {
    Mark start = mark();
    std::vector<Mark> after;  // the state after each argument taken
    do {
      dropDoubleDash();
      if (front_ == tokens_.size() || tokens_[front_].kind != ArgToken::Kind::Positional) break;
      bound_.push_back(Binding{.arg = e.arg, .text = &tokens_[front_].text});
      take(front_);
      after.push_back(mark());
    } while (e.repeated);
    for (size_t n = after.size(); n-- > 0;) {
      rollBack(after[n]);
      if (attempt(k)) return true;
    }
    rollBack(start);
    return false;
  }

  // The wanted option, once, found among the leading options.
  bool matchOpt(const Option* want, const Cont& k) {
    Mark start = mark();
    dropDoubleDash();
    auto i = scanOptions(front_, [want](const Option* o) { return o == want; });
    if (i && takeOption(*i) && attempt(k)) return true;
    rollBack(start);
    return false;
  }

  // Any number of declared options, trying the most first. Each pass takes
  // the first leading option; everything before it is "-" or taken, so the
  // next pass looks on from just after it.
  bool matchOptions(const Cont& k) {
    Mark start = mark();
    std::vector<Mark> levels;  // the state with 0, 1, 2, ... options taken
    size_t from = 0;
    for (;;) {
      dropDoubleDash();
      levels.push_back(mark());
      auto i = scanOptions(std::max(from, front_), [](const Option*) { return true; });
      if (!i || !takeOption(*i)) break;
      from = *i + 1;
    }
    for (size_t n = levels.size(); n-- > 0;) {
      rollBack(levels[n]);
      if (attempt(k)) return true;
    }
    rollBack(start);
    return false;
  }

  std::vector<ArgToken> tokens_;
  std::vector<bool> taken_;
  size_t front_ = 0;         // the first token not taken
  std::vector<size_t> log_;  // the indices taken, in order
  std::vector<Binding> bound_;
  size_t steps_ = 0;
};

void store(const std::vector<Binding>& bound) {
  std::set<Argument*> cleared;  // lists given on the command line replace their default
  for (const Binding& b : bound) {
    if (b.arg != nullptr) {
      if (!b.arg->isList) {
        b.arg->text = *b.text;
        continue;
      }
      if (cleared.insert(b.arg).second) b.arg->list.clear();
      b.arg->list.push_back(*b.text);
    } else if (b.opt->isBool) {
      b.opt->flag = b.flag;
      b.opt->given = true;
    } else {
      b.opt->text = *b.text;
      b.opt->given = true;
    }
  }
}

}  // namespace

Status MatchAndStore(const GrammarElem& grammar, const Command& cmd,
                     const std::vector<std::string>& args, MatchStats* stats) {
  ARBO_TRY_ASSIGN(std::vector<ArgToken> tokens, Tokenize(cmd, args));

  Matcher matcher(std::move(tokens));
  bool fits = matcher.Fits(grammar);
  if (stats != nullptr) stats->steps = matcher.steps();
  if (!fits) return Fail(kIncorrectUsage);
  store(matcher.bound());
  return {};
}

}  // namespace parser

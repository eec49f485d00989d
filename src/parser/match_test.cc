// Matching over one shared state: what backtracking must give back, and a
// guard that long command lines cost work in proportion to their length.
#include "parser/match.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/grammar.h"
#include "parser/parser.h"

namespace parser {
namespace {

// A command declaring everything the grammars below name.
std::unique_ptr<Command> declarations() {
  auto c = std::make_unique<Command>("prog", "d");
  c->StringArg("A", "a0", "a");
  c->StringArg("B", "b0", "b");
  c->StringsArg("L", {"l0"}, "l");
  c->BoolOpt({'r', "root"}, false, "r");
  c->BoolOpt({'v', "verbose"}, false, "v");
  c->StringOpt({'p', "predecessor"}, "D", "p");
  c->StringOpt({0, "yes"}, "", "yes");
  return c;
}

// Matches and sums up what was stored: "A B [L...] r v p yes", or the reason.
std::string matchAndDescribe(const std::string& grammar, const std::vector<std::string>& args,
                             MatchStats* stats = nullptr) {
  auto c = declarations();
  auto g = ParseGrammar(grammar, *c);
  if (!g) return "bad grammar: " + g.error().Message();
  auto fit = MatchAndStore(*g, *c, args, stats);
  if (!fit) return fit.error().Message();
  const auto& a = c->arguments();
  const auto& o = c->options();
  std::string list;
  for (const auto& t : a[2]->list) list += (list.empty() ? "" : " ") + t;
  return a[0]->text + " " + a[1]->text + " [" + list + "] " + (o[0]->flag ? "1" : "0") + " " +
         (o[1]->flag ? "1" : "0") + " " + o[2]->text + " " + o[3]->text;
}

struct BacktrackCase {
  std::string grammar;
  std::vector<std::string> args;
  std::string want;
};

class BacktrackTest : public testing::TestWithParam<BacktrackCase> {};

TEST_P(BacktrackTest, GivesBackWhatALaterElementNeeds) {
  EXPECT_EQ(matchAndDescribe(GetParam().grammar, GetParam().args), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BacktrackTest,
    testing::Values(
        // A run gives back its last argument.
        BacktrackCase{"L... B", {"x", "y", "z"}, "a0 z [x y] 0 0 D "},
        // A "--" dropped inside a run comes back when the run shrinks.
        BacktrackCase{"L... B", {"x", "--", "-y"}, "a0 -y [x] 0 0 D "},
        // Values bound in a branch that failed are not stored.
        BacktrackCase{"[A B] L...", {"x", "y"}, "a0 b0 [x y] 0 0 D "},
        BacktrackCase{"A B | L...", {"x"}, "a0 b0 [x] 0 0 D "},
        // [OPTIONS] gives back an option that a later element names.
        BacktrackCase{"[OPTIONS] -r A", {"-v", "-r", "x"}, "x b0 [l0] 1 1 D "},
        BacktrackCase{"[OPTIONS] -r A", {"-v", "--yes", "y", "-r", "x"}, "x b0 [l0] 1 1 D y"}));

// Command lines of n arguments, shaped like what a batch of selectors, a
// batch behind options, or a misfit found only at the end looks like.
struct WorkCase {
  std::string name;
  std::string grammar;
  std::function<std::vector<std::string>(size_t n)> line;
  bool fits;
};

std::vector<std::string> repeat(std::vector<std::string> head, const std::vector<std::string>& unit,
                                size_t n, std::vector<std::string> tail = {}) {
  while (head.size() + tail.size() < n) head.insert(head.end(), unit.begin(), unit.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

const std::vector<WorkCase> kWork = {
    {"selectors", "L...", [](size_t n) { return repeat({"999"}, {"1"}, n); }, true},
    {"selectors then an option", "L...", [](size_t n) { return repeat({"999"}, {"1"}, n, {"-r"}); },
     false},
    {"flags then selectors", "[-r] [-v] L...",
     [](size_t n) {
       return repeat({"-r", "-v"}, {"1"}, n);
     },
     true},
    {"repeated flag", "[-r] [-v] L...", [](size_t n) { return repeat({}, {"-r"}, n, {"5"}); },
     false},
    {"exclusive options then parts", "[ -p=<p> | -r ] L...",
     [](size_t n) {
       return repeat({"-r"}, {"x"}, n, {"-p", "5"});
     },
     false},
    {"origin and targets", "A L...", [](size_t n) { return repeat({"o"}, {"t"}, n); }, true},
    {"a run giving back its last", "L... B", [](size_t n) { return repeat({}, {"x"}, n); }, true},
    {"many options", "[OPTIONS]", [](size_t n) { return repeat({}, {"-v=0"}, n); }, true},
    {"options among dashes", "[OPTIONS]",
     [](size_t n) {
       return repeat({}, {"-", "-r"}, n);
     },
     false},
    {"options with values", "[OPTIONS] A B",
     [](size_t n) {
       return repeat({}, {"--yes", "v"}, n, {"a", "b"});
     },
     true},
    {"after a double dash", "[-r] L...",
     [](size_t n) {
       return repeat({"-r", "--"}, {"-x"}, n);
     },
     true},
};

TEST(MatchWork, GrowsLinearlyWithTheCommandLine) {
  for (const auto& w : kWork) {
    MatchStats small, large;
    std::string got = matchAndDescribe(w.grammar, w.line(1000), &small);
    EXPECT_EQ(got != "incorrect usage", w.fits) << w.name << ": " << got.substr(0, 40);
    matchAndDescribe(w.grammar, w.line(10000), &large);
    EXPECT_GE(small.steps, 1000u) << w.name;
    // Ten times the arguments, about ten times the work (quadratic growth
    // would give a hundred).
    EXPECT_LE(large.steps, 11 * small.steps)
        << w.name << ": " << small.steps << " then " << large.steps;
  }
}

}  // namespace
}  // namespace parser

/*
 * Checks parsing and help layout through the public interface. Most cases are rows of arguments
 * and an expected summary: Table builds a command tree, describe parses one line, runs the
 * resulting action if there is one, and condenses the outcome into a string to compare. The
 * remaining tests look at what a summary hides, such as stored values, the given flags, set-up
 * calls and exact help text. Arguments and options of a subcommand exist only after Parse has
 * selected it, so tests that inspect them or their help parse first.
 */
#include "parser/parser.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace parser {
namespace {

// Brackets mark where a list starts and ends: {"buy", "milk"} gives "[buy milk]". An empty list
// and a list of one empty string both give "[]".
std::string join(const std::vector<std::string>& parts) {
  std::string out = "[";
  for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? " " : "") + parts[i];
  return out + "]";
}

// A small table of its own, shaped like the grammars the parser must serve:
// exclusive options before a list, independent flags, [OPTIONS] from a
// generated grammar, a fixed pair, an optional argument and no arguments.
// Each action records what it was given in `ran`.
struct Table {
  // The set-up functions and actions capture this Table's address, so a Table must stay where it
  // was built for as long as its commands are used.
  std::unique_ptr<Command> root;
  std::string ran;

  // The order of registration matters: later tests fetch commands by index, from add at 0 to none
  // at 5.
  Table() {
    root = std::make_unique<Command>("prog", "A test program");
    root->SetVersion({'v', "version"}, "Show the version and exit", "prog v1.2.3");
    root->AddCommand({"add"}, "Add a thing", [this](Command& c) {
      // The bar makes -p and -r exclusive, and the list after the brackets needs at least one
      // part.
      c.SetSpec("[ -p=<predecessor> | -r ] NAME_PARTS...");
      auto parts = c.StringsArg("NAME_PARTS", {}, "name parts");
      auto p = c.StringOpt({'p', "predecessor"}, "D", "predecessor");
      auto r = c.BoolOpt({'r', "root"}, false, "make a root");
      // The pointers are captured by value, since the locals are gone when the action runs. They
      // are dereferenced only then, after parsing has stored the values.
      c.SetAction([=, this] {
        ran = "add " + join(*parts) + " p=" + *p + " r=" + (*r ? "1" : "0");
        return 0;
      });
    });
    // Two names for one command; summaries show the first, so "rm" is reported as "@remove". Its
    // -v is an ordinary flag, because SetVersion is called on the root alone.
    root->AddCommand({"remove", "rm"}, "Remove things", [this](Command& c) {
      c.SetSpec("[-r] [-v] NODE...");
      auto nodes = c.StringsArg("NODE", {}, "nodes");
      auto r = c.BoolOpt({'r', "recursive"}, false, "recursive");
      auto v = c.BoolOpt({'v', "verbose"}, false, "verbose");
      c.SetAction([=, this] {
        ran = "remove " + join(*nodes) + " r=" + (*r ? "1" : "0") + " v=" + (*v ? "1" : "0");
        return 0;
      });
    });
    // Sets no grammar, so the generated "[OPTIONS] A B " is what gets matched. The options cover a
    // short name without a long one and the reverse.
    root->AddCommand({"opts"}, "Generated grammar", [this](Command& c) {
      auto a = c.StringArg("A", "", "first");
      auto b = c.StringArg("B", "", "second");
      auto x = c.BoolOpt({'x', ""}, false, "short only");
      auto y = c.StringOpt({0, "yes"}, "", "long only");
      c.SetAction([=, this] {
        ran = "opts " + *a + " " + *b + " x=" + (*x ? "1" : "0") + " yes=" + *y;
        return 0;
      });
    });
    root->AddCommand({"pair"}, "Origin and targets", [this](Command& c) {
      // The first argument goes to ORIGIN and the rest to TARGETS, which needs one or more; "pair
      // o" alone is therefore a misfit.
      c.SetSpec("ORIGIN TARGETS...");
      auto origin = c.StringArg("ORIGIN", "", "origin");
      auto targets = c.StringsArg("TARGETS", {}, "targets");
      c.SetAction([=, this] {
        ran = "pair " + *origin + " " + join(*targets);
        return 0;
      });
    });
    root->AddCommand({"maybe"}, "Optional argument", [this](Command& c) {
      c.SetSpec("[NODE]");
      // The default is a visible word, so a summary shows whether NODE was left out.
      auto node = c.StringArg("NODE", "DEF", "node");
      c.SetAction([=, this] {
        ran = "maybe " + *node;
        return 0;
      });
    });
    // Declares nothing, so its grammar is empty and an extra argument is a misfit.
    root->AddCommand({"none"}, "No arguments", [this](Command& c) {
      c.SetAction([this] {
        ran = "none";
        return 0;
      });
    });
  }

  // Recognises a level by its complete help text. It has to run after Parse, because set-up
  // changes a command's help; the path in the usage line keeps the levels apart. Null means that
  // no level's help matches.
  const Command* level(const std::string& text) const {
    if (text == HelpText(*root)) return root.get();
    for (const auto& c : root->commands()) {
      if (text == HelpText(*c)) return c.get();
    }
    return nullptr;
  }

  // The outcome of a command line, summed up: "run <what the action got>",
  // "<status> version", or "<status> [<Error line>] @<level whose help follows>".
  std::string describe(const std::vector<std::string>& args) {
    Outcome o = Parse(*root, args);
    if (o.action) {
      // An outcome with an action must carry status 0 and no text; a breach becomes a summary that
      // no case expects.
      if (o.status != 0 || !o.errText.empty()) return "action with output";
      // Parse runs no action itself, so it is called here, which also fills ran for the next line.
      if (o.action() != 0) return "action failed";
      return "run " + ran;
    }
    std::string summary = std::to_string(o.status) + " ";
    std::string text = o.errText;
    // Moves the reason line into the summary and leaves the help for level. "Error: incorrect
    // usage", a newline and the help of add become "2 Error: incorrect usage @add". Without a
    // newline, nl + 1 wraps to 0 and the text stays whole, so it shows up after "?:".
    if (text.starts_with("Error: ")) {
      size_t nl = text.find('\n');
      summary += text.substr(0, nl) + " ";
      text = text.substr(nl + 1);
    }
    if (text == root->versionText() + "\n") return summary + "version";
    const Command* c = level(text);
    return summary + "@" + (c != nullptr ? c->names().front() : "?:" + text);
  }
};

// One command line without the program's name, and the summary describe must give for it.
struct Case {
  std::vector<std::string> args;
  std::string want;
};

class ParseTest : public testing::TestWithParam<Case> {};

TEST_P(ParseTest, Outcome) {
  // A fresh Table for each case, since set-up and stored values remain in the commands after a
  // parse.
  Table t;
  EXPECT_EQ(t.describe(GetParam().args), GetParam().want);
}

// Ends in a blank because describe puts one between the error line and the "@" of the level.
const std::string kUsage = "Error: incorrect usage ";

// Version and help requests need an exact match of a level's first argument. "-v=false" is thus a
// normal root option and add still runs. In "add -- -h" the first argument of add is "--", so -h
// ends up as a name part. In "-v=true -h" the help flag comes second and is an undeclared option
// for the root grammar.
INSTANTIATE_TEST_SUITE_P(
    VersionAndHelp, ParseTest,
    testing::Values(Case{{"-v"}, "0 version"}, Case{{"--version", "add", "x"}, "0 version"},
                    Case{{"-v", "-h"}, "0 version"},
                    // Only first at the root: elsewhere -v is an option like any other.
                    Case{{"add", "-v", "x"}, "2 " + kUsage + "@add"},
                    Case{{"-v=false", "add", "x"}, "run add [x] p=D r=0"}, Case{{"-h"}, "0 @prog"},
                    Case{{"--help"}, "0 @prog"}, Case{{"--help", "add"}, "0 @prog"},
                    Case{{"add", "--help"}, "0 @add"}, Case{{"add", "-h", "x"}, "0 @add"},
                    Case{{"rm", "-h"}, "0 @remove"}, Case{{"none", "-h"}, "0 @none"},
                    Case{{"add", "x", "-h"}, "2 " + kUsage + "@add"},
                    Case{{"add", "--", "-h"}, "run add [-h] p=D r=0"},
                    Case{{"-v=true", "-h"}, "2 " + kUsage + "@prog"}));

// The root grammar holds options only, so "foo" is a misfit, also when "add" follows, because the
// arguments before a command name must fit too. An empty line does fit, but the root has no
// action: its help appears with status 2 and no error line.
INSTANTIATE_TEST_SUITE_P(
    CommandSelection, ParseTest,
    testing::Values(
        // Arguments that fit the root grammar but name no command: root help, status 2.
        Case{{}, "2 @prog"}, Case{{"-v=false"}, "2 @prog"}, Case{{"foo"}, "2 " + kUsage + "@prog"},
        Case{{"ADD", "x"}, "2 " + kUsage + "@prog"},
        Case{{"foo", "add", "x"}, "2 " + kUsage + "@prog"},
        Case{{"-x", "add", "x"}, "2 " + kUsage + "@prog"},
        Case{{"rm", "5"}, "run remove [5] r=0 v=0"},
        Case{{"remove", "5"}, "run remove [5] r=0 v=0"},
        // The first command name selects; later ones are plain arguments.
        Case{{"maybe", "add"}, "run maybe add"}, Case{{"none", "extra"}, "2 " + kUsage + "@none"},
        Case{{"none"}, "run none"}));

// A lone "-" and an empty string count as positional arguments. "milk -r" fails because the
// grammar of add puts -r before the list, and an argument beginning with "-" cannot be a name
// part.
INSTANTIATE_TEST_SUITE_P(Positionals, ParseTest,
                         testing::Values(Case{{"add"}, "2 " + kUsage + "@add"},
                                         Case{{"add", "buy", "milk"}, "run add [buy milk] p=D r=0"},
                                         Case{{"add", ""}, "run add [] p=D r=0"},  // one empty part
                                         Case{{"add", "-"}, "run add [-] p=D r=0"},
                                         Case{{"add", "milk", "-r"}, "2 " + kUsage + "@add"},
                                         Case{{"add", "milk", "-x"}, "2 " + kUsage + "@add"},
                                         Case{{"pair", "o", "t1", "t2"}, "run pair o [t1 t2]"},
                                         Case{{"pair", "o"}, "2 " + kUsage + "@pair"},
                                         Case{{"maybe"}, "run maybe DEF"},
                                         Case{{"maybe", "n"}, "run maybe n"},
                                         Case{{"maybe", "a", "b"}, "2 " + kUsage + "@maybe"},
                                         Case{{"opts", "a", "b"}, "run opts a b x=0 yes="},
                                         Case{{"opts", "a"}, "2 " + kUsage + "@opts"},
                                         Case{{"opts", "a", "b", "c"}, "2 " + kUsage + "@opts"}));

// Only the first "--" is dropped: in "-p 5 -- -x --" the second one is kept as a name part. A bare
// "--" leaves add without its required part, while none requires nothing and runs.
INSTANTIATE_TEST_SUITE_P(
    DoubleDash, ParseTest,
    testing::Values(Case{{"add", "--", "-r"}, "run add [-r] p=D r=0"},
                    Case{{"add", "-p", "5", "--", "-x", "--"}, "run add [-x --] p=5 r=0"},
                    Case{{"add", "--", "-p", "5"}, "run add [-p 5] p=D r=0"},
                    Case{{"add", "x", "--", "-r"}, "run add [x -r] p=D r=0"},
                    Case{{"add", "x", "--"}, "run add [x] p=D r=0"},
                    Case{{"add", "-r", "--", "x"}, "run add [x] p=D r=1"},
                    Case{{"add", "--"}, "2 " + kUsage + "@add"}, Case{{"none", "--"}, "run none"},
                    // An option's value is never taken from beyond "--".
                    Case{{"add", "-p", "--", "x"}, "2 " + kUsage + "@add"}));

// A separate value may be empty but may not begin with "-"; a joined one is the other way round,
// so "-p=-5" works and "-p=" does not. In "-p x" the x is taken as the value, which leaves the
// list empty and makes a misfit. Long names cannot be shortened, as "--pred" shows.
INSTANTIATE_TEST_SUITE_P(
    TextOptionForms, ParseTest,
    testing::Values(Case{{"add", "-p", "5", "x"}, "run add [x] p=5 r=0"},
                    Case{{"add", "-p=5", "x"}, "run add [x] p=5 r=0"},
                    Case{{"add", "-p5", "x"}, "run add [x] p=5 r=0"},
                    Case{{"add", "--predecessor", "5", "x"}, "run add [x] p=5 r=0"},
                    Case{{"add", "--predecessor=5", "x"}, "run add [x] p=5 r=0"},
                    Case{{"add", "-p", "", "x"}, "run add [x] p= r=0"},
                    Case{{"add", "-p=-5", "x"}, "run add [x] p=-5 r=0"},
                    Case{{"add", "-p-5", "x"}, "run add [x] p=-5 r=0"},
                    Case{{"add", "-p", "-5", "x"}, "2 " + kUsage + "@add"},
                    Case{{"add", "-p", "-", "x"}, "2 " + kUsage + "@add"},
                    Case{{"add", "-p=", "x"}, "2 " + kUsage + "@add"},
                    Case{{"add", "--predecessor=", "x"}, "2 " + kUsage + "@add"},
                    Case{{"add", "-p", "x"}, "2 " + kUsage + "@add"},
                    Case{{"add", "x", "-p", "5"}, "2 " + kUsage + "@add"},
                    Case{{"add", "--pred", "5", "x"}, "2 " + kUsage + "@add"},
                    Case{{"opts", "--yes", "v", "a", "b"}, "run opts a b x=0 yes=v"},
                    Case{{"opts", "--yes=v", "-x", "a", "b"}, "run opts a b x=1 yes=v"}));

// A boolean option takes no separate value, so in "-r false x" the word false becomes a name part.
// In a shared argument a joined value belongs to the last letter: "-vr=f" gives v=1 and r=0. The
// search for options passes over "-" but stops at "5", hence the different results of "- -r 5" and
// "5 -r".
INSTANTIATE_TEST_SUITE_P(
    BooleanOptions, ParseTest,
    testing::Values(
        Case{{"add", "-r", "x"}, "run add [x] p=D r=1"},
        Case{{"add", "--root", "x"}, "run add [x] p=D r=1"},
        Case{{"add", "-r=false", "x"}, "run add [x] p=D r=0"},
        Case{{"add", "--root=T", "x"}, "run add [x] p=D r=1"},
        Case{{"add", "-r", "false", "x"}, "run add [false x] p=D r=1"},
        Case{{"add", "-r=maybe", "x"}, "2 Error: invalid boolean value \"maybe\" for -r @add"},
        Case{{"add", "--root=", "x"}, "2 Error: invalid boolean value \"\" for --root @add"},
        Case{{"add", "-rx"}, "2 " + kUsage + "@add"},
        Case{{"rm", "-rv", "5"}, "run remove [5] r=1 v=1"},
        Case{{"rm", "-vr", "5"}, "run remove [5] r=1 v=1"},
        Case{{"rm", "-v", "-r", "5"}, "run remove [5] r=1 v=1"},
        Case{{"rm", "-r", "-v", "5"}, "run remove [5] r=1 v=1"},
        Case{{"rm", "--verbose", "--recursive", "5"}, "run remove [5] r=1 v=1"},
        Case{{"rm", "-v=0", "-r", "5", "6"}, "run remove [5 6] r=1 v=0"},
        Case{{"rm", "-vr=f", "5"}, "run remove [5] r=0 v=1"},
        Case{{"rm", "-rq", "5"}, "2 " + kUsage + "@remove"},
        // Options are searched only up to the first positional argument.
        Case{{"rm", "5", "-r"}, "2 " + kUsage + "@remove"},
        Case{{"rm", "-", "-r", "5"}, "run remove [- 5] r=1 v=0"},
        Case{{"opts", "-x", "-x", "a", "b"}, "run opts a b x=1 yes="}));

// An option element matches once. After "[-r]" has taken the first -r, a second one fits neither
// "[-v]" nor NODE, and sharing an argument changes nothing: "-rr" fails as well. Under [OPTIONS] a
// repeat is accepted, as the "-x -x" case of opts shows.
INSTANTIATE_TEST_SUITE_P(
    ExclusiveAndRepeated, ParseTest,
    testing::Values(Case{{"add", "-r", "-p", "5", "milk"}, "2 " + kUsage + "@add"},
                    Case{{"add", "-p", "5", "-r", "milk"}, "2 " + kUsage + "@add"},
                    Case{{"add", "-p=1", "-p=2", "milk"}, "2 " + kUsage + "@add"},
                    Case{{"add", "-r", "-r", "milk"}, "2 " + kUsage + "@add"},
                    Case{{"rm", "-r", "-r", "5"}, "2 " + kUsage + "@remove"},
                    Case{{"rm", "-rr", "5"}, "2 " + kUsage + "@remove"},
                    Case{{"rm", "-rv", "-v", "5"}, "2 " + kUsage + "@remove"}));

TEST(ParseBooleans, EveryAcceptedTruthValue) {
  for (std::string v : {"1", "t", "T", "TRUE", "true", "True"}) {
    Table t;
    EXPECT_EQ(t.describe({"add", "-r=" + v, "x"}), "run add [x] p=D r=1") << v;
  }
  // False is also the default of -r, so what these rows show is that each spelling is accepted
  // through the long form instead of being refused.
  for (std::string v : {"0", "f", "F", "FALSE", "false", "False"}) {
    Table t;
    EXPECT_EQ(t.describe({"add", "--root=" + v, "x"}), "run add [x] p=D r=0") << v;
  }
  // "tRUE" shows that a fixed set of spellings counts, not any mix of upper and lower case. The
  // message repeats the value and the option as they were typed.
  for (std::string v : {"yes", "no", "tRUE", "2", "on"}) {
    Table t;
    EXPECT_EQ(t.describe({"add", "-r=" + v, "x"}),
              "2 Error: invalid boolean value \"" + v + "\" for -r @add");
  }
}

TEST(ParseOutcome, ErrorTextIsTheReasonThenTheHelpOfTheFailedLevel) {
  Table t;
  Outcome o = Parse(*t.root, {"pair"});
  EXPECT_EQ(o.status, 2);
  EXPECT_FALSE(o.action);
  // The help is computed after Parse, when pair has been set up, so it includes the arguments that
  // the error text shows. Index 3 is pair.
  EXPECT_EQ(o.errText, "Error: incorrect usage\n" + HelpText(*t.root->commands()[3]));
}

// The "-p 5" part fits by itself and -r then breaks the match, so this catches values being
// written before the whole line has fitted.
TEST(ParseOutcome, UnmatchedCommandLineStoresNothing) {
  Table t;
  Outcome o = Parse(*t.root, {"add", "-p", "5", "-r", "x"});
  ASSERT_EQ(o.status, 2);
  const Command& add = *t.root->commands()[0];
  // Options and arguments are kept in order of declaration: for add, option 0 is -p and option 1
  // is -r.
  EXPECT_EQ(add.options()[0]->text, "D");
  EXPECT_FALSE(add.options()[1]->flag);
  EXPECT_TRUE(add.arguments()[0]->list.empty());
}

TEST(ParseOutcome, GivenTellsAnOptionTypedAsItsDefaultFromNone) {
  struct GivenCase {
    std::vector<std::string> args;
    // Whether -p and -r are expected to be marked as given, which is separate from their values:
    // "-r=false" stores false, yet r is true here.
    bool p, r;
  };
  for (const GivenCase& c : std::vector<GivenCase>{{{"add", "x"}, false, false},
                                                   {{"add", "-p", "D", "x"}, true, false},
                                                   {{"add", "--predecessor=D", "x"}, true, false},
                                                   {{"add", "-r=false", "x"}, false, true}}) {
    Table t;
    Outcome o = Parse(*t.root, c.args);
    ASSERT_TRUE(o.action) << join(c.args);
    const Command& add = *t.root->commands()[0];
    // Given goes by address, so it gets the place of the stored value, the same pointer StringOpt
    // returned during set-up.
    const bool* p = add.Given(&add.options()[0]->text);
    const bool* r = add.Given(&add.options()[1]->flag);
    // A null here must end the test, because both pointers are dereferenced below.
    ASSERT_NE(p, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*p, c.p) << join(c.args);
    EXPECT_EQ(*r, c.r) << join(c.args);
    // An argument's place is not an option's, so the answer is null and not a false flag.
    EXPECT_EQ(add.Given(&add.arguments()[0]->list), nullptr);
  }
}

TEST(ParseOutcome, MalformedGrammarIsReportedNotMatched) {
  // Unbalanced brackets, an undeclared argument, an undeclared option, repetition of a single-text
  // argument, repetition of a bracket, and a name in the wrong case.
  for (std::string grammar : {"[ NODE", "NODE ]", "OTHER", "-q", "NODE...", "[NODE]...", "node"}) {
    Command root("prog", "d");
    // Capturing the loop variable by reference works because Parse runs the set-up within the same
    // iteration.
    root.AddCommand({"bad"}, "Bad grammar", [&grammar](Command& c) {
      c.SetSpec(grammar);
      c.StringArg("NODE", "", "node");
      c.SetAction([] { return 0; });
    });
    Outcome o = Parse(root, {"bad", "x"});
    EXPECT_EQ(o.status, 2) << grammar;
    EXPECT_FALSE(o.action) << grammar;
    // Compares only the beginning, up to the command's path; the detail that follows differs with
    // the grammar.
    EXPECT_TRUE(o.errText.starts_with("invalid usage grammar \"" + grammar + "\" of prog bad: "))
        << o.errText;
  }
}

TEST(ParseOutcome, SetupRunsOnlyForTheSelectedCommand) {
  // Both set-up functions count their calls, so running one too early, twice or for the wrong
  // command changes a number.
  int addSetups = 0, otherSetups = 0;
  Command root("prog", "d");
  root.AddCommand({"add"}, "a", [&](Command& c) {
    ++addSetups;
    c.SetAction([] { return 0; });
  });
  root.AddCommand({"other"}, "o", [&](Command&) { ++otherSetups; });
  Parse(root, {"add"});
  EXPECT_EQ(addSetups, 1);
  EXPECT_EQ(otherSetups, 0);
}

TEST(HelpLayout, PadsToLongestFirstColumnPlusThreeWithMinimumFifteen) {
  Table t;
  // Asking for help selects opts and so runs its set-up; without that the help would show no
  // arguments or options. The longest entry, "      --yes", has 11 characters; plus three is 14,
  // so the minimum of 15 applies.
  Parse(*t.root, {"opts", "-h"});
  // Generated grammar; short-only and long-only option names; the first
  // column never narrower than 15.
  EXPECT_EQ(HelpText(*t.root->commands()[2]),
            "\n"
            "Usage: prog opts [OPTIONS] A B\n"
            "\n"
            "Generated grammar\n"
            "               \n"
            "Arguments:     \n"
            "  A            first\n"
            "  B            second\n"
            "               \n"
            "Options:       \n"
            "  -x           short only\n"
            "      --yes    long only\n");
}

TEST(HelpLayout, ShowsDefaultsUnlessEmptyFalseOrHidden) {
  Command root("prog", "Root");
  root.AddCommand({"show"}, "Defaults", [](Command& c) {
    c.StringArg("QUOTED", "say \"hi\"\\", "quoted");
    c.StringsArg("LIST", {"a", "b"}, "list");
    c.StringsArg("EMPTY_LIST", {}, "empty list");
    c.StringOpt({'e', "empty"}, "", "empty text");
    // Its default "x" is not empty, so only hideDefault keeps it out of the help. The name also
    // sets the column: "  -s, --some-long-name" is 22 characters, plus three makes 25.
    c.StringOpt({'s', "some-long-name"}, "x", "hidden", /*hideDefault=*/true);
    c.BoolOpt({'t', "true"}, true, "true flag");
    c.BoolOpt({'f', "false"}, false, "false flag");
  });
  // No action is installed and none is needed, since a help request is answered before matching.
  Parse(root, {"show", "--help"});
  EXPECT_EQ(HelpText(*root.commands()[0]),
            "\n"
            "Usage: prog show [OPTIONS] QUOTED LIST EMPTY_LIST\n"
            "\n"
            "Defaults\n"
            "                         \n"
            "Arguments:               \n"
            "  QUOTED                 quoted (default \"say \\\"hi\\\"\\\\\")\n"
            "  LIST                   list (default [\"a\", \"b\"])\n"
            "  EMPTY_LIST             empty list\n"
            "                         \n"
            "Options:                 \n"
            "  -e, --empty            empty text\n"
            "  -s, --some-long-name   hidden\n"
            "  -t, --true             true flag (default true)\n"
            "  -f, --false            false flag\n");
}

TEST(HelpLayout, RootListsCommandsWithAliasesAndClosingLine) {
  Table t;
  // No parse is needed: the root is declared directly, and command names and descriptions are
  // known from AddCommand. "  -v, --version" has 15 characters, so the column is 18 wide.
  EXPECT_EQ(HelpText(*t.root),
            "\n"
            "Usage: prog [OPTIONS] COMMAND [arg...]\n"
            "\n"
            "A test program\n"
            "                  \n"
            "Options:          \n"
            "  -v, --version   Show the version and exit\n"
            "                  \n"
            "Commands:         \n"
            "  add             Add a thing\n"
            "  remove, rm      Remove things\n"
            "  opts            Generated grammar\n"
            "  pair            Origin and targets\n"
            "  maybe           Optional argument\n"
            "  none            No arguments\n"
            "                  \n"
            "Run 'prog COMMAND --help' for more information on a command.\n");
}

TEST(HelpLayout, CommandWithoutArgumentsOrOptionsHasNoTable) {
  Table t;
  Parse(*t.root, {"none", "-h"});
  // With nothing to list, the padded blank rows go too, and the usage line ends right after the
  // path.
  EXPECT_EQ(HelpText(*t.root->commands()[5]), "\nUsage: prog none\n\nNo arguments\n");
}

}  // namespace
}  // namespace parser

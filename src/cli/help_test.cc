// The exact help text of the root and of every command of arbo's table, with
// today fixed so that the shown defaults are known.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/commands.h"
#include "parser/parser.h"

namespace cli {
namespace {

using parser::Outcome;
using parser::Parse;

// The day reaches the expected texts as the default of add, tree, import and carry, so a change
// here needs the same change in those four entries of kHelp.
constexpr const char* kToday = "2024-02-29";

// One row of the table. The command serves twice: requestHelp turns it into arguments, and the
// suite below makes the test's name from it, so two rows must not share one.
struct HelpCase {
  std::string command;  // "root" for the root's help
  std::string text;
};

// The help as requested on the command line: "-h" at the root, "NAME --help"
// for a command.
Outcome requestHelp(const std::string& command) {
  // Each call builds its own table, so nothing that one Parse leaves behind in it can reach the
  // help of the next case.
  auto root = BuildCommandTable([] { return std::string(kToday); });
  // The root has no name to type, so the word "root" is caught here; passed on, it would be looked
  // up as a command.
  if (command == "root") return Parse(*root, {"-h"});
  return Parse(*root, {command, "--help"});
}

// The texts are compared byte for byte, including the spaces at the ends of lines. In each entry
// the left column is as wide as its longest item plus two spaces before and three after, and at
// least 15: "-p, --predecessor" has 17 characters, which gives 22, while "NODE" is filled up to
// 15. The blank lines between sections and the headings are padded to the same width, so a longer
// option name changes them all. Commands without arguments and options, such as undo, end after
// their description.
const std::vector<HelpCase> kHelp = {
    {"root",
     "\n"
     "Usage: arbo [OPTIONS] COMMAND [arg...]\n"
     "\n"
     "A multitree-based personal task manager\n"
     "                    \n"
     "Options:            \n"
     "  -v, --version     Show the version and exit\n"
     "                    \n"
     "Commands:           \n"
     "  add               Add a new node\n"
     "  alias             Create alias\n"
     "  unalias           Remove alias\n"
     "  tree              Print tree representation rooted at node\n"
     "  check             Mark node(s) as completed\n"
     "  uncheck           Revert node status to inactive\n"
     "  link              Create a link from one node to another\n"
     "  unlink            Remove an existing link between two nodes\n"
     "  list, ls          List children of selected node\n"
     "  list-dates, lsd   List all date nodes\n"
     "  rename            Rename a node\n"
     "  remove, rm        Remove node(s)\n"
     "  import            Import trees from indented lines\n"
     "  stat              Display node information\n"
     "  find              Find nodes by name\n"
     "  move              Move node(s) under another node\n"
     "  export            Export trees as indented lines or JSON\n"
     "  history           List recent changes\n"
     "  undo              Undo the last change\n"
     "  agenda            List what is left to do, past days first\n"
     "  carry             Move the open tasks of past days to today\n"
     "  sync              Send this device's changes and apply the other devices'\n"
     "                    \n"
     "Run 'arbo COMMAND --help' for more information on a command.\n"},
    {"add",
     "\n"
     "Usage: arbo add [ -p=<predecessor> | -r ] NAME_PARTS...\n"
     "\n"
     "Add a new node\n"
     "                      \n"
     "Arguments:            \n"
     "  NAME_PARTS          strings to be joined together to form the node's name\n"
     "                      \n"
     "Options:              \n"
     "  -p, --predecessor   predecessor to attach the node to (default \"2024-02-29\")\n"
     "  -r, --root          create a root node\n"},
    {"alias",
     "\n"
     "Usage: arbo alias NODE_ID ALIAS\n"
     "\n"
     "Create alias\n"
     "               \n"
     "Arguments:     \n"
     "  NODE_ID      node ID selector\n"
     "  ALIAS        alias string\n"},
    {"unalias",
     "\n"
     "Usage: arbo unalias NODE_ID\n"
     "\n"
     "Remove alias\n"
     "               \n"
     "Arguments:     \n"
     "  NODE_ID      node ID selector\n"},
    {"tree",
     "\n"
     "Usage: arbo tree [NODE]\n"
     "\n"
     "Print tree representation rooted at node\n"
     "               \n"
     "Arguments:     \n"
     "  NODE         node selector (default \"2024-02-29\")\n"},
    {"check",
     "\n"
     "Usage: arbo check NODE...\n"
     "\n"
     "Mark node(s) as completed\n"
     "               \n"
     "Arguments:     \n"
     "  NODE         node selector(s)\n"},
    {"uncheck",
     "\n"
     "Usage: arbo uncheck NODE...\n"
     "\n"
     "Revert node status to inactive\n"
     "               \n"
     "Arguments:     \n"
     "  NODE         node selector(s)\n"},
    {"link",
     "\n"
     "Usage: arbo link ORIGIN TARGETS...\n"
     "\n"
     "Create a link from one node to another\n"
     "               \n"
     "Arguments:     \n"
     "  ORIGIN       origin selector\n"
     "  TARGETS      target selector(s)\n"},
    {"unlink",
     "\n"
     "Usage: arbo unlink ORIGIN TARGET\n"
     "\n"
     "Remove an existing link between two nodes\n"
     "               \n"
     "Arguments:     \n"
     "  ORIGIN       origin selector\n"
     "  TARGET       target selector\n"},
    {"list",
     "\n"
     "Usage: arbo list [NODE]\n"
     "\n"
     "List children of selected node\n"
     "               \n"
     "Arguments:     \n"
     "  NODE         node selector\n"},
    {"list-dates",
     "\n"
     "Usage: arbo list-dates\n"
     "\n"
     "List all date nodes\n"},
    {"rename",
     "\n"
     "Usage: arbo rename NODE NAME_PARTS...\n"
     "\n"
     "Rename a node\n"
     "               \n"
     "Arguments:     \n"
     "  NODE         node selector\n"
     "  NAME_PARTS   strings forming the new node name\n"},
    {"remove",
     "\n"
     "Usage: arbo remove [-r] [-v] NODE...\n"
     "\n"
     "Remove node(s)\n"
     "                    \n"
     "Arguments:          \n"
     "  NODE              node selector(s)\n"
     "                    \n"
     "Options:            \n"
     "  -r, --recursive   remove node and all its descendants\n"
     "  -v, --verbose     print each removed node\n"},
    {"import",
     "\n"
     "Usage: arbo import [ -p=<predecessor> | -r ] [FILENAME]\n"
     "\n"
     "Import trees from indented lines\n"
     "                      \n"
     "Arguments:            \n"
     "  FILENAME            file containing tab-indented lines\n"
     "                      \n"
     "Options:              \n"
     "  -p, --predecessor   predecessor for the tree root(s) (default \"2024-02-29\")\n"
     "  -r, --root          create top-level tree(s)\n"},
    {"stat",
     "\n"
     "Usage: arbo stat NODE\n"
     "\n"
     "Display node information\n"
     "               \n"
     "Arguments:     \n"
     "  NODE         node selector\n"},
    {"find",
     "\n"
     "Usage: arbo find [-o] [-j] WORDS...\n"
     "\n"
     "Find nodes by name\n"
     "               \n"
     "Arguments:     \n"
     "  WORDS        words to look for in names and aliases\n"
     "               \n"
     "Options:       \n"
     "  -o, --open   leave out completed tasks\n"
     "  -j, --json   write JSON instead of lines\n"},
    {"move",
     "\n"
     "Usage: arbo move ORIGIN TARGETS...\n"
     "\n"
     "Move node(s) under another node\n"
     "               \n"
     "Arguments:     \n"
     "  ORIGIN       origin selector (the new parent)\n"
     "  TARGETS      target selector(s)\n"},
    {"export",
     "\n"
     "Usage: arbo export [-j] [NODE]\n"
     "\n"
     "Export trees as indented lines or JSON\n"
     "               \n"
     "Arguments:     \n"
     "  NODE         node selector; every top-level task when absent\n"
     "               \n"
     "Options:       \n"
     "  -j, --json   write JSON instead of indented lines\n"},
    {"history",
     "\n"
     "Usage: arbo history [-j] [ -n=<count> | -a ]\n"
     "\n"
     "List recent changes\n"
     "                \n"
     "Options:        \n"
     "  -n, --count   number of changes to list (default \"20\")\n"
     "  -a, --all     list every kept change\n"
     "  -j, --json    write JSON instead of lines\n"},
    {"undo",
     "\n"
     "Usage: arbo undo\n"
     "\n"
     "Undo the last change\n"},
    {"agenda",
     "\n"
     "Usage: arbo agenda [-n=<days>] [-j]\n"
     "\n"
     "List what is left to do, past days first\n"
     "               \n"
     "Options:       \n"
     "  -n, --days   how many days after today to show (default \"7\")\n"
     "  -j, --json   write JSON instead of lines\n"},
    {"carry",
     "\n"
     "Usage: arbo carry [-t=<day>] [DAY...]\n"
     "\n"
     "Move the open tasks of past days to today\n"
     "               \n"
     "Arguments:     \n"
     "  DAY          day(s) to carry from; every day before today when absent\n"
     "               \n"
     "Options:       \n"
     "  -t, --to     day to carry to: a date or a day word (see man arbo) (default "
     "\"2024-02-29\")\n"},
    {"sync",
     "\n"
     "Usage: arbo sync [ -s | -l | -n | DIR ]\n"
     "\n"
     "Send this device's changes and apply the other devices'\n"
     "                     \n"
     "Arguments:           \n"
     "  DIR                folder shared by the devices; named once, then remembered\n"
     "                     \n"
     "Options:             \n"
     "  -s, --status       show the folder, the devices seen and what is not yet sent\n"
     "  -l, --leave        stop syncing and forget the folder\n"
     "  -n, --new-device   go on as a new device (a copied configuration folder)\n"},
};

// The body is empty because the class just ties the type of the parameter to the suite; TEST_P
// needs such a fixture to offer GetParam().
class HelpTextTest : public testing::TestWithParam<HelpCase> {};

// Help that was asked for counts as success, so the status is 0 although the text arrives in
// errText. The empty action shows that a caller gets nothing to run along with the help.
TEST_P(HelpTextTest, IsExact) {
  Outcome o = requestHelp(GetParam().command);
  EXPECT_EQ(o.status, 0);
  EXPECT_FALSE(o.action);
  EXPECT_EQ(o.errText, GetParam().text);
}

// Makes one test of every row of kHelp, so a new command is covered by adding its row. The lambda
// names the test after the command, which lets a single one be picked with a filter, as in
// AllCommands/HelpTextTest.IsExact/undo.
INSTANTIATE_TEST_SUITE_P(AllCommands, HelpTextTest, testing::ValuesIn(kHelp),
                         [](const testing::TestParamInfo<HelpCase>& info) {
                           std::string name = info.param.command;
                           // GoogleTest accepts just letters, digits and underscores in the name
                           // of a parameterized test, so "list-dates" becomes "list_dates". Names
                           // must also stay unique after this: two commands that differ in a
                           // hyphen against an underscore would clash.
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// kHelp has rows for primary names alone. This test ties each alias to such a row: the texts must
// be equal down to the usage line, so "ls --help" has to say "arbo list".
TEST(HelpText, AliasShowsTheHelpOfItsCommandUnderThePrimaryName) {
  // These are the pairs that the root's help shows as "list, ls", "list-dates, lsd" and "remove,
  // rm"; a further alias needs a pair here to be covered.
  for (auto [alias, primary] : std::vector<std::pair<std::string, std::string>>{
           {"ls", "list"}, {"lsd", "list-dates"}, {"rm", "remove"}}) {
    // Equality alone would also hold for two empty texts; that the primary's text is the right one
    // is checked by its row in kHelp. The alias is printed on a failure, since the loop runs
    // several pairs in one test.
    EXPECT_EQ(requestHelp(alias).errText, requestHelp(primary).errText) << alias;
  }
}

// Follows the number of calls through three stages: 0 after the table is built, still 0 after a
// command that shows no date, and 1 after one whose default is today.
TEST(HelpText, TodayIsReadWhenTheCommandIsSelected) {
  int calls = 0;
  // The callback counts through a reference, so calls is declared before root and outlives the
  // table that holds the callback.
  auto root = BuildCommandTable([&calls] {
    ++calls;
    return std::string(kToday);
  });
  EXPECT_EQ(calls, 0);
  // The arguments of alias have no default that depends on the day, so selecting it must leave the
  // count alone. The Outcome is dropped because the count is all that matters here.
  Parse(*root, {"alias", "1", "a"});
  EXPECT_EQ(calls, 0);
  Parse(*root, {"tree", "--help"});
  // Exactly 1 rules out two mistakes at once: reading the day for other commands with such a
  // default (add, import, carry), and reading it a second time when the help text is written.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace cli

// The documentation generator: template filling, roff escaping, and the
// generated parts taken from the command table.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/commands.h"
#include "completion.h"
#include "manpage.h"
#include "parser/parser.h"
#include "table.h"
#include "template.h"

namespace docgen {
namespace {

TEST(FillTemplate, ReplacesPlaceholdersAndLeavesOtherAtSigns) {
  // The shell expressions ${w[@]} and $@ must survive, as must @x@, whose lowercase letter makes
  // it no placeholder. X occurs twice to show that one value fills every occurrence.
  auto filled = FillTemplate("a @X@ b ${w[@]} \"$@\" @x@ @X@\n", {{"X", "1"}});
  // An assertion rather than an expectation, because reading the value of a failed result below
  // would be undefined.
  ASSERT_TRUE(filled) << filled.error();
  EXPECT_EQ(*filled, "a 1 b ${w[@]} \"$@\" @x@ 1\n");
}

TEST(FillTemplate, FailsOnAPlaceholderWithoutValueAndOnAnUnusedValue) {
  // An empty string still counts as a value, so only B is reported.
  auto missing = FillTemplate("@A@ @B@", {{"A", ""}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no value for the placeholder @B@");
  auto unused = FillTemplate("@A@", {{"A", ""}, {"C", ""}});
  ASSERT_FALSE(unused);
  EXPECT_EQ(unused.error(), "the placeholder @C@ is missing");
}

TEST(RoffEscape, ProtectsBackslashesHyphensAndControlLines) {
  EXPECT_EQ(RoffEscape("-p, --root"), "\\-p, \\-\\-root");
  EXPECT_EQ(RoffEscape("a\\b"), "a\\eb");
  // Only the first character of a line is protected: the period and the quote that end "z.'" stay
  // as they are.
  EXPECT_EQ(RoffEscape(".x\n'y\nz.'"), "\\&.x\n\\&'y\nz.'");
}

TEST(DescribeProgram, TakesEveryCommandFromTheTable) {
  const ProgramDoc p = DescribeProgram();
  EXPECT_EQ(p.versionText, "arbo v" + p.version);
  // The count and the fixed positions below follow the order of the command table, so adding or
  // moving a command there means updating them. The assertion also keeps the indexing within
  // bounds.
  ASSERT_EQ(p.commands.size(), 22u);
  const CommandDoc& add = p.commands.front();
  EXPECT_EQ(add.names, std::vector<std::string>{"add"});
  EXPECT_EQ(add.grammar, "[ -p=<predecessor> | -r ] NAME_PARTS...");
  ASSERT_EQ(add.options.size(), 2u);
  // DescribeProgram passes a marker in place of a real date, so this text does not depend on the
  // day the test runs.
  EXPECT_EQ(add.options[0].shownDefault, "today's date");
  EXPECT_EQ(add.options[0].kind, ValueKind::Node);
  EXPECT_FALSE(add.options[1].takesValue);
  const CommandDoc& import = p.commands[12];
  ASSERT_EQ(import.arguments.size(), 1u);
  EXPECT_EQ(import.arguments[0].kind, ValueKind::File);
  EXPECT_EQ(import.arguments[0].shownDefault, "");
  // The commands after the fourteen: what their values name.
  const CommandDoc& find = p.commands[14];
  EXPECT_EQ(find.names, std::vector<std::string>{"find"});
  // Here at() throws when the argument is missing, which fails the test instead of reading past
  // the end.
  EXPECT_EQ(find.arguments.at(0).kind, ValueKind::None);
  const CommandDoc& move = p.commands[15];
  EXPECT_EQ(move.arguments.at(0).kind, ValueKind::Node);
  EXPECT_EQ(move.arguments.at(1).kind, ValueKind::Node);
  const CommandDoc& exp = p.commands[16];
  EXPECT_EQ(exp.names, std::vector<std::string>{"export"});
  EXPECT_EQ(exp.arguments.at(0).kind, ValueKind::Node);
  EXPECT_FALSE(exp.options.at(0).takesValue);
}

TEST(ManPageValues, DescribeEachCommandWithItsHelpTexts) {
  const Values v = ManPageValues(DescribeProgram());
  // The first letter is lowered for the NAME line and the hyphen is escaped for roff.
  EXPECT_EQ(v.at("DESCRIPTION"), "a multitree\\-based personal task manager");
  const std::string& commands = v.at("COMMANDS");
  // Each fragment spans several lines, so a match also proves the order of the items within it.
  // The order of the fragments themselves is not checked.
  for (const std::string part :
       {".SS \"add\"\n.B \"arbo add\"\n[ \\-p=<predecessor> | \\-r ] NAME_PARTS...\n.PP\n"
        "Add a new node.\n",
        ".TP\n.I \"NAME_PARTS...\"\nstrings to be joined together to form the node's name\n",
        ".TP\n\\fB\\-p\\fR, \\fB\\-\\-predecessor\\fR \\fINODE\\fR\n"
        "predecessor to attach the node to (default: today's date)\n",
        ".SS \"list\\-dates, lsd\"\n.B \"arbo list\\-dates\"\n.PP\nList all date nodes.\n"}) {
    EXPECT_NE(commands.find(part), std::string::npos) << part;
  }
  // The template's own line break follows the placeholder, so a trailing one here would leave an
  // empty line on the page.
  EXPECT_NE(commands.back(), '\n');
}

// The second column of each row of a help text, without its shown default.
std::vector<std::string> helpTexts(const std::string& help) {
  std::vector<std::string> texts;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    // Rows are indented by two spaces; separator lines are blank.
    if (line.find_first_not_of(' ') != 2) continue;
    // The first run of three spaces after the indent ends the first column. In "  -x   some text
    // (default 1)" the gap is at 4 and the text starts at 7, which leaves "some text" once the
    // default is cut off.
    const size_t gap = line.find("   ", 2);
    if (gap == std::string::npos) continue;
    std::string text = line.substr(line.find_first_not_of(' ', gap));
    // Without a default, find returns npos and substr keeps the whole text.
    texts.push_back(text.substr(0, text.find(" (default ")));
  }
  return texts;
}

// Every description and help text that "arbo COMMAND --help" shows is on the
// page.
TEST(ManPageValues, SayWhatHelpSays) {
  const Values v = ManPageValues(DescribeProgram());
  const std::string page = v.at("OPTIONS") + "\n" + v.at("COMMANDS");
  // The fixed date can differ from what DescribeProgram uses, because helpTexts drops the shown
  // defaults before the comparison.
  auto root = cli::BuildCommandTable([] { return std::string("2024-02-29"); });
  std::vector<std::string> texts = helpTexts(parser::HelpText(*root));
  for (const auto& command : root->commands()) {
    command->Setup();
    for (const std::string& text : helpTexts(parser::HelpText(*command))) texts.push_back(text);
  }
  // Guards against an empty pass: if the help layout changed and helpTexts recognized no rows, the
  // loop below would check nothing.
  ASSERT_GT(texts.size(), 30u);
  for (const std::string& text : texts) {
    // The page holds escaped text, so the plain help text has to be escaped in the same way before
    // the search.
    EXPECT_NE(page.find(RoffEscape(text)), std::string::npos) << text;
  }
}

TEST(CompletionValues, GiveEachCommandItsOptionsAndArgumentKinds) {
  const ProgramDoc p = DescribeProgram();
  const std::string bash = BashValues(p).at("COMMAND_TABLE");
  // Covers an alias as a second pattern, a list that is written although it is empty, and a
  // repeating argument.
  EXPECT_NE(bash.find("    remove|rm)\n"
                      "      _arbo_primary='remove'\n"
                      "      _arbo_flags='-r --recursive -v --verbose'\n"
                      "      _arbo_valued=''\n"
                      "      _arbo_args='node...'\n"),
            std::string::npos)
      << bash;
  // The two assignments are matched as one string, so both must belong to the same command.
  EXPECT_NE(bash.find("_arbo_valued='-p:node --predecessor:node'\n      _arbo_args='file'"),
            std::string::npos);
  const std::string zsh = ZshValues(p).at("COMMAND_TABLE");
  EXPECT_NE(zsh.find("_arbo_option_descriptions=('-p:predecessor to attach the node to' "
                     "'--predecessor:predecessor to attach the node to' '-r:create a root node' "
                     "'--root:create a root node')"),
            std::string::npos);
  const std::string fish = FishValues(p).at("COMMAND_TABLE");
  // The line for __arbo_valued ends right after the name, which is how fish is given an empty
  // list.
  EXPECT_NE(fish.find("        case 'list' 'ls'\n"
                      "            set -g __arbo_primary 'list'\n"
                      "            set -g __arbo_valued\n"
                      "            set -g __arbo_args 'node'\n"),
            std::string::npos);
  EXPECT_NE(fish.find("complete -c arbo -n '__arbo_wants_option add' -s p -l predecessor -x -a "
                      "'(__arbo_nodes)' -d 'predecessor to attach the node to'\n"),
            std::string::npos);
  EXPECT_NE(fish.find("-a 'rename' -d 'Rename a node'"), std::string::npos);
}

}  // namespace
}  // namespace docgen

// The command line of the built program: version, help, command-line errors,
// the empty command line, how parsed values reach the actions, and the
// colour decision.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// Lines that look empty between the sections are padded to the column where the descriptions
// start: the widest entry, two spaces before it and three after. Here "list-dates, lsd" has 15
// characters, so the padding is 20; a longer entry would change every padded line.
const std::string kRootHelp =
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
    "Run 'arbo COMMAND --help' for more information on a command.\n";

// A function, since the default it prints is the current day: the text is built at each call, not
// once when the program starts. "-p, --predecessor" has 17 characters, so the padding here is 22.
std::string addHelp() {
  return "\n"
         "Usage: arbo add [ -p=<predecessor> | -r ] NAME_PARTS...\n"
         "\n"
         "Add a new node\n"
         "                      \n"
         "Arguments:            \n"
         "  NAME_PARTS          strings to be joined together to form the node's name\n"
         "                      \n"
         "Options:              \n"
         "  -p, --predecessor   predecessor to attach the node to (default \"" +
         Today() +
         "\")\n"
         "  -r, --root          create a root node\n";
}

// Names the command "remove" even when the help is asked for through "rm", as the help test does.
const std::string kRemoveHelp =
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
    "  -v, --verbose     print each removed node\n";

const std::string kListDatesHelp = "\nUsage: arbo list-dates\n\nList all date nodes\n";

// Only in first place does the flag ask for the version, and what follows it is then ignored.
// After "add" it is read as an option of that command, which has none by that name.
TEST(Version, FirstArgumentOnlyAndOnStandardError) {
  Sandbox sb;
  ExpectRun(sb.Run({"-v"}), "", VersionText(), 0);
  ExpectRun(sb.Run({"--version", "add", "x"}), "", VersionText(), 0);
  ExpectRun(sb.Run({"add", "-v", "x"}), "", "Error: incorrect usage\n" + addHelp(), 2);
}

// The version names the work built: the release's number alone for the
// commit tagged as that release, else the number, "+git", the commit's date
// (UTC) and the start of its hash, which sorts after the release; without
// git, "+unknown".
TEST(Version, NamesTheCommitUnlessItIsARelease) {
  Sandbox sb;
  const std::string git = FindProgram("git");
  // Runs git on the source tree, not in the sandbox, and drops the final line feed so that the
  // answers can be joined into the version.
  auto ask = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {git, "-C", ARBO_SOURCE_DIR});
    RunOptions utc;
    // The date format used below prints local time; this makes local time UTC, so that the day
    // does not depend on the machine's zone.
    utc.env["TZ"] = "UTC0";
    RunResult r = sb.Exec(args, utc);
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r;
  };
  std::string expected = std::string(ARBO_PROJECT_VERSION) + "+unknown";
  const RunResult commit = git.empty() ? RunResult{} : ask({"rev-parse", "HEAD"});
  // If git cannot name a commit, as in sources outside a repository, the expected text stays at
  // "+unknown".
  if (commit.status == 0) {
    // Line feeds around the list let the search below match a whole tag: without them v1.2 would
    // be found inside v1.2.1.
    const std::string tags = "\n" + ask({"tag", "--points-at", "HEAD"}).out + "\n";
    const std::string day = ask({"log", "-1", "--format=%cd", "--date=format-local:%Y%m%d"}).out;
    if (tags.find(std::string("\nv") + ARBO_PROJECT_VERSION + "\n") != std::string::npos) {
      expected = ARBO_PROJECT_VERSION;
    } else {
      expected = std::string(ARBO_PROJECT_VERSION) + "+git" + day + "." + commit.out.substr(0, 7);
    }
  }
  ExpectRun(sb.Run({"--version"}), "", "arbo v" + expected + "\n", 0);
}

TEST(Help, RootAndCommandHelpExitZero) {
  Sandbox sb;
  ExpectRun(sb.Run({"-h"}), "", kRootHelp, 0);
  ExpectRun(sb.Run({"--help"}), "", kRootHelp, 0);
  ExpectRun(sb.Run({"add", "--help"}), "", addHelp(), 0);
  // Both short names are tried here, and each has to lead to the help of its full command.
  ExpectRun(sb.Run({"rm", "-h"}), "", kRemoveHelp, 0);
  ExpectRun(sb.Run({"lsd", "-h"}), "", kListDatesHelp, 0);
}

// Holds only what differs between the cases: all of them expect nothing on standard output and
// status 2.
struct ErrorCase {
  std::vector<std::string> args;
  std::string err;
};

TEST(CommandLineErrors, ReasonThenHelpOfTheFailedLevelWithStatusTwo) {
  const std::string usage = "Error: incorrect usage\n";
  // An unknown first word, or one in the wrong case, gets the root help; an error after a known
  // command gets that command's help. Help counts only before the arguments, hence the failure of
  // "add x -h". A value that is empty or starts with a hyphen is refused for -p, and a flag may
  // not be repeated.
  const std::vector<ErrorCase> cases = {
      {{"foo"}, usage + kRootHelp},
      {{"LIST"}, usage + kRootHelp},
      {{"foo", "add", "x"}, usage + kRootHelp},
      {{"add"}, usage + addHelp()},
      {{"add", "x", "-h"}, usage + addHelp()},
      {{"add", "milk", "-r"}, usage + addHelp()},
      {{"add", "-r", "-p", "5", "milk"}, usage + addHelp()},
      {{"add", "-p", "-5", "milk"}, usage + addHelp()},
      {{"add", "-p=", "milk"}, usage + addHelp()},
      {{"add", "-r=maybe", "x"}, "Error: invalid boolean value \"maybe\" for -r\n" + addHelp()},
      {{"remove", "-r", "-r", "5"}, usage + kRemoveHelp},
      {{"list-dates", "extra"}, usage + kListDatesHelp},
  };
  Sandbox sb;
  for (const auto& c : cases) {
    // Names the arguments in a failure's message, as the cases share the check below.
    SCOPED_TRACE(testing::PrintToString(c.args));
    ExpectRun(sb.Run(c.args), "", c.err, 2);
  }
  // The parser stops before any action: nothing was created.
  EXPECT_FALSE(std::filesystem::exists(sb.dir() + "/arbo"));
}

TEST(CommandLineErrors, NoCommandNamedGivesRootHelpWithStatusTwo) {
  Sandbox sb;
  // The flag is given but false, so no version is printed and no command is left to run. Unlike
  // the cases above, the help comes without an error line before it.
  ExpectRun(sb.Run({"-v=false"}), "", kRootHelp, 2);
}

TEST(EmptyCommandLine, BehavesAsTree) {
  Sandbox sb;
  ASSERT_EQ(sb.Run({"add", "buy", "milk"}).status, 0);
  // The first add stored today's node as 1 and "buy milk" as 2, so this one goes a level deeper.
  ASSERT_EQ(sb.Run({"add", "-p", "2", "whole"}).status, 0);
  RunResult bare = sb.Run({});
  RunResult tree = sb.Run({"tree"});
  EXPECT_EQ(bare.status, 0);
  // These searches come before the comparison because two empty outputs would be equal as well.
  EXPECT_NE(bare.out.find("buy milk"), std::string::npos) << bare.out;
  EXPECT_NE(bare.out.find(Today()), std::string::npos) << bare.out;
  ExpectRun(bare, tree.out, tree.err, tree.status);
}

// The same add given in each accepted form lands under the same parent.
TEST(ParsedValues, EveryPredecessorFormAttachesToTheSameNode) {
  Sandbox sb;
  ASSERT_EQ(sb.Run({"add", "-r", "parent"}).out, "(1)\n");
  const std::vector<std::vector<std::string>> forms = {
      {"-p", "1"}, {"-p=1"}, {"-p1"}, {"--predecessor", "1"}, {"--predecessor=1"}};
  // The parent took 1 and each form adds one node to the same file, so the children are numbered 2
  // to 6.
  int id = 2;
  for (const auto& form : forms) {
    std::vector<std::string> args{"add"};
    args.insert(args.end(), form.begin(), form.end());
    args.push_back("child");
    SCOPED_TRACE(testing::PrintToString(args));
    ExpectRun(sb.Run(args), "(1) -> (" + std::to_string(id++) + ")\n", "", 0);
  }
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM links WHERE origin_id = 1"), "5\n");
}

TEST(ParsedValues, DoubleDashAndFalseFlag) {
  Sandbox sb;
  // "--" makes "-r" a name part; "-r=false" leaves the default predecessor.
  ExpectRun(sb.Run({"add", "--", "-r"}), "(1) -> (2)\n", "", 0);
  // Today's node exists by now and is used again: the new node gets 3, and the query below finds a
  // single date node.
  ExpectRun(sb.Run({"add", "-r=false", "x"}), "(1) -> (3)\n", "", 0);
  EXPECT_EQ(sb.Sql("SELECT node_id, node_name FROM nodes ORDER BY node_id"),
            "1|" + Today() + "\n2|-r\n3|x\n");
}

TEST(ParsedValues, ClusteredAndSeparateRemoveFlagsMeanTheSame) {
  const std::vector<std::vector<std::string>> forms = {
      {"-rv", "1"}, {"-v", "-r", "1"}, {"-r", "-v", "1"}};
  for (const auto& form : forms) {
    SCOPED_TRACE(testing::PrintToString(form));
    // A new sandbox for each form: the run removes both nodes, and the next form needs a node 1
    // again.
    Sandbox sb;
    ASSERT_EQ(sb.Run({"add", "-r", "top"}).status, 0);
    ASSERT_EQ(sb.Run({"add", "-p", "1", "below"}).status, 0);
    std::vector<std::string> args{"rm"};
    args.insert(args.end(), form.begin(), form.end());
    RunResult r = sb.Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Verbose: something is printed; recursive: the child went too.
    EXPECT_NE(r.out, "");
    // Removing the top alone would leave 1 here.
    EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes"), "0\n");
  }
}

TEST(Colour, OnlyOnATerminalThatIsNotDumb) {
  Sandbox sb;
  ASSERT_EQ(sb.Run({"add", "buy", "milk"}).status, 0);
  RunOptions terminal;
  terminal.tty = true;
  // Copied from the terminal options, as is the next one, so that TERM is the only difference
  // between the three.
  RunOptions dumbTerminal = terminal;
  dumbTerminal.env["TERM"] = "dumb";
  RunOptions noTerm = terminal;
  noTerm.unset_env = {"TERM"};

  RunResult coloured = sb.Run({"tree"}, terminal);
  EXPECT_EQ(coloured.status, 0);
  EXPECT_NE(coloured.out.find("\x1b["), std::string::npos) << coloured.out;
  // A missing TERM does not count as dumb: the colours stay.
  EXPECT_NE(sb.Run({"tree"}, noTerm).out.find("\x1b["), std::string::npos);

  // The first run has no terminal, the second has one that calls itself dumb; either is enough to
  // switch colour off.
  for (const RunResult& plain : {sb.Run({"tree"}), sb.Run({"tree"}, dumbTerminal)}) {
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << plain.out;
    // Output without any text would pass the search for escape characters too.
    EXPECT_NE(plain.out, "");
  }
  // Standard error is never coloured, even on a terminal.
  RunResult failed = sb.Run({"check", "99"}, terminal);
  // Status 1 shows that the command itself failed on the unknown node; an error in the command
  // line would give 2.
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err.find('\x1b'), std::string::npos) << failed.err;
}

TEST(Colour, NoColorSwitchesItOffWhenNotEmpty) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Garden"});
  const std::string plain = "[ ] Garden (1)\n";
  // Code 36 is cyan, 1 is bold and 0 resets. Each part is reset before the space that follows, so
  // the spaces carry no style.
  const std::string coloured = "\x1b[36m[ ]\x1b[0m \x1b[1mGarden\x1b[0m \x1b[36m(1)\x1b[0m\n";
  struct Case {
    std::string noColor;
    std::string out;
  };
  // Any non-empty value counts, "0" and "false" included; an empty one is
  // as if unset.
  for (const Case& c :
       {Case{"1", plain}, Case{"0", plain}, Case{"false", plain}, Case{"", coloured}}) {
    RunOptions terminal = OnTerminal();
    // For the last case this sets the variable to an empty text, which is not the same as leaving
    // it out of the environment.
    terminal.env["NO_COLOR"] = c.noColor;
    ExpectRun(sb.Run({"ls"}, terminal), c.out, "", 0);
  }
}

}  // namespace
}  // namespace e2e

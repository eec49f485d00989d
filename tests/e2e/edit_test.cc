// End-to-end tests of the adding and editing commands: add, rename, alias,
// unalias, link, unlink, check and uncheck, and of opening the database.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// Adds root tasks named after their future identifiers: "t1", "t2", ...
void AddRoots(const Sandbox& sb, int count) {
  // Names match identifiers only in a database that has no nodes yet, since numbering goes on from
  // those present; call this before any other add in a sandbox. With count 2 it makes t1 as node 1
  // and t2 as node 2.
  for (int i = 1; i <= count; ++i) Prepare(sb, {"add", "-r", "t" + std::to_string(i)});
}

// Reads in binary so that the comparison is byte for byte. A file that can't be opened gives an
// empty string, not an error, so two missing files would compare equal.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- First run ----

TEST(FirstRun, CreatesFolderDatabaseAndSchema) {
  Sandbox sb;
  // Taken before the run that creates the date node; a test that crosses midnight between the two
  // would compare different days.
  const std::string today = Today();
  // One add on an empty database makes two nodes and a link: today's date node gets 1, the task
  // gets 2, and the output shows them in that order.
  ExpectRun(sb.Run({"add", "buy", "milk"}), "(1) -> (2)\n", "", 0);
  EXPECT_TRUE(std::filesystem::is_directory(sb.dir() + "/arbo"));
  EXPECT_TRUE(std::filesystem::is_regular_file(sb.dbPath()));
  EXPECT_EQ(sb.Sql("PRAGMA user_version"), "1\n");
  // The list must match in full, so an extra table of any kind, even one SQLite adds for itself
  // such as sqlite_sequence, fails the test.
  EXPECT_EQ(sb.Sql("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            "links\nnodes\n");
  EXPECT_EQ(sb.Sql("SELECT node_id, node_name FROM nodes ORDER BY node_id"),
            "1|" + today + "\n2|buy milk\n");
  EXPECT_EQ(sb.Sql("SELECT origin_id, dest_id FROM links ORDER BY link_id"), "1|2\n");
}

TEST(FirstRun, ConfigurationFolderThatCannotBeCreatedStopsEveryCommand) {
  Sandbox sb;
  const std::string file = sb.dir() + "/plain";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the first run looks at the path.
  std::ofstream(file) << "not a folder";
  RunOptions opts;
  // The run's own variables are applied after the sandbox's, so this replaces the folder the
  // sandbox would set. With a regular file as parent, mkdir fails with ENOTDIR, which gives the
  // text expected below.
  opts.env["XDG_CONFIG_HOME"] = file;
  const std::string want = "mkdir " + file + "/arbo: Not a directory\n";
  // Several entries name nodes or an input file that don't exist. Getting the mkdir message for
  // them too shows that the folder is dealt with before the arguments are looked up.
  const std::vector<std::vector<std::string>> commands = {
      {"add", "x"},
      {"add", "-r", "x"},
      {"rename", "1", "x"},
      {"alias", "1", "a"},
      {"unalias", "1"},
      {"link", "1", "2"},
      {"unlink", "1", "2"},
      {"check", "1"},
      {"uncheck", "1"},
      {"tree"},
      {"list"},
      {"list", "1"},
      {"list-dates"},
      {"stat", "1"},
      {"remove", "1"},
      {"import", "-r"},
      {"import", "missing.txt"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    ExpectRun(sb.Run(args, opts), "", want, 1);
  }
}

TEST(FirstRun, RefusesDatabasesOfOtherVersionsAndLeavesThemUnchanged) {
  struct Case {
    int version;
    std::string err;
  };
  // A first run writes version 1, so 2 stands for a newer database and -1 for a value below the
  // valid range; each has its own message.
  const Case cases[] = {
      {2,
       "couldn't initialize db: Database version is not supported by this version of Arbo -- "
       "try upgrading to the latest release.\n"},
      {-1, "couldn't initialize db: Corrupted database (negative user_version).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Sandbox sb;
    // Sql creates the folder and the file itself, so the database exists with this version before
    // arbo has ever run in the sandbox.
    sb.Sql("PRAGMA user_version = " + std::to_string(c.version));
    // Sql has closed its connection by now, so the snapshot holds the finished file. Comparing
    // bytes also catches changes that a query for the version would not show, such as a newly
    // created table.
    const std::string before = ReadFile(sb.dbPath());
    ExpectRun(sb.Run({"add", "-r", "x"}), "", c.err, 1);
    ExpectRun(sb.Run({"check", "1"}), "", c.err, 1);
    EXPECT_EQ(ReadFile(sb.dbPath()), before);
  }
}

// ---- add ----

TEST(Add, ColoursTheNewIdentifierYellowUnderTodayAndCyanElsewhere) {
  Sandbox sb;
  const std::string today = Today();
  // The first add creates today's date node (1) and puts the task (2) under it.
  ExpectRun(sb.Run({"add", "first"}, OnTerminal()), "(1) -> \x1b[33m(2)\x1b[0m\n", "", 0);
  // Gives the date node a third name, so that the adds below can reach it by date, by identifier
  // and by alias.
  Prepare(sb, {"alias", "1", "day"});
  // Today's date node named in any way counts as today.
  ExpectRun(sb.Run({"add", "-p", today, "second"}, OnTerminal()), "(1) -> \x1b[33m(3)\x1b[0m\n", "",
            0);
  ExpectRun(sb.Run({"add", "-p", "1", "third"}, OnTerminal()), "(1) -> \x1b[33m(4)\x1b[0m\n", "",
            0);
  ExpectRun(sb.Run({"add", "-p", "day", "fourth"}, OnTerminal()), "(1) -> \x1b[33m(5)\x1b[0m\n", "",
            0);
  // Under a task, or under another day, the new identifier is cyan.
  ExpectRun(sb.Run({"add", "-p", "2", "step"}, OnTerminal()), "(2) -> \x1b[36m(6)\x1b[0m\n", "", 0);
  // This day has no node yet, so the add creates one first: the day takes 7 and the task 8.
  ExpectRun(sb.Run({"add", "-p", "2001-02-03", "old"}, OnTerminal()), "(7) -> \x1b[36m(8)\x1b[0m\n",
            "", 0);
}

TEST(Add, RootIsACyanLineWithTheResetAfterTheNewline) {
  Sandbox sb;
  ExpectRun(sb.Run({"add", "-r", "project"}, OnTerminal()), "\x1b[36m(1)\n\x1b[0m", "", 0);
  ExpectRun(sb.Run({"add", "--root", "other"}), "(2)\n", "", 0);
  // Still a pseudo-terminal, so the missing colours in the next two runs come from TERM alone,
  // unlike the run above, whose output is a pipe.
  RunOptions dumb = OnTerminal();
  dumb.env["TERM"] = "dumb";
  ExpectRun(sb.Run({"add", "-r", "plain"}, dumb), "(3)\n", "", 0);
  ExpectRun(sb.Run({"add", "-p", "1", "plain"}, dumb), "(1) -> (4)\n", "", 0);
  // Of the four adds only the one with -p makes a link; roots have none.
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM links"), "1\n");
}

TEST(Add, JoinsNamePartsWithSingleSpaces) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "buy", "milk", "bread"});
  Prepare(sb, {"add", "-r", "kept  as  typed "});
  // An empty part still gets its separators: "a", "" and "b" become a, space, nothing, space, b,
  // hence the two spaces expected below. Spaces inside a part, including a trailing one, are kept.
  Prepare(sb, {"add", "-r", "a", "", "b"});
  EXPECT_EQ(sb.Sql("SELECT node_name FROM nodes ORDER BY node_id"),
            "buy milk bread\nkept  as  typed \na  b\n");
}

TEST(Add, Failures) {
  Sandbox sb;
  AddRoots(sb, 1);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // An unknown name and an unknown number fail with different messages: "nobody" is reported as a
  // missing parent, 99 as a missing link origin. The last case has a valid date as parent, so the
  // reserved name is what stops it.
  const Case cases[] = {
      {{"add", "-r", "2026-03-14"}, "Couldn't create node: name is reserved\n"},
      {{"add", "-r", ""}, "Couldn't create node: invalid node name (empty name)\n"},
      {{"add", "-r", std::string(101, 'n')},
       "Couldn't create node: invalid node name (name too long)\n"},
      {{"add", "-p", "nobody", "x"}, "Couldn't create node: parent does not exist\n"},
      {{"add", "-p", "99", "x"}, "Couldn't create node: link origin does not exist\n"},
      {{"add", "-p", "", "x"}, "Couldn't create node: invalid selector\n"},
      {{"add", "-p", "2026-03-14", "2026-03-15"}, "Couldn't create node: name is reserved\n"},
  };
  for (const auto& c : cases) ExpectRun(sb.Run(c.args), "", c.err, 1);
  // Only t1 may remain. This also proves that a failed add leaves nothing half done: no unlinked
  // task from the parent 99 and no date node for 2026-03-14.
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes"), "1\n");
}

// ---- rename ----

TEST(Rename, RenamesSilently) {
  Sandbox sb;
  AddRoots(sb, 1);
  // Name parts are joined with a space, as in add.
  ExpectRun(sb.Run({"rename", "1", "new", "name"}), "", "", 0);
  EXPECT_EQ(sb.Sql("SELECT node_name FROM nodes ORDER BY node_id"), "new name\n");
}

TEST(Rename, Failures) {
  Sandbox sb;
  AddRoots(sb, 1);
  Prepare(sb, {"add", "-p", "2026-03-14", "planned"});  // date node 2
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // A date is refused on either side, as the new name of a task or as the node to rename, and both
  // give the same message.
  const Case cases[] = {
      {{"rename", "nobody", "x"}, "Couldn't rename node: node does not exist\n"},
      {{"rename", "99", "x"}, "Couldn't rename node: node does not exist\n"},
      {{"rename", "1", "2026-03-15"}, "Couldn't rename node: date nodes cannot be renamed\n"},
      {{"rename", "2", "x"}, "Couldn't rename node: date nodes cannot be renamed\n"},
      {{"rename", "1", ""}, "Couldn't rename node: invalid node name (empty name)\n"},
      {{"rename", "", "x"}, "Couldn't rename node: invalid selector\n"},
  };
  for (const auto& c : cases) ExpectRun(sb.Run(c.args), "", c.err, 1);
  EXPECT_EQ(sb.Sql("SELECT node_name FROM nodes ORDER BY node_id"), "t1\n2026-03-14\nplanned\n");
}

// ---- alias, unalias ----

TEST(Alias, SetsAndClearsAliases) {
  Sandbox sb;
  AddRoots(sb, 2);
  ExpectRun(sb.Run({"alias", "1", "home"}), "", "", 0);
  // Leading zeros and a plus sign are allowed in NODE_ID.
  ExpectRun(sb.Run({"alias", "+002", "work"}), "", "", 0);
  // "+002" was read as the number 2, so the alias landed on the second node.
  EXPECT_EQ(sb.Sql("SELECT node_id, node_alias FROM nodes ORDER BY node_id"), "1|home\n2|work\n");
  ExpectRun(sb.Run({"unalias", "1"}), "", "", 0);
  // A node without alias is unaliased without complaint.
  ExpectRun(sb.Run({"unalias", "1"}), "", "", 0);
  // Tests for NULL in the query because Sql prints NULL and an empty string alike. Node 1 gives 1
  // (no alias), node 2 gives 0 as it still has "work".
  EXPECT_EQ(sb.Sql("SELECT node_id, node_alias IS NULL FROM nodes ORDER BY node_id"), "1|1\n2|0\n");
  // The freed alias can go to another node.
  ExpectRun(sb.Run({"alias", "2", "home"}), "", "", 0);
}

TEST(Alias, Failures) {
  Sandbox sb;
  AddRoots(sb, 2);
  Prepare(sb, {"alias", "1", "home"});
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // "home" is a valid alias of node 1 and is rejected all the same: these commands take an
  // identifier, not a general selector. 0 and 99 are well-formed integers, so they get as far as
  // the node lookup.
  const Case cases[] = {
      {{"alias", "12x", "a"}, "Selector must be an integer\n"},
      {{"alias", "home", "a"}, "Selector must be an integer\n"},
      {{"alias", " 2", "a"}, "Selector must be an integer\n"},
      {{"alias", "2", "home"}, "Couldn't set alias: alias already exists\n"},
      {{"alias", "99", "a"}, "Couldn't set alias: node does not exist\n"},
      {{"alias", "0", "a"}, "Couldn't set alias: node does not exist\n"},
      {{"unalias", "1x"}, "Selector must be an integer\n"},
      {{"unalias", "99"}, "Couldn't unset alias: node does not exist\n"},
  };
  for (const auto& c : cases) ExpectRun(sb.Run(c.args), "", c.err, 1);
  // Node 2 has no alias, which Sql prints as nothing after the separator.
  EXPECT_EQ(sb.Sql("SELECT node_id, node_alias FROM nodes ORDER BY node_id"), "1|home\n2|\n");
}

// The database is opened and given its schema before the identifier is parsed, so even a command
// that fails on its arguments leaves a usable file behind.
TEST(Alias, RejectedIdentifierStillCreatesTheDatabase) {
  Sandbox sb;
  ExpectRun(sb.Run({"alias", "12x", "a"}), "", "Selector must be an integer\n", 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(sb.dbPath()));
  EXPECT_EQ(sb.Sql("PRAGMA user_version"), "1\n");
}

// ---- link, unlink ----

TEST(Link, GoesOnAfterAFailedTargetAndExitsZero) {
  Sandbox sb;
  AddRoots(sb, 4);
  // Targets are handled one at a time in the order given: 2 is linked, "nobody" is reported on
  // stderr, and 4 is still linked afterwards.
  ExpectRun(sb.Run({"link", "1", "2", "nobody", "4"}), "",
            "Couldn't create link (1) -> (nobody): link target does not exist\n", 0);
  EXPECT_EQ(sb.Sql("SELECT origin_id, dest_id FROM links ORDER BY link_id"), "1|2\n1|4\n");
}

TEST(Link, EveryTargetFailingStillExitsZero) {
  Sandbox sb;
  AddRoots(sb, 3);
  Prepare(sb, {"link", "1", "2"});
  // With 1 -> 2 stored, 2 -> 1 would close a loop, and 2 -> 2 is a loop in itself. Target 1 is
  // given twice and reported twice, so repeated targets are not merged.
  ExpectRun(sb.Run({"link", "2", "1", "2", "1"}), "",
            "Couldn't create link (2) -> (1): cycles are not allowed\n"
            "Couldn't create link (2) -> (2): cycles are not allowed\n"
            "Couldn't create link (2) -> (1): cycles are not allowed\n",
            0);
  ExpectRun(sb.Run({"link", "nobody", "3"}), "",
            "Couldn't create link (nobody) -> (3): link origin does not exist\n", 0);
  ExpectRun(sb.Run({"link", "1", "2"}), "",
            "Couldn't create link (1) -> (2): link already exists\n", 0);
  ExpectRun(sb.Run({"link", "", "3"}), "", "Couldn't create link () -> (3): invalid selector\n", 0);
  // Only the link from the set-up is left; none of the failed attempts stored anything.
  EXPECT_EQ(sb.Sql("SELECT origin_id, dest_id FROM links ORDER BY link_id"), "1|2\n");
}

TEST(Link, FromANewDayCreatesItsDateNode) {
  Sandbox sb;
  AddRoots(sb, 1);
  // The date has no node when the command starts. It is created as the link's origin and takes the
  // next identifier, 2.
  ExpectRun(sb.Run({"link", "2026-03-14", "1"}), "", "", 0);
  EXPECT_EQ(sb.Sql("SELECT node_id, node_name FROM nodes ORDER BY node_id"),
            "1|t1\n2|2026-03-14\n");
  EXPECT_EQ(sb.Sql("SELECT origin_id, dest_id FROM links ORDER BY link_id"), "2|1\n");
}

TEST(Unlink, RemovesTheLinkSilently) {
  Sandbox sb;
  AddRoots(sb, 2);
  Prepare(sb, {"link", "1", "2"});
  ExpectRun(sb.Run({"unlink", "1", "2"}), "", "", 0);
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM links"), "0\n");
}

TEST(Unlink, Failures) {
  Sandbox sb;
  AddRoots(sb, 2);
  Prepare(sb, {"link", "1", "2"});
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Links have a direction, so 2 -> 1 is missing although 1 -> 2 exists. The message names the
  // link when both nodes exist, and leaves it out when a selector, such as a date without a node,
  // matches none.
  const Case cases[] = {
      {{"unlink", "2", "1"}, "Couldn't unlink nodes: link (2) -> (1) does not exist\n"},
      {{"unlink", "nobody", "2"}, "Couldn't unlink nodes: link does not exist\n"},
      {{"unlink", "1", "2026-03-14"}, "Couldn't unlink nodes: link does not exist\n"},
      {{"unlink", "1", ""}, "Couldn't unlink nodes: invalid selector\n"},
  };
  for (const auto& c : cases) ExpectRun(sb.Run(c.args), "", c.err, 1);
  EXPECT_EQ(sb.Sql("SELECT origin_id, dest_id FROM links ORDER BY link_id"), "1|2\n");
}

// ---- check, uncheck ----

TEST(Check, StopsAtTheFirstFailure) {
  Sandbox sb;
  AddRoots(sb, 4);
  // Node 3 is checked before 99 fails, and that change is kept rather than rolled back; 4 is never
  // reached. Unlike link, a failure here ends the command with status 1.
  ExpectRun(sb.Run({"check", "3", "99", "4"}), "", "Couldn't check node: node does not exist\n", 1);
  EXPECT_EQ(sb.Sql("SELECT node_id FROM nodes WHERE node_completed IS NOT NULL ORDER BY node_id"),
            "3\n");
  // Adds to the earlier state, so node 3 from the failed run shows up again in the result.
  ExpectRun(sb.Run({"check", "1", "2"}), "", "", 0);
  EXPECT_EQ(sb.Sql("SELECT node_id FROM nodes WHERE node_completed IS NOT NULL ORDER BY node_id"),
            "1\n2\n3\n");
}

TEST(Uncheck, StopsAtTheFirstFailure) {
  Sandbox sb;
  AddRoots(sb, 4);
  // Node 2 stays unchecked throughout. Of the three checked here, the failing run below clears 3,
  // stops at "nobody" and leaves 4 as it was, so 1 and 4 remain.
  Prepare(sb, {"check", "1", "3", "4"});
  ExpectRun(sb.Run({"uncheck", "3", "nobody", "4"}), "",
            "Couldn't uncheck node: node does not exist\n", 1);
  EXPECT_EQ(sb.Sql("SELECT node_id FROM nodes WHERE node_completed IS NOT NULL ORDER BY node_id"),
            "1\n4\n");
  ExpectRun(sb.Run({"uncheck", "1", "4"}), "", "", 0);
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes WHERE node_completed IS NOT NULL"), "0\n");
}

TEST(Check, InvalidSelector) {
  Sandbox sb;
  // The sandbox has no nodes, yet the error is about the selector and not a missing node: its form
  // is judged first. An empty text and one of 101 characters are both refused.
  ExpectRun(sb.Run({"check", ""}), "", "Couldn't check node: invalid selector\n", 1);
  ExpectRun(sb.Run({"uncheck", std::string(101, 'a')}), "",
            "Couldn't uncheck node: invalid selector\n", 1);
}

}  // namespace
}  // namespace e2e

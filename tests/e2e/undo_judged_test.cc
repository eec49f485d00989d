// End-to-end tests of what undo refuses: a result that breaks the
// multitree rules, a record that is missing, empty or damaged, a history
// of another graph.db; and of the history file itself: made only when
// something is recorded, never in the way of a change (locked, read by
// another program, not a file), and never committed apart from graph.db
// (WAL mode set back, super-journals of killed commits cleared).
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// ---- The multitree rules ----

// A change made without its record (the history held by another program
// for that one command) makes an older undo break the rules: it is refused,
// naming the run and the link (or the day, which has one date node), and keeps
// being refused; nothing changes.
TEST(UndoKeepsTheRules, RefusesWhatWouldBreakThem) {
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> recorded;  // made first, recorded
    std::vector<std::string> unrecorded;             // then one without record
    std::string err;                                 // what undo says, time taken out
    std::string unrecordedOut = "";                  // what the one without record says
  };
  // A root 4 linked to 3 keeps the links' numbers rising, so that the link
  // undo puts back finds its number free.
  const std::vector<Case> cases = {
      {"cycle",
       {{"add", "-r", "a"},
        {"add", "-p", "1", "b"},
        {"add", "-p", "2", "c"},
        {"add", "-r", "d"},
        {"link", "4", "3"},
        {"unlink", "2", "3"}},
       {"link", "3", "2"},
       "Couldn't undo arbo unlink 2 3: link (2) -> (3): cycles are not allowed\n"},
      {"diamond",
       {{"add", "-r", "a"},
        {"add", "-p", "1", "b"},
        {"add", "-r", "c"},
        {"link", "1", "3"},
        {"add", "-r", "d"},
        {"link", "4", "3"},
        {"unlink", "1", "3"}},
       {"link", "2", "3"},
       "Couldn't undo arbo unlink 1 3: link (1) -> (3): diamonds are not allowed\n"},
      // The day made again without record: a day has one date node.
      {"day made again",
       {{"add", "-r", "a"},
        {"add", "-p", "2031-01-10", "b"},
        {"add", "-p", "1", "c"},
        {"rm", "-r", "2"}},
       {"add", "-p", "2031-01-10", "d"},
       "Couldn't undo arbo rm -r 2: day 2031-01-10 was made again since, as (5)\n",
       "(5) -> (6)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb(Folder());
    for (const auto& args : c.recorded) Prepare(sb, args);
    {
      OtherProgram writer(HistoryPath(sb), "BEGIN IMMEDIATE");
      ExpectRun(sb.Run(c.unrecorded), c.unrecordedOut,
                "Change not recorded in history: the history file is locked by another program\n",
                0);
    }
    const std::string before = Rows(sb);
    for (int i = 0; i < 2; ++i) {
      RunResult r = sb.Run({"undo"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(WithoutTime(r.err), c.err);
      EXPECT_EQ(Rows(sb), before);
    }
    // Every command still loads the graph.
    EXPECT_EQ(sb.Run({"tree", "1"}).status, 0);
  }
}

// ---- Records missing, empty or damaged ----

TEST(UndoOfABrokenRecord, IsAnErrorThatChangesNothing) {
  struct Case {
    std::string name;
    std::string sql;  // on the history, after add -r x
    std::string err;
  };
  const std::vector<Case> cases = {
      {"missing", "DELETE FROM h.parts",
       "Couldn't undo arbo add -r x: the history holds no record of its rows\n"},
      {"empty", "UPDATE h.parts SET part_changeset = x''",
       "Couldn't undo arbo add -r x: its record in the history is empty\n"},
      {"damaged", "UPDATE h.parts SET part_changeset = x'54020100deadbeef'",
       "Couldn't undo arbo add -r x: its record in the history is damaged\n"},
      {"cut short", "UPDATE h.parts SET part_changeset = substr(part_changeset, 1, 9)",
       "Couldn't undo arbo add -r x: its record in the history is damaged\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb(Folder());
    Prepare(sb, {"add", "-r", "x"});
    HistorySql(sb, c.sql);
    const std::string before = Rows(sb);
    RunResult r = sb.Run({"undo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(WithoutTime(r.err), c.err);
    EXPECT_EQ(Rows(sb), before);
  }
}

// ---- The history file made only when needed ----

TEST(HistoryFile, MadeOnlyWhenSomethingIsRecorded) {
  const std::vector<std::vector<std::string>> failing = {
      {"check", "99"},       {"link", "1", "1"},   {"rm", "99"},         {"add", "-p", "99", "x"},
      {"rename", "99", "y"}, {"unlink", "1", "2"}, {"alias", "99", "z"},
  };
  Sandbox sb(Folder());
  Prepare(sb, {"add", "-r", "a"});
  std::filesystem::remove(HistoryPath(sb));
  for (const auto& args : failing) {
    SCOPED_TRACE(args[0]);
    RunResult r = sb.Run(args);
    EXPECT_NE(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(HistoryPath(sb)));
  }
  Prepare(sb, {"add", "-r", "b"});
  EXPECT_TRUE(std::filesystem::exists(HistoryPath(sb)));
}

}  // namespace
}  // namespace e2e

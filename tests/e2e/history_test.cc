// End-to-end tests of the history: every writing command is taken back by
// undo to the very rows it found, undo refuses when the rows were changed
// behind its back, history lists what undo would take back, and a history
// file that cannot be used never stops a change.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// A local date and time as the program shows it.
const char* const kTime = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";

// Expects the run to have undone the command line given, printing its time.
void ExpectUndone(const RunResult& r, const std::string& command) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::smatch m;
  const std::string& out = r.out;
  EXPECT_TRUE(
      std::regex_match(out, m, std::regex("Undone: (.*) \\((" + std::string(kTime) + ")\\)\n")))
      << out;
  if (m.size() == 3) {
    EXPECT_EQ(m[1].str(), command);
  }
}

// The command lines that history lists, newest first, with the time checked
// and cut off.
std::vector<std::string> Listed(const RunResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> commands;
  std::istringstream in(r.out);
  const std::regex line(std::string("(") + kTime + ")  (.*)");
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(l, m, line)) << l;
    if (m.size() == 3) commands.push_back(m[2].str());
  }
  return commands;
}

// The file every case starts from, on today's date: a project with a subtree
// (1 Project > 2 Design > 3 Sketch, 4 Review; 5 Build), a day with two tasks
// of which one is done, a task under both the project and the day, a done
// task of its own, and an alias. Made once, copied into each sandbox
// without a history, so that the case's command is the only change undo
// can take back.
void Fixture(const Sandbox& sb) {
  static const Sandbox made(Folder());
  static const bool filled = [] {
    Prepare(made, {"add", "-r", "Project"});      // 1
    Prepare(made, {"add", "-p", "1", "Design"});  // 2
    Prepare(made, {"add", "-p", "2", "Sketch"});  // 3
    Prepare(made, {"add", "-p", "2", "Review"});  // 4
    Prepare(made, {"add", "-p", "1", "Build"});   // 5
    Prepare(made, {"add", "Call"});               // 6 (today), 7
    Prepare(made, {"add", "Mail"});               // 8
    Prepare(made, {"link", "6", "5"});
    Prepare(made, {"check", "8"});
    Prepare(made, {"add", "-r", "Done"});  // 9
    Prepare(made, {"check", "9"});
    Prepare(made, {"alias", "1", "proj"});
    return true;
  }();
  ASSERT_TRUE(filled);
  std::filesystem::create_directories(sb.dir() + "/arbo");
  std::filesystem::copy_file(made.dbPath(), sb.dbPath());
}

struct UndoCase {
  std::string name;
  std::vector<std::string> args;
  std::string stdin_text;
};

class UndoGivesBackTheRows : public testing::TestWithParam<UndoCase> {};

TEST_P(UndoGivesBackTheRows, ByteForByte) {
  const UndoCase& c = GetParam();
  Sandbox sb(Folder());
  Fixture(sb);
  const std::string before = Rows(sb);
  RunOptions opts;
  opts.stdin_text = c.stdin_text;
  RunResult changed = sb.Run(c.args, opts);
  ASSERT_EQ(changed.status, 0) << changed.err;
  ASSERT_NE(Rows(sb), before) << "the command changed nothing";

  std::string typed = "arbo";
  for (const std::string& a : c.args) typed += " " + a;
  ExpectUndone(sb.Run({"undo"}), typed);
  EXPECT_EQ(Rows(sb), before);
  ExpectRun(sb.Run({"undo"}), "", "Nothing to undo\n", 1);
  EXPECT_EQ(Rows(sb), before);
}

const std::vector<UndoCase> kUndoCases = {
    {"AddUnderToday", {"add", "Plan"}, ""},
    {"AddUnderNewDay", {"add", "-p", "2031-01-02", "Later"}, ""},
    {"AddUnderDoneDay", {"add", "-p", "9", "More"}, ""},
    {"AddRoot", {"add", "-r", "Alone"}, ""},
    {"Alias", {"alias", "3", "sk"}, ""},
    {"Unalias", {"unalias", "1"}, ""},
    {"CheckLeaf", {"check", "3"}, ""},
    {"CheckSubtree", {"check", "1"}, ""},
    {"CheckSeveral", {"check", "3", "4", "7"}, ""},
    {"UncheckTask", {"uncheck", "8"}, ""},
    {"UncheckTheDayOfADoneTask", {"uncheck", "6"}, ""},
    {"Link", {"link", "9", "3"}, ""},
    {"LinkSeveral", {"link", "9", "3", "4"}, ""},
    {"LinkFromNewDay", {"link", "2031-01-02", "4"}, ""},
    {"Unlink", {"unlink", "6", "5"}, ""},
    {"Rename", {"rename", "3", "Rough", "sketch"}, ""},
    {"RemoveLeaf", {"rm", "3"}, ""},
    {"RemoveOrphaning", {"rm", "2"}, ""},
    {"RemoveSeveral", {"rm", "3", "8", "9"}, ""},
    {"RemoveSubtree", {"rm", "-r", "1"}, ""},
    {"RemoveDaySubtree", {"rm", "-r", "6"}, ""},
    {"ImportSeveralTrees", {"import", "-p", "2"}, "A\n\tA1\n\tA2\n\t\tA21\nB\nC\n\tC1\n"},
    {"ImportRoots", {"import", "-r"}, "X\n\tX1\nY\n"},
    {"ImportUnderToday", {"import"}, "T\n\tT1\n"},
};

INSTANTIATE_TEST_SUITE_P(EveryWritingCommand, UndoGivesBackTheRows, testing::ValuesIn(kUndoCases),
                         [](const testing::TestParamInfo<UndoCase>& info) {
                           return info.param.name;
                         });

// Undo goes back one run at a time, newest first, and history lists the
// runs not undone, newest first: the date and time, two spaces, then the
// command line, quoted as a shell would need it.
TEST(History, ListsNewestFirstAndUndoGoesFurtherBack) {
  Sandbox sb(Folder());
  ExpectRun(sb.Run({"history"}), "", "", 0);
  ExpectRun(sb.Run({"undo"}), "", "Nothing to undo\n", 1);
  const std::string empty = Rows(sb);
  Prepare(sb, {"add", "-r", "it's"});
  Prepare(sb, {"add", "-p", "1", "two words", "$HOME"});
  Prepare(sb, {"rename", "2", "line\nbreak"});
  Prepare(sb, {"tree", "1"});
  RunResult failed = sb.Run({"check", "99"});
  ASSERT_EQ(failed.status, 1);
  const std::vector<std::string> all = {
      "arbo rename 2 $'line\\nbreak'",
      "arbo add -p 1 'two words' '$HOME'",
      "arbo add -r 'it'\\''s'",
  };
  EXPECT_EQ(Listed(sb.Run({"history"})), all);
  EXPECT_EQ(Listed(sb.Run({"history", "-n", "2"})),
            std::vector<std::string>(all.begin(), all.begin() + 2));
  EXPECT_EQ(Listed(sb.Run({"history", "--all"})), all);

  ExpectUndone(sb.Run({"undo"}), all[0]);
  EXPECT_EQ(Listed(sb.Run({"history"})), std::vector<std::string>(all.begin() + 1, all.end()));
  ExpectUndone(sb.Run({"undo"}), all[1]);
  ExpectUndone(sb.Run({"undo"}), all[2]);
  EXPECT_EQ(Rows(sb), empty);
  ExpectRun(sb.Run({"undo"}), "", "Nothing to undo\n", 1);
  ExpectRun(sb.Run({"history"}), "", "", 0);
}

TEST(History, CountMustBePositive) {
  Sandbox sb(Folder());
  for (const char* n : {"0", "-1", "x"}) {
    ExpectRun(sb.Run({"history", std::string("-n=") + n}), "", "Count must be a positive integer\n",
              1);
  }
  EXPECT_NE(sb.Run({"history", "-n", "5", "-a"}).status, 0);
}

// Commands that change nothing leave no history file behind.
TEST(History, ReadingCommandsCreateNoHistoryFile) {
  Sandbox sb(Folder());
  Prepare(sb, {"tree"});
  Prepare(sb, {"lsd"});
  Prepare(sb, {"history"});
  ExpectRun(sb.Run({"undo"}), "", "Nothing to undo\n", 1);
  EXPECT_FALSE(std::filesystem::exists(HistoryPath(sb)));
  Prepare(sb, {"add", "x"});
  EXPECT_TRUE(std::filesystem::exists(HistoryPath(sb)));
}

// Rows that another program changed since are not overwritten: undo names
// the change it cannot take back, changes nothing and keeps it for later.
TEST(Undo, RefusesAfterAnOutsideEdit) {
  struct Edit {
    std::string name;
    std::vector<std::string> command;
    std::string sql;
  };
  const std::vector<Edit> edits = {
      {"renamed the added node",
       {"add", "-r", "x"},
       "UPDATE nodes SET node_name = 'y' WHERE node_id = 10"},
      {"linked below the added node",
       {"add", "-r", "x"},
       "INSERT INTO links (origin_id, dest_id) VALUES (10, 3)"},
      {"took the removed node's number",
       {"rm", "3"},
       "INSERT INTO nodes (node_id, node_name) VALUES (3, 'new')"},
      {"removed a parent of the removed node", {"rm", "3"}, "DELETE FROM nodes WHERE node_id = 2"},
      {"checked the unchecked node",
       {"uncheck", "9"},
       "UPDATE nodes SET node_completed = 5 WHERE node_id = 9"},
      {"gave the alias to another node",
       {"unalias", "1"},
       "UPDATE nodes SET node_alias = 'proj' WHERE node_id = 5"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    Sandbox sb(Folder());
    Fixture(sb);
    Prepare(sb, e.command);
    sb.Sql(e.sql);
    const std::string edited = Rows(sb);
    RunResult r = sb.Run({"undo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::string typed = "arbo";
    for (const std::string& a : e.command) typed += " " + a;
    const std::string head = "Couldn't undo " + typed + " (";
    const std::string tail = "): its rows were changed since by something not recorded\n";
    EXPECT_TRUE(r.err.starts_with(head) && r.err.ends_with(tail)) << r.err;
    EXPECT_EQ(Rows(sb), edited);
    EXPECT_EQ(Listed(sb.Run({"history"})), std::vector<std::string>{typed});
  }
}

// A history file that cannot be used never stops a change: the command does
// its work and says once that the change was not recorded; history and undo
// fail with the reason.
TEST(History, DamagedFileNeverStopsAChange) {
  Sandbox sb(Folder());
  Prepare(sb, {"add", "-r", "a"});
  {
    std::ofstream out(HistoryPath(sb), std::ios::trunc);
    out << std::string(4096, 'x');
  }
  ExpectRun(sb.Run({"add", "-r", "b"}), "(2)\n",
            "Change not recorded in history: file is not a database\n", 0);
  ExpectRun(sb.Run({"check", "1", "2"}), "",
            "Change not recorded in history: file is not a database\n", 0);
  EXPECT_EQ(sb.Sql("SELECT node_name, node_completed IS NOT NULL FROM nodes"), "a|1\nb|1\n");
  // A history that cannot be read is trouble, not "nothing found".
  ExpectRun(sb.Run({"history"}), "", "Couldn't read history: file is not a database\n", 2);
  ExpectRun(sb.Run({"undo"}), "", "Couldn't undo: file is not a database\n", 2);

  // A database of something else is no history either.
  std::filesystem::remove(HistoryPath(sb));
  Sandbox other(Folder());
  Prepare(other, {"add", "x"});
  std::filesystem::copy_file(other.dbPath(), HistoryPath(sb));
  ExpectRun(sb.Run({"rename", "1", "c"}), "",
            "Change not recorded in history: the history file holds something else\n", 0);
  EXPECT_EQ(sb.Sql("SELECT node_name FROM nodes WHERE node_id = 1"), "c\n");
}

// A record that fails to be stored, inside the transaction of its change,
// leaves nothing of itself behind, and the change is stored all the same.
TEST(History, RecordFailingInItsTransactionNeverStopsTheChange) {
  Sandbox sb(Folder());
  Prepare(sb, {"add", "-r", "a"});
  Prepare(sb, {"add", "-r", "b"});
  sb.Sql("ATTACH '" + HistoryPath(sb) +
         "' AS h; CREATE TRIGGER h.full BEFORE INSERT ON parts BEGIN SELECT RAISE(ABORT, 'no "
         "room'); END");
  ExpectRun(sb.Run({"check", "1", "2"}), "", "Change not recorded in history: no room\n", 0);
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes WHERE node_completed IS NOT NULL"), "2\n");
  EXPECT_EQ(Listed(sb.Run({"history"})),
            (std::vector<std::string>{"arbo add -r b", "arbo add -r a"}));
  // The change that went unrecorded is one undo cannot see past.
  RunResult refused = sb.Run({"undo"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("Couldn't undo arbo add -r b (")) << refused.err;
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes"), "2\n");
}

// The history keeps the last 1,000 runs: older ones go as new ones come.
TEST(History, KeepsTheLastThousandRuns) {
  Sandbox sb(Folder());
  Prepare(sb, {"add", "-r", "a"});
  // 1,004 runs written straight into the file, as if recorded, then one
  // real one.
  Prepare(sb, {"rename", "1", "b"});
  sb.Sql("ATTACH '" + HistoryPath(sb) +
         "' AS h; "
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1004) "
         "INSERT INTO h.runs (run_time, run_command) SELECT 0, 'arbo old ' || i FROM n");
  Prepare(sb, {"rename", "1", "c"});
  std::vector<std::string> kept = Listed(sb.Run({"history", "--all"}));
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_EQ(kept.front(), "arbo rename 1 c");
  EXPECT_EQ(kept[1], "arbo old 1004");
  EXPECT_EQ(kept.back(), "arbo old 6");
  EXPECT_EQ(Listed(sb.Run({"history"})).size(), 20u);
}

}  // namespace
}  // namespace e2e

// End-to-end tests of the viewing commands: tree, list, list-dates and stat.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// Run options: a fixed time zone, a terminal with TERM=dumb.
RunOptions InZone(const char* tz, bool tty = false) {
  // TZ goes into the environment of the command under test, so expected local times don't depend
  // on the machine. The strings are POSIX zones, whose sign runs against the usual one: "JST-9" is
  // UTC+9 and "HST10" is UTC-10.
  RunOptions o;
  o.env["TZ"] = tz;
  o.tty = tty;
  return o;
}

// Starts from OnTerminal() and changes only TERM, so a difference in output between the two comes
// from TERM alone.
RunOptions OnDumbTerminal() {
  RunOptions o = OnTerminal();
  o.env["TERM"] = "dumb";
  return o;
}

// The ESC byte that opens an ANSI colour sequence. Searching output for it finds colour whatever
// the codes after it.
constexpr char kEsc[] = "\x1b";

// ---- tree ----

TEST(Tree, DrawsNestedTaskWithMarksAndSortedChildren) {
  // Expected drawings name nodes by number, and numbers follow the order of the adds, so an add
  // put in between would shift every later one.
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Errands"});       // 1
  Prepare(sb, {"add", "-r", "Other"});         // 2
  Prepare(sb, {"add", "-r", "Plan", "trip"});  // 3
  Prepare(sb, {"add", "-p", "3", "Book", "flights"});
  Prepare(sb, {"add", "-p", "3", "Pack"});  // 5
  Prepare(sb, {"add", "-p", "3", "Visa"});  // 6
  Prepare(sb, {"add", "-p", "5", "Clothes"});
  Prepare(sb, {"add", "-p", "5", "Charger"});  // 8
  // Gives Charger a second parent, Errands besides Pack. That is why its branch under Pack is
  // drawn with dots.
  Prepare(sb, {"link", "1", "8"});
  Prepare(sb, {"alias", "6", "visa"});
  // One task done below Plan trip and others still open gives it "[~]"; Pack, with nothing done
  // below it, keeps "[ ]".
  Prepare(sb, {"check", "4"});

  // Pack's children were added Clothes, Charger; the tree shows them by name.
  ExpectRun(sb.Run({"tree", "3"}),
            "[~] Plan trip (3)\n"
            " ├──[x] Book flights (4)\n"
            " ├──[ ] Pack (5)\n"
            " │   ├··[ ] Charger (8)\n"
            " │   └──[ ] Clothes (7)\n"
            " └──[ ] Visa (6:visa)\n",
            "", 0);
  // The node with two parents carries no mark when it is the starting node.
  ExpectRun(sb.Run({"tree", "8"}), "[ ] Charger (8)\n", "", 0);
  // An alias selects a node as its number does, and the label shows it after the number.
  ExpectRun(sb.Run({"tree", "visa"}), "[ ] Visa (6:visa)\n", "", 0);
}

// The expected order puts capitals before small letters ("Task 3" before "alpha") and compares
// digits by value, so "task 9" comes before "task 10" and "z2" before "z10", where a plain text
// order would swap them.
TEST(Tree, SortsChildrenByNameAtEveryLevel) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Sorting"});  // 1
  // The names are added out of order on purpose: zeta is 2 and Task 3 is 7, so a tree drawn in
  // storage order would fail.
  for (const char* name : {"zeta", "alpha", "beta", "task 10", "task 9", "Task 3"}) {
    Prepare(sb, {"add", "-p", "1", name});  // 2..7; alpha is 3
  }
  for (const char* name : {"z2", "Z1", "z10"}) Prepare(sb, {"add", "-p", "3", name});  // 8..10
  // Node 10 is "z10", itself under alpha, so the sorting is checked on a third level too.
  for (const char* name : {"b", "a"}) Prepare(sb, {"add", "-p", "10", name});          // 11, 12

  ExpectRun(sb.Run({"tree", "1"}),
            "[ ] Sorting (1)\n"
            " ├──[ ] Task 3 (7)\n"
            " ├──[ ] alpha (3)\n"
            " │   ├──[ ] Z1 (9)\n"
            " │   ├──[ ] z2 (8)\n"
            " │   └──[ ] z10 (10)\n"
            " │       ├──[ ] a (12)\n"
            " │       └──[ ] b (11)\n"
            " ├──[ ] beta (4)\n"
            " ├──[ ] task 9 (6)\n"
            " ├──[ ] task 10 (5)\n"
            " └──[ ] zeta (2)\n",
            "", 0);
}

// Completion times around the 04:00 edges of the day shown, on the local
// clock: in UTC the day runs from 04:00 UTC to 04:00 UTC.
TEST(Tree, DayMarkFollowsFourOClockOnTheLocalClock) {
  Sandbox sb;
  // The first add for the day makes the date node as well as the task; the later ones find it
  // there, so the tasks are 2 to 6 and the sub-task is 7.
  Prepare(sb, {"add", "-p", "2024-03-10", "t1 just before"});  // date node 1, task 2
  Prepare(sb, {"add", "-p", "2024-03-10", "t2 at start"});
  Prepare(sb, {"add", "-p", "2024-03-10", "t3 last second"});
  Prepare(sb, {"add", "-p", "2024-03-10", "t4 at end"});
  // The name holds the text of a mark, which must be printed as it stands while the task's own
  // mark stays "[ ]".
  Prepare(sb, {"add", "-p", "2024-03-10", "t5 open [x]"});
  Prepare(sb, {"add", "-p", "4", "t6 sub"});  // under "t3 last second"
  // The times are written straight into the database because check can't set a chosen second. They
  // sit on both sides of each edge: 1710043200 is the first second of the UTC day, and 1710129600,
  // which is 86400 later, is already the first second of the next.
  sb.Sql(
      "UPDATE nodes SET node_completed = 1710043199 WHERE node_id = 2;"  // 03-10 03:59:59Z
      "UPDATE nodes SET node_completed = 1710043200 WHERE node_id = 3;"  // 03-10 04:00:00Z
      "UPDATE nodes SET node_completed = 1710129599 WHERE node_id = 4;"  // 03-11 03:59:59Z
      "UPDATE nodes SET node_completed = 1710129600 WHERE node_id = 5;"  // 03-11 04:00:00Z
      "UPDATE nodes SET node_completed = 1710043199 WHERE node_id = 7;");

  // "[x]" means completed within the day shown and "[*]" completed outside it, before or after.
  // The start belongs to the day and the end doesn't: t2 at 04:00:00 gets "[x]", t4 exactly one
  // day later gets "[*]". The sub-task is judged by its own time, not by its parent's.
  ExpectRun(sb.Run({"tree", "2024-03-10"}, InZone("UTC0")),
            "[~] 2024-03-10 (1)\n"
            " ├──[*] t1 just before (2)\n"
            " ├──[x] t2 at start (3)\n"
            " ├──[x] t3 last second (4)\n"
            " │   └──[*] t6 sub (7)\n"
            " ├──[*] t4 at end (5)\n"
            " └──[ ] t5 open [x] (6)\n",
            "", 0);
  // In Tokyo (UTC+9) the day runs from 19:00 UTC of 03-09 to 19:00 UTC of
  // 03-10; in Hawaii (UTC-10), from 14:00 UTC of 03-10 to 14:00 UTC of 03-11.
  ExpectRun(sb.Run({"tree", "2024-03-10"}, InZone("JST-9")),
            "[~] 2024-03-10 (1)\n"
            " ├──[x] t1 just before (2)\n"
            " ├──[x] t2 at start (3)\n"
            " ├──[*] t3 last second (4)\n"
            " │   └──[x] t6 sub (7)\n"
            " ├──[*] t4 at end (5)\n"
            " └──[ ] t5 open [x] (6)\n",
            "", 0);
  // Here t1, t2 and t6 fall ten hours before the day starts at 14:00 UTC, while t3 and t4, around
  // 04:00 UTC of 03-11, fall inside it. The marks are the reverse of those in Tokyo.
  ExpectRun(sb.Run({"tree", "2024-03-10"}, InZone("HST10")),
            "[~] 2024-03-10 (1)\n"
            " ├──[*] t1 just before (2)\n"
            " ├──[*] t2 at start (3)\n"
            " ├──[x] t3 last second (4)\n"
            " │   └──[*] t6 sub (7)\n"
            " ├──[x] t4 at end (5)\n"
            " └──[ ] t5 open [x] (6)\n",
            "", 0);
  // Below a task the completion day does not matter: no "[*]".
  ExpectRun(sb.Run({"tree", "4"}),
            "[x] t3 last second (4)\n"
            " └──[x] t6 sub (7)\n",
            "", 0);
}

TEST(Tree, BareTreeOnDayWithoutDateNodeStoresNothing) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Elsewhere"});
  // A run with no arguments at all must print the same as a bare tree.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"tree"}, std::vector<std::string>{}}) {
    // Asked for again before each run, so that a change of day between the two runs doesn't
    // matter.
    std::string today = Today();
    ExpectRun(sb.Run(args), "[ ] " + today + " (0)\n", "", 0);
  }
  // The day was shown with number 0, which stands for a node that isn't stored; the database must
  // still hold just the one task and no link.
  EXPECT_EQ(sb.Sql("SELECT node_id, node_name FROM nodes; SELECT count(*) FROM links;"),
            "1|Elsewhere\n0\n");
}

TEST(Tree, ColourUnderTodayIsYellowElsewhereCyanAndOffWhenNotWanted) {
  Sandbox sb;
  std::string today = Today();
  // Without -p or -r the task goes under today's date node, which this add creates.
  Prepare(sb, {"add", "milk"});             // today's date node 1, task 2
  Prepare(sb, {"add", "-r", "Chores"});     // 3
  Prepare(sb, {"add", "-p", "3", "Dust"});  // 4

  // Code 33 is yellow, 36 cyan, 1 bold and 0 resets. Marks and numbers are coloured and the
  // starting node's name is bold; branches and the names below stay plain.
  ExpectRun(sb.Run({"tree"}, OnTerminal()),
            "\x1b[33m[ ]\x1b[0m \x1b[1m" + today + "\x1b[0m \x1b[33m(1)\x1b[0m\n" +
                " └──\x1b[33m[ ]\x1b[0m milk \x1b[33m(2)\x1b[0m\n",
            "", 0);
  // The same shape from a task that isn't under today: only the colour changes, from 33 to 36.
  ExpectRun(sb.Run({"tree", "3"}, OnTerminal()),
            "\x1b[36m[ ]\x1b[0m \x1b[1mChores\x1b[0m \x1b[36m(3)\x1b[0m\n"
            " └──\x1b[36m[ ]\x1b[0m Dust \x1b[36m(4)\x1b[0m\n",
            "", 0);

  ExpectRun(sb.Run({"tree"}, OnDumbTerminal()), "[ ] " + today + " (1)\n └──[ ] milk (2)\n", "", 0);
  // Run without terminal options, so the output is not a terminal and must come out as plain as on
  // the dumb one.
  RunResult redirected = sb.Run({"tree"});
  EXPECT_EQ(redirected.out, "[ ] " + today + " (1)\n └──[ ] milk (2)\n");
  EXPECT_EQ(redirected.out.find(kEsc), std::string::npos);
  // Only the absence of colour is checked here, since the Created line holds the time of the add
  // and can't be compared exactly.
  RunResult dumbStat = sb.Run({"stat", "3"}, OnDumbTerminal());
  EXPECT_EQ(dumbStat.status, 0);
  EXPECT_EQ(dumbStat.out.find(kEsc), std::string::npos) << dumbStat.out;
}

// ---- failures of tree, list and stat ----

struct FailureCase {
  // The command and its selector. Each case needs both, as the trace message below reads the first
  // two elements.
  std::vector<std::string> args;
  std::string err;
};

TEST(ViewFailures, MissingNodesAndBadSelectors) {
  // The texts are compared exactly, capitals included: stat writes some of its messages in small
  // letters. A name of 101 characters is an invalid selector, not a missing node. An empty
  // selector fails for tree and stat but is absent here for list, which accepts it.
  const std::vector<FailureCase> cases = {
      {{"tree", "99"}, "Node does not exist\n"},
      {{"tree", "nosuch"}, "Node does not exist\n"},
      {{"tree", ""}, "Invalid selector\n"},
      {{"list", "99"}, "Node does not exist\n"},
      {{"list", "nosuch"}, "Node does not exist\n"},
      {{"list", std::string(101, 'a')}, "Invalid selector\n"},
      {{"stat", "99"}, "Node does not exist\n"},
      {{"stat", "nosuch"}, "node does not exist\n"},
      {{"stat", ""}, "invalid selector\n"},
  };
  Sandbox sb;
  // One node is stored, so the failures come from the selectors and not from an empty graph.
  Prepare(sb, {"add", "-r", "Only"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " '" + c.args[1] + "'");
    // A failure prints nothing on standard output and ends with status 1.
    ExpectRun(sb.Run(c.args), "", c.err, 1);
  }
}

// ---- list and list-dates ----

TEST(List, EmptyDatabasePrintsNothing) {
  Sandbox sb;
  ExpectRun(sb.Run({"list"}), "", "", 0);
  ExpectRun(sb.Run({"list-dates"}), "", "", 0);
}

TEST(List, TopLevelTasksByNameWithoutDateNodes) {
  Sandbox sb;
  // The date node has no parent either, yet it must not be listed among the top-level tasks.
  Prepare(sb, {"add", "-p", "2024-05-02", "planned"});  // date node 1, task 2
  Prepare(sb, {"add", "-r", "zulu"});                   // 3
  Prepare(sb, {"add", "-r", "Alpha"});                  // 4
  Prepare(sb, {"add", "-r", "item 10"});                // 5
  Prepare(sb, {"add", "-r", "item 9"});                 // 6
  Prepare(sb, {"add", "-p", "4", "inner"});             // 7
  Prepare(sb, {"alias", "6", "nine"});

  const std::string roots =
      "[ ] Alpha (4)\n"
      "[ ] item 9 (6:nine)\n"
      "[ ] item 10 (5)\n"
      "[ ] zulu (3)\n";
  ExpectRun(sb.Run({"list"}), roots, "", 0);
  // For list an empty selector means the same as none, whereas tree and stat refuse it.
  ExpectRun(sb.Run({"list", ""}), roots, "", 0);
  ExpectRun(sb.Run({"ls"}), roots, "", 0);
}

TEST(List, ChildrenOfNodeSortedByName) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Box"});  // 1
  // Numbered 2 to 5 in this order, so Apple is 3.
  for (const char* name : {"pear", "Apple", "fig 10", "fig 2"})
    Prepare(sb, {"add", "-p", "1", name});
  Prepare(sb, {"add", "-p", "3", "seed"});  // 6, below Apple: not listed
  Prepare(sb, {"check", "3"});

  ExpectRun(sb.Run({"list", "1"}),
            "[x] Apple (3)\n"
            "[ ] fig 2 (5)\n"
            "[ ] fig 10 (4)\n"
            "[ ] pear (2)\n",
            "", 0);
  // A leaf, and a date that has no date node, have no children to list.
  ExpectRun(sb.Run({"list", "6"}), "", "", 0);
  // A date without a date node gives an empty list and status 0, unlike an unknown number or
  // alias, which is an error.
  ExpectRun(sb.Run({"list", "2024-01-01"}), "", "", 0);
}

TEST(List, ListsDayWithTodaysColour) {
  Sandbox sb;
  Prepare(sb, {"add", "milk"});  // today's date node 1, task 2
  std::string today = Today();
  // Only the day's children are printed, not the day itself, in the yellow that tree uses for
  // today.
  ExpectRun(sb.Run({"list", today}, OnTerminal()), "\x1b[33m[ ]\x1b[0m milk \x1b[33m(2)\x1b[0m\n",
            "", 0);
}

TEST(ListDates, OnlyDateNodesInStorageOrder) {
  Sandbox sb;
  Prepare(sb, {"add", "-p", "2024-05-02", "later day"});    // date node 1, task 2
  Prepare(sb, {"add", "-r", "task"});                       // 3
  Prepare(sb, {"add", "-p", "2024-05-01", "earlier day"});  // date node 4, task 5
  Prepare(sb, {"check", "5"});

  // The later day was added first and has the lower number, so it comes first: the days are not
  // sorted by date. The second is "[x]" because its only task is checked.
  const std::string dates =
      "[ ] 2024-05-02 (1)\n"
      "[x] 2024-05-01 (4)\n";
  ExpectRun(sb.Run({"list-dates"}), dates, "", 0);
  ExpectRun(sb.Run({"lsd"}), dates, "", 0);
}

// The days come in one load: a day whose graph holds a row the schema does
// not allow, or breaks the multitree rules, ends the run after the days
// before it are listed (damaged_load_test.cc has more cases).
TEST(ListDates, StopsAtTheFirstDayThatCannotLoad) {
  Sandbox sb;
  Prepare(sb, {"add", "-p", "2024-05-01", "first"});   // date node 1, task 2
  Prepare(sb, {"add", "-p", "2024-05-02", "second"});  // 3, 4
  Prepare(sb, {"add", "-p", "2024-05-03", "third"});   // 5, 6
  // Puts the row to be damaged two levels below the second day (3 -> 4 -> 7), so the fault is met
  // only by loading the day's whole graph.
  Prepare(sb, {"add", "-p", "4", "below"});            // 7
  sb.Sql("UPDATE nodes SET node_completed = 'soon' WHERE node_id = 7");
  // The first day is already printed when the second fails, and the third, though intact, never
  // appears. A bad record ends with status 1.
  ExpectRun(sb.Run({"lsd"}), "[ ] 2024-05-01 (1)\n", "invalid node record in DB (7)\n", 1);
  // The row is mended first, so that the new link is the only fault left. Together with 4 -> 7 it
  // closes a cycle.
  sb.Sql(
      "UPDATE nodes SET node_completed = NULL WHERE node_id = 7;"
      "INSERT INTO links (origin_id, dest_id) VALUES (7, 4);");
  // A broken multitree rule ends with status 2, where the bad record gave 1. The message names the
  // link 4->7, not the 7->4 just inserted.
  ExpectRun(sb.Run({"lsd"}), "[ ] 2024-05-01 (1)\n",
            "invalid multitree link in DB (4->7): cycles are not allowed\n", 2);
}

// ---- stat ----

struct StatLayoutCase {
  const char* name;
  std::string sql;  // nodes and links to store
  std::string selector;
  // Empty for a node without neighbours, which gets no blank line either.
  std::string drawing;  // the neighbourhood drawing, blank line included
  std::string fields;
};

TEST(Stat, NeighbourLayouts) {
  // 1700000000 is 22:13:20 UTC on 14 November; nine hours more make it the morning of the 15th.
  const std::string created = "Created: 2023-11-15 07:13:20\n";  // 1700000000 in JST
  // With several parents the last one's line carries the node, and with several children the first
  // one's does; a single neighbour gets a plain line. Parent labels are padded on the left to the
  // widest, as "(9)" is to "(100)". The Status counts leave out the node itself once it has
  // children: 0/3 with three children, but 0/1 alone.
  const std::vector<StatLayoutCase> cases = {
      {"two parents, three children",
       "INSERT INTO nodes (node_id, node_name, node_created) VALUES"
       " (1, 'p1', 1700000000), (23, 'p23', 1700000000), (5, 'mid', 1700000000),"
       " (7, 'c7', 1700000000), (8, 'c8', 1700000000), (9, 'c9', 1700000000);"
       "INSERT INTO links (origin_id, dest_id) VALUES (1, 5), (23, 5), (5, 7), (5, 8), (5, 9);",
       "5",
       " (1) ───┐\n"
       "(23) ───┴─── (5) ───┬─── (7)\n"
       "                    ├─── (8)\n"
       "                    └─── (9)\n"
       "\n",
       "ID: 5\nName: mid\nStatus: inactive (0/3)\nParents: 2\nChildren: 3\n" + created},
      {"one parent, one child",
       "INSERT INTO nodes (node_id, node_name, node_created) VALUES"
       " (1, 'top', 1700000000), (5, 'mid', 1700000000), (7, 'low', 1700000000);"
       "INSERT INTO links (origin_id, dest_id) VALUES (1, 5), (5, 7);",
       "5", "(1) ──── (5) ──── (7)\n\n",
       "ID: 5\nName: mid\nStatus: inactive (0/1)\nParents: 1\nChildren: 1\n" + created},
      {"root with two children",
       "INSERT INTO nodes (node_id, node_name, node_created) VALUES"
       " (5, 'top', 1700000000), (7, 'a', 1700000000), (8, 'b', 1700000000);"
       "INSERT INTO links (origin_id, dest_id) VALUES (5, 7), (5, 8);",
       "5",
       "(5) ───┬─── (7)\n"
       "       └─── (8)\n"
       "\n",
       "ID: 5\nName: top\nStatus: inactive (0/2)\nParents: 0\nChildren: 2\n" + created},
      {"three parents of different widths, no children",
       "INSERT INTO nodes (node_id, node_name, node_created) VALUES"
       " (9, 'a', 1700000000), (12, 'b', 1700000000), (100, 'c', 1700000000),"
       " (40, 'low', 1700000000);"
       "INSERT INTO links (origin_id, dest_id) VALUES (9, 40), (12, 40), (100, 40);",
       "40",
       "  (9) ───┐\n"
       " (12) ───┤\n"
       "(100) ───┴─── (40)\n"
       "\n",
       "ID: 40\nName: low\nStatus: inactive (0/1)\nParents: 3\nChildren: 0\n" + created},
      {"no neighbours",
       "INSERT INTO nodes (node_id, node_name, node_created) VALUES (3, 'alone', 1700000000);", "3",
       "", "ID: 3\nName: alone\nStatus: inactive (0/1)\nParents: 0\nChildren: 0\n" + created},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the same node numbers, so each needs a database of its own.
    Sandbox sb;
    Prepare(sb, {"list"});  // creates the database
    sb.Sql(c.sql);
    ExpectRun(sb.Run({"stat", c.selector}, InZone("JST-9")), c.drawing + c.fields, "", 0);
  }
}

TEST(Stat, FieldLinesWithLocalTimesStatusAndAlias) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Project"});    // 1
  Prepare(sb, {"add", "-p", "1", "done"});  // 2
  Prepare(sb, {"add", "-p", "1", "todo"});  // 3
  Prepare(sb, {"alias", "2", "d"});
  Prepare(sb, {"check", "2"});
  // Replaces the times the commands stored, for exact output. The first update has no WHERE and
  // covers every node; the second touches only the checked task.
  sb.Sql(
      "UPDATE nodes SET node_created = 1700000000;"
      "UPDATE nodes SET node_completed = 1710043199 WHERE node_id = 2;");
  const RunOptions jst = InZone("JST-9");

  // The Alias and Checked lines are there because this node has an alias and is completed; node 1
  // below has neither and shows neither.
  ExpectRun(sb.Run({"stat", "d"}, jst),
            "(1) ──── (2)\n"
            "\n"
            "ID: 2\n"
            "Name: done\n"
            "Status: completed (1/1)\n"
            "Parents: 1\n"
            "Children: 0\n"
            "Alias: d\n"
            "Created: 2023-11-15 07:13:20\n"
            "Checked: 2024-03-10 12:59:59\n",
            "", 0);
  // One of its two children is done, hence "in progress (1/2)".
  ExpectRun(sb.Run({"stat", "1"}, jst),
            "(1) ───┬─── (2)\n"
            "       └─── (3)\n"
            "\n"
            "ID: 1\n"
            "Name: Project\n"
            "Status: in progress (1/2)\n"
            "Parents: 0\n"
            "Children: 2\n"
            "Created: 2023-11-15 07:13:20\n",
            "", 0);
  // Ten hours behind UTC, both times fall on another date than in Japan: 03:59:59 UTC on 10 March
  // becomes 17:59:59 on the 9th.
  ExpectRun(sb.Run({"stat", "d"}, InZone("HST10")),
            "(1) ──── (2)\n\nID: 2\nName: done\nStatus: completed (1/1)\nParents: 1\n"
            "Children: 0\nAlias: d\nCreated: 2023-11-14 12:13:20\nChecked: 2024-03-09 "
            "17:59:59\n",
            "", 0);
}

// The year is written with four digits even when it is smaller than 1000.
TEST(Stat, TimesKeepFourDigitYears) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Old"});  // 1
  Prepare(sb, {"check", "1"});
  // Negative values are seconds before 1970. These two give a year of two digits and one of three,
  // 36 and 987, which must be filled up with zeros to 0036 and 0987.
  sb.Sql("UPDATE nodes SET node_created = -61000000000, node_completed = -31000000000;");
  ExpectRun(sb.Run({"stat", "1"}, InZone("UTC0")),
            "ID: 1\nName: Old\nStatus: completed (1/1)\nParents: 0\nChildren: 0\n"
            "Created: 0036-12-26 11:33:20\n"
            "Checked: 0987-08-25 16:53:20\n",
            "", 0);
}

TEST(Stat, DateWithoutDateNodeShowsUnstoredNode) {
  Sandbox sb;
  // The parts that don't depend on the zone. The unstored node has number 0 and, as the Created
  // lines below show, a creation time of 0: the start of 1970 in UTC, which is 09:00 in Japan and
  // still 31 December in Hawaii.
  const std::string head =
      "ID: 0\nName: 2024-02-29\nStatus: inactive (0/1)\nParents: 0\nChildren: 0\n";
  ExpectRun(sb.Run({"stat", "2024-02-29"}, InZone("JST-9")),
            head + "Created: 1970-01-01 09:00:00\n", "", 0);
  ExpectRun(sb.Run({"stat", "2024-02-29"}, InZone("HST10")),
            head + "Created: 1969-12-31 14:00:00\n", "", 0);
  // The database started empty, so a count of 0 shows that neither run stored the date node.
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes;"), "0\n");
}

TEST(Stat, RootNameBoldAndOwnLabelCyanOnTerminal) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Root"});        // 1
  Prepare(sb, {"add", "-p", "1", "Child"});  // 2
  // Fixes the creation time, so that the whole output can be compared.
  sb.Sql("UPDATE nodes SET node_created = 1700000000;");
  const RunOptions tty = InZone("JST-9", true);

  // Only the selected node's label is cyan, its neighbour's stays plain. The name is bold because
  // the node has no parent.
  ExpectRun(sb.Run({"stat", "1"}, tty),
            "\x1b[36m(1)\x1b[0m ──── (2)\n\nID: 1\nName: \x1b[1mRoot\x1b[0m\n"
            "Status: inactive (0/1)\nParents: 0\nChildren: 1\nCreated: 2023-11-15 07:13:20\n",
            "", 0);
  // The colour moves to the other label with the selection, and the name is plain, as this node
  // has a parent.
  ExpectRun(sb.Run({"stat", "2"}, tty),
            "(1) ──── \x1b[36m(2)\x1b[0m\n\nID: 2\nName: Child\n"
            "Status: inactive (0/1)\nParents: 1\nChildren: 0\nCreated: 2023-11-15 07:13:20\n",
            "", 0);
}

}  // namespace
}  // namespace e2e

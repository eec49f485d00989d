// End-to-end tests of the commands that handle several items per run:
// remove and import.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// Run options feeding text to standard input, optionally on a pseudo-terminal.
RunOptions Input(std::string text, bool tty = false) {
  RunOptions o;
  o.stdin_text = std::move(text);
  o.tty = tty;
  return o;
}

// The stream is closed when the function returns, so a run started afterwards finds the whole
// text. An existing file is replaced.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// ---- remove ----

TEST(Remove, FailuresAreCollectedAndOthersStillRemoved) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "first"});   // 1
  Prepare(sb, {"add", "-r", "second"});  // 2
  Prepare(sb, {"add", "-r", "third"});   // 3

  // The selectors are handled one by one: 3 is removed although 99 and nosuch failed before it,
  // and the status stays 0.
  ExpectRun(sb.Run({"remove", "1", "99", "nosuch", "3"}), "",
            "Couldn't remove 99: node does not exist\n"
            "Couldn't remove nosuch: node does not exist\n",
            0);
  EXPECT_EQ(sb.Sql("SELECT node_id FROM nodes;"), "2\n");

  // An empty selector is reported as invalid, unlike an unknown one. The valid 2 comes last, which
  // shows that both failures were passed over.
  ExpectRun(sb.Run({"rm", "-r", "-v", "42", "", "2"}), "Removed: [ ] second (2) \n",
            "Couldn't remove 42: node does not exist\n"
            "Couldn't remove : invalid selector\n",
            0);
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes;"), "0\n");
}

TEST(Remove, VerboseReportsRemovedNodeAndOrphanedChildren) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Parent"});       // 1
  Prepare(sb, {"add", "-p", "1", "kept"});    // 2
  Prepare(sb, {"add", "-p", "1", "shared"});  // 3
  Prepare(sb, {"add", "-r", "Other"});        // 4
  // Gives node 3 a second parent, so that it still has one after node 1 is gone.
  Prepare(sb, {"link", "4", "3"});

  // Orphaned means that a child lost this parent, not that it has none left: shared is listed
  // although Other still holds it.
  ExpectRun(sb.Run({"remove", "-v", "1"}),
            "Removed: [ ] Parent (1) \n"
            "Orphaned: [ ] kept (2) \n"
            "Orphaned: [ ] shared (3) \n",
            "", 0);
  // Both children stay: one is now a top-level task, the other under Other.
  ExpectRun(sb.Run({"list"}), "[ ] Other (4)\n[ ] kept (2)\n", "", 0);
  ExpectRun(sb.Run({"tree", "4"}), "[ ] Other (4)\n └──[ ] shared (3)\n", "", 0);
}

TEST(Remove, WithoutVerbosePrintsNothing) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Parent"});
  Prepare(sb, {"add", "-p", "1", "child"});
  // The same kind of removal that prints lines under -v; the count below proves that it took
  // place.
  ExpectRun(sb.Run({"remove", "-r", "1"}), "", "", 0);
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes;"), "0\n");
}

// A has child B (only under A) and child C (also under a day); C has child D
// (only under C). The recursive removal of A takes A, B and D: D goes
// although its only parent C stays under the day.
TEST(Remove, RecursiveKeepsNodesWithOtherParents) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "A"});           // 1
  Prepare(sb, {"add", "-p", "1", "B"});      // 2
  Prepare(sb, {"add", "-p", "1", "C"});      // 3
  Prepare(sb, {"add", "-p", "3", "D"});      // 4
  // Linking from a date creates its node, which takes identifier 5.
  Prepare(sb, {"link", "2024-06-01", "3"});  // date node 5

  // C is missing from the output because the day still links to it, and the query below finds just
  // C and the day.
  ExpectRun(sb.Run({"remove", "-r", "-v", "1"}),
            "Removed: [ ] A (1) \n"
            "Removed: [ ] B (2) \n"
            "Removed: [ ] D (4) \n",
            "", 0);
  EXPECT_EQ(sb.Sql("SELECT node_id FROM nodes ORDER BY node_id;"), "3\n5\n");
  ExpectRun(sb.Run({"tree", "2024-06-01"}), "[ ] 2024-06-01 (5)\n └──[ ] C (3)\n", "", 0);
}

// ---- import ----

TEST(Import, TwoTreesFromFileUnderToday) {
  Sandbox sb;
  WriteFile(sb.dir() + "/plan.txt", "Trip\n\tBook\n\tPack\nLaundry\n");
  std::string today = Today();

  // Numbering starts at 2, since the node for today is created first and takes 1. The trees are
  // printed in the order of the input.
  ExpectRun(sb.Run({"import", "plan.txt"}),
            "[ ] Trip (2)\n"
            " ├──[ ] Book (3)\n"
            " └──[ ] Pack (4)\n"
            "[ ] Laundry (5)\n"
            "Imported 2 trees (4 nodes)\n",
            "", 0);
  // Here Laundry comes before Trip, so the order of a listing is not that of the import.
  ExpectRun(sb.Run({"tree"}),
            "[ ] " + today + " (1)\n" +
                " ├──[ ] Laundry (5)\n"
                " └──[ ] Trip (2)\n"
                "     ├──[ ] Book (3)\n"
                "     └──[ ] Pack (4)\n",
            "", 0);
}

TEST(Import, StandardInputWithCrLfAndEmptyArgument) {
  // Without an argument and with an empty one, the outline is read from standard input.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"import"}, std::vector<std::string>{"import", ""}}) {
    SCOPED_TRACE(args.size());
    Sandbox sb;
    // The carriage returns are dropped and the blank line is skipped, but the space after Inner
    // belongs to the name, hence two spaces before (3). Two spaces and one tab both put a line
    // directly below Outer.
    ExpectRun(sb.Run(args, Input("Outer\r\n  Inner \r\n\r\n\tDeep\r\n")),
              "[ ] Outer (2)\n"
              " ├──[ ] Inner  (3)\n"
              " └──[ ] Deep (4)\n"
              "Imported 1 trees (3 nodes)\n",
              "", 0);
    EXPECT_EQ(sb.Sql("SELECT node_name FROM nodes ORDER BY node_id;"),
              Today() + "\nOuter\nInner \nDeep\n");
  }
}

TEST(Import, RootTreesAreBoldAndNotUnderADay) {
  Sandbox sb;
  // On a terminal the colours show the kind of node: the root's name is bold, the leaf's is not,
  // and both have cyan brackets.
  ExpectRun(sb.Run({"import", "-r"}, Input("Root\n\tLeaf\n", true)),
            "\x1b[36m[ ]\x1b[0m \x1b[1mRoot\x1b[0m \x1b[36m(1)\x1b[0m\n"
            " └──\x1b[36m[ ]\x1b[0m Leaf \x1b[36m(2)\x1b[0m\n"
            "Imported 1 trees (2 nodes)\n",
            "", 0);
  // No date node was made, which is also why Root could take identifier 1.
  ExpectRun(sb.Run({"list-dates"}), "", "", 0);
  ExpectRun(sb.Run({"list"}), "[ ] Root (1)\n", "", 0);
}

TEST(Import, UnderTodayIsYellow) {
  Sandbox sb;
  // The brackets and the identifier are yellow (33) here, where a tree imported with -r has them
  // in cyan (36).
  ExpectRun(sb.Run({"import"}, Input("Job\n", true)),
            "\x1b[33m[ ]\x1b[0m Job \x1b[33m(2)\x1b[0m\nImported 1 trees (1 nodes)\n", "", 0);
}

TEST(Import, NodeCountLeavesOutThePredecessor) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Holder"});  // 1
  Prepare(sb, {"alias", "1", "h"});
  // The parent is given by its alias. Each line is one space deeper than the last, which makes a
  // chain of three, and Holder is not among the 3 nodes counted.
  ExpectRun(sb.Run({"import", "-p", "h"}, Input("X\n Y\n  Z\n")),
            "[ ] X (2)\n"
            " └──[ ] Y (3)\n"
            "     └──[ ] Z (4)\n"
            "Imported 1 trees (3 nodes)\n",
            "", 0);
  ExpectRun(sb.Run({"list", "h"}), "[ ] X (2)\n", "", 0);
}

// Lines holding nothing but white space count as empty. Not even the node for today is created, so
// the table stays at 0 rows.
TEST(Import, EmptyInputStoresNothing) {
  for (const std::string input : {"", "\n  \n\t\n"}) {
    Sandbox sb;
    ExpectRun(sb.Run({"import"}, Input(input)), "Imported 0 trees (0 nodes)\n", "", 0);
    EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes;"), "0\n");
  }
}

struct ImportErrorCase {
  const char* name;
  std::string input;
  std::string err;
};

TEST(Import, UnreadableOutlineStopsBeforeStoring) {
  const std::vector<ImportErrorCase> cases = {
      {"date name", "A\n\tB\n\t2024-01-01\n", "Import error: line 3: name is reserved\n"},
      {"too long", "A\n\n\t" + std::string(101, 'n') + "\n",
       "Import error: line 3: invalid node name (name too long)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    ExpectRun(sb.Run({"import"}, Input(c.input)), "", c.err, 1);
    EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes;"), "0\n");
  }
}

TEST(Import, FileThatCannotBeReadIsFatal) {
  Sandbox sb;
  std::filesystem::create_directory(sb.dir() + "/folder");
  ExpectRun(sb.Run({"import", "missing.txt"}), "", "Open missing.txt: No such file or directory\n",
            1);
  // A directory can be opened but not read, so the message names the other step that failed.
  ExpectRun(sb.Run({"import", "folder"}), "", "Read folder: Is a directory\n", 1);
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes;"), "0\n");
}

TEST(Import, DashIsAFileName) {
  Sandbox sb;
  // The dash does not stand for standard input: the run fails although text is waiting there.
  ExpectRun(sb.Run({"import", "-r", "-"}, Input("FromStdin\n")), "",
            "Open -: No such file or directory\n", 1);
  WriteFile(sb.dir() + "/-", "FromFile\n");
  // The same command now takes the file's text and ignores standard input. Identifier 1 shows that
  // the failed run stored nothing.
  ExpectRun(sb.Run({"import", "-r", "-"}, Input("FromStdin\n")),
            "[ ] FromFile (1)\nImported 1 trees (1 nodes)\n", "", 0);
}

TEST(Import, UnknownPredecessorFailsEveryTree) {
  Sandbox sb;
  // Each tree fails on its own, so there is one message for A and one for C, none for the child B.
  // Unlike an unreadable outline, this ends with status 0.
  ExpectRun(sb.Run({"import", "-p", "nosuch"}, Input("A\n\tB\nC\n")),
            "Imported 0 trees (0 nodes)\n",
            "Couldn't import tree: parent does not exist\n"
            "Couldn't import tree: parent does not exist\n",
            0);
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes;"), "0\n");
}

}  // namespace
}  // namespace e2e

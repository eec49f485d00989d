// End-to-end tests of what import does when things go wrong around it: the
// write lock held by another process past the busy timeout, a closed
// standard input, and files with link rows that break the rules, written
// by other means (a row whose end names no stored node yet comes alive
// when a later node takes that identifier).
#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

RunOptions Input(std::string text) {
  RunOptions o;
  o.stdin_text = std::move(text);
  return o;
}

struct DamageCase {
  const char* name;
  std::vector<std::vector<std::string>> setup;  // commands run first
  std::string damage;                           // SQL then written to the file
  std::vector<std::string> import;              // the import's arguments
  std::string input;
  std::string out, err;
  std::string links;  // the links table afterwards (origin|dest)
};

TEST(Import, LinkRowsWrittenByOtherMeansAreJudgedAsTheyComeAlive) {
  const DamageCase cases[] = {
      // The new nodes 2 and 3 are both under 1 through the stored rows:
      // linking 2 -> 3 would make a diamond.
      {"tree below a root whose nodes the rows name",
       {{"add", "-r", "A"}},
       "INSERT INTO links (origin_id, dest_id) VALUES (1, 2), (1, 3)",
       {"import", "-r"},
       "X\n\tY\n",
       "Imported 0 trees (0 nodes)\n",
       "Couldn't import tree: diamonds are not allowed\n",
       "1|2\n1|3\n"},
      // The new node 2 is under 1 already.
      {"tree under the node that a row names as its parent",
       {{"add", "-r", "A"}},
       "INSERT INTO links (origin_id, dest_id) VALUES (1, 2), (1, 3)",
       {"import", "-p", "1"},
       "X\n",
       "Imported 0 trees (0 nodes)\n",
       "Couldn't import tree: link already exists\n",
       "1|2\n1|3\n"},
      // Q becomes node 4, under the day through the stored row: storing
      // the tree would leave two paths from the day to Q.
      {"tree whose inner node a row names under the day",
       {{"add", "x"}},
       "INSERT INTO links (origin_id, dest_id) VALUES (1, 4)",
       {"import"},
       "P\n\tQ\n",
       "Imported 0 trees (0 nodes)\n",
       "Couldn't import tree: diamonds are not allowed\n",
       "1|2\n1|4\n"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    for (const auto& args : c.setup) Prepare(sb, args);
    sb.Sql(c.damage);
    ExpectRun(sb.Run(c.import, Input(c.input)), c.out, c.err, 0);
    EXPECT_EQ(sb.Sql("SELECT origin_id, dest_id FROM links ORDER BY link_id"), c.links);
  }
}

TEST(Import, EveryTreeIsReportedWhenTheWriteLockIsNotHadInTime) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "A"});
  // Another connection holds the write lock for longer than the import
  // waits for it (5 s).
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(sb.dbPath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  RunResult r = sb.Run({"import", "-r"}, Input("a\n\tb\nc\n"));
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  ExpectRun(r, "Imported 0 trees (0 nodes)\n",
            "Couldn't import tree: database is locked\n"
            "Couldn't import tree: database is locked\n",
            0);
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes"), "1\n");
}

TEST(Import, ClosedStandardInputFailsAsAnUnreadableOne) {
  Sandbox sb;
  ExpectRun(sb.Exec({"/bin/sh", "-c", "exec \"$0\" import -r <&-", ARBO_BINARY}), "",
            "Read standard input: Bad file descriptor\n", 1);
}

TEST(Import, ManySmallTreesAreAllStoredAndShownInOrder) {
  // Enough trees to fill more than one transaction on a slow machine too.
  Sandbox sb;
  std::string input, shown;
  const int trees = 300;
  for (int i = 1; i <= trees; ++i) {
    input += "t" + std::to_string(i) + "\n\tc\n";
    shown += "[ ] t" + std::to_string(i) + " (" + std::to_string(2 * i - 1) + ")\n └──[ ] c (" +
             std::to_string(2 * i) + ")\n";
  }
  RunOptions o = Input(input);
  o.env["TERM"] = "dumb";
  ExpectRun(sb.Run({"import", "-r"}, o), shown + "Imported 300 trees (600 nodes)\n", "", 0);
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM links"), "300\n");
}

}  // namespace
}  // namespace e2e

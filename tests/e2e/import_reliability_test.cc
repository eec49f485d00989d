// End-to-end tests of what import does when things go wrong around it: the
// write lock held by another process past the busy timeout, a closed
// standard input, a standard output that fails, and files with link rows that break the rules,
// written by other means (a row whose end names no stored node yet comes alive when a later node
// takes that identifier).
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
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

// Closes a file descriptor when it goes out of scope.
struct Descriptor {
  explicit Descriptor(int f = -1) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// An outline of `trees` one-line trees whose drawings fill more than a
// pipe's buffer.
std::string ManyLongTrees(int trees) {
  std::string input;
  for (int i = 1; i <= trees; ++i)
    input += "tree " + std::to_string(i) + std::string(90, '.') + "\n";
  return input;
}

// However standard output fails, every tree is stored, and standard error
// ends with the write's failure and the summary that standard output could
// not take; the exit status is 1.
TEST(Import, EveryTreeIsStoredAndCountedWhenStandardOutputFails) {
  const int trees = 2000;
  const std::string summary = "Imported 2000 trees (2000 nodes)\n";
  struct Case {
    const char* name;
    std::function<RunResult(const Sandbox&, const std::string& outline)> run;
    std::string out;  // what reached the reader, if any
    std::string err;
  };
  const Case cases[] = {
      {"full disk",
       [](const Sandbox& sb, const std::string& outline) {
         Descriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
         RunOptions o;
         o.stdout_fd = full.fd;
         return sb.Run({"import", "-r", outline}, o);
       },
       "", "Write standard output: No space left on device\n" + summary},
      {"pipe whose reader is gone",
       [](const Sandbox& sb, const std::string& outline) {
         int ends[2];
         EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
         Descriptor reader(ends[0]), writer(ends[1]);
         ::close(std::exchange(reader.fd, -1));
         RunOptions o;
         o.stdout_fd = writer.fd;
         return sb.Run({"import", "-r", outline}, o);
       },
       "", "Write standard output: Broken pipe\n" + summary},
      {"closed standard output",
       [](const Sandbox& sb, const std::string& outline) {
         return sb.Exec(
             {"/bin/sh", "-c", "exec \"$0\" import -r \"$1\" >&-", ARBO_BINARY, outline});
       },
       "", "Write standard output: Bad file descriptor\n" + summary},
      // head reads the first lines and goes; the writes after it fail.
      {"piped into head -1",
       [](const Sandbox& sb, const std::string& outline) {
         return sb.Exec({"/bin/bash", "-c",
                         "\"$0\" import -r \"$1\" | head -1; exit ${PIPESTATUS[0]}", ARBO_BINARY,
                         outline});
       },
       "[ ] tree 1" + std::string(90, '.') + " (1)\n",
       "Write standard output: Broken pipe\n" + summary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    const std::string outline = sb.dir() + "/outline";
    {
      Descriptor f(::open(outline.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
      const std::string text = ManyLongTrees(trees);
      ASSERT_EQ(::write(f.fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    ExpectRun(c.run(sb, outline), c.out, c.err, 1);
    EXPECT_EQ(sb.Sql("SELECT count(*), max(node_id) FROM nodes"), "2000|2000\n");
  }
}

// A tree too large for one short transaction is stored in pieces (as many
// as the machine's speed makes), all parts of one run in the history, and
// drawn whole once it is stored; undo takes all the pieces back.
TEST(Import, ALargeTreeGoesInPiecesAndIsUndoneWhole) {
  Sandbox sb;
  const int children = 6000;
  std::string input = "root\n", shown = "[ ] root (1)\n";
  for (int i = 1; i <= children; ++i) {
    input += "\tchild " + std::to_string(i) + "\n";
    shown += std::string(i < children ? " ├──" : " └──") + "[ ] child " + std::to_string(i) + " (" +
             std::to_string(i + 1) + ")\n";
  }
  RunOptions o = Input(input);
  o.env["TERM"] = "dumb";
  ExpectRun(sb.Run({"import", "-r"}, o), shown + "Imported 1 trees (6001 nodes)\n", "", 0);
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM links"), "6000\n");
  const std::string history = sb.dir() + "/arbo/history.db";
  EXPECT_EQ(sb.Sql("ATTACH '" + history + "' AS h; SELECT count(DISTINCT run_id) FROM h.parts"),
            "1\n");
  RunResult undone = sb.Run({"undo"});
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes"), "0\n");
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

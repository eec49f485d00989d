// End-to-end tests of the exit statuses: the commands beyond the fourteen
// end with status 2 when the database cannot be opened or read, and keep 1
// for a run that found nothing or failed an item; the fourteen keep 1 for
// both. A stored link that breaks the multitree rules ends every command
// with 2 (damaged_load_test.cc).
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

struct Case {
  std::vector<std::string> args;
  std::string err;
  int status;
};

void ExpectCases(const Sandbox& sb, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    RunResult r = sb.Run(c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// A graph.db that is no SQLite file: the database cannot be opened.
TEST(ExitStatus, ADatabaseThatCannotBeOpened) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "a"});
  std::ofstream(sb.dbPath(), std::ios::trunc) << std::string(4096, 'x');
  const std::string err = "couldn't initialize db: file is not a database\n";
  ExpectCases(sb, {
                      {{"find", "a"}, err, 2},
                      {{"find", "-j", "a"}, err, 2},
                      {{"find", "--open", "a"}, err, 2},
                      {{"move", "1", "2"}, err, 2},
                      {{"export"}, err, 2},
                      {{"export", "-j"}, err, 2},
                      {{"history"}, err, 2},
                      {{"undo"}, err, 2},
                      {{"ls"}, err, 1},
                      {{"lsd"}, err, 1},
                      {{"add", "b"}, err, 1},
                      {{"stat", "1"}, err, 1},
                  });
}

// A row that the schema does not allow: the database cannot be read.
TEST(ExitStatus, ADatabaseThatCannotBeRead) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "a"});       // 1
  Prepare(sb, {"add", "-p", "1", "b"});  // 2
  sb.Sql("UPDATE nodes SET node_completed = 'soon' WHERE node_id = 2");
  const std::string err = "invalid node record in DB (2)\n";
  ExpectCases(sb, {
                      {{"find", "b"}, err, 2},
                      {{"find", "nothing"}, err, 2},
                      {{"find", "-j", "b"}, err, 2},
                      {{"find", "-o", "b"}, err, 2},
                      {{"export"}, err, 2},
                      {{"export", "1"}, "Invalid node record in DB (2)\n", 2},
                      {{"export", "-j"}, err, 2},
                      {{"move", "2026-01-01", "2"}, "Couldn't move 2: " + err, 2},
                      {{"ls"}, err, 1},
                      {{"ls", "1"}, "Invalid node record in DB (2)\n", 1},
                      {{"stat", "2"}, err, 1},
                  });
}

// A run that found nothing or failed an item: status 1.
TEST(ExitStatus, NothingFoundOrAnItemFailed) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "a"});
  Prepare(sb, {"add", "-r", "done"});
  Prepare(sb, {"check", "2"});
  ExpectCases(sb, {
                      {{"find", "zzz"}, "", 1},
                      {{"find", "-j", "zzz"}, "", 1},
                      {{"find", "-o", "done"}, "", 1},
                      {{"move", "1", "99"}, "Couldn't move 99: link target does not exist\n", 1},
                      {{"export", "99"}, "Node does not exist\n", 1},
                  });
}

}  // namespace
}  // namespace e2e

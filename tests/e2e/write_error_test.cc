// End-to-end tests of output that cannot be written: a full disk (/dev/full)
// or a standard output open for reading only. The run fails with status 1
// and names the error; what a command stored before its report stays.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

constexpr const char* kFull = "Write standard output: No space left on device\n";

// Closes a file descriptor when it goes out of scope.
struct OpenFile {
  explicit OpenFile(const char* path, int flags) : fd(::open(path, flags | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

RunOptions Into(int fd) {
  RunOptions o;
  o.stdout_fd = fd;
  return o;
}

// Every command that prints on success fails when its output cannot be
// written; those that print nothing are unaffected.
TEST(WriteError, FullDiskFailsEveryCommandThatPrints) {
  OpenFile full("/dev/full", O_WRONLY);
  ASSERT_GE(full.fd, 0);
  Sandbox sb;
  Prepare(sb, {"add", "task"});  // 2, under today's date node 1
  Prepare(sb, {"alias", "2", "t"});
  Prepare(sb, {"add", "-r", "project"});  // 3, for list to show

  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
  };
  for (const Case& c : std::vector<Case>{
           {{"tree"}, kFull, 1},
           {{}, kFull, 1},  // a bare run shows today's tree
           {{"tree", "t"}, kFull, 1},
           {{"list", "1"}, kFull, 1},
           {{"ls"}, kFull, 1},
           {{"list-dates"}, kFull, 1},
           {{"stat", "2"}, kFull, 1},
           {{"check", "2"}, "", 0},
           {{"uncheck", "2"}, "", 0},
           {{"rename", "2", "task"}, "", 0},
       }) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    ExpectRun(sb.Run(c.args, Into(full.fd)), "", c.err, c.status);
  }
}

// A command whose report cannot be written has still made its change: the
// change stays stored, and the run ends with status 1 and the message.
TEST(WriteError, ChangesMadeBeforeTheReportStayStored) {
  OpenFile full("/dev/full", O_WRONLY);
  ASSERT_GE(full.fd, 0);
  Sandbox sb;

  ExpectRun(sb.Run({"add", "-r", "root"}, Into(full.fd)), "", kFull, 1);
  ExpectRun(sb.Run({"add", "-p", "1", "child"}, Into(full.fd)), "", kFull, 1);
  EXPECT_EQ(sb.Sql("SELECT node_id, node_name FROM nodes;"), "1|root\n2|child\n");

  ExpectRun(sb.Run({"remove", "-v", "2"}, Into(full.fd)), "", kFull, 1);
  EXPECT_EQ(sb.Sql("SELECT node_id FROM nodes;"), "1\n");

  // import stores its trees together and reports them once they are
  // stored: they stay when the report cannot be written, and the summary
  // goes to standard error instead.
  RunOptions o = Into(full.fd);
  o.stdin_text = "first\n\tunder first\nsecond\n";
  ExpectRun(sb.Run({"import", "-r"}, o), "", std::string(kFull) + "Imported 2 trees (3 nodes)\n",
            1);
  EXPECT_EQ(sb.Sql("SELECT node_name FROM nodes ORDER BY node_id;"),
            "root\nfirst\nunder first\nsecond\n");
}

// Standard output that takes no writes at all (here open for reading only)
// is named by its own error.
TEST(WriteError, OutputOpenForReadingOnly) {
  OpenFile readOnly("/dev/null", O_RDONLY);
  ASSERT_GE(readOnly.fd, 0);
  Sandbox sb;
  ExpectRun(sb.Run({"add", "-r", "x"}, Into(readOnly.fd)), "",
            "Write standard output: Bad file descriptor\n", 1);
  EXPECT_EQ(sb.Sql("SELECT node_name FROM nodes;"), "x\n");
}

}  // namespace
}  // namespace e2e

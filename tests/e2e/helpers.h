// Helpers shared by the end-to-end tests: today's date name, set-up runs
// that must succeed, the check of a whole run, the run options of a
// terminal, and what the tests of the history and of several processes at
// once share (a fast folder, the stored rows, runs without the leak check).
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace e2e {

// The local date as the program names it (YYYY-MM-DD), computed right
// before it is used.
std::string Today();

// What --version writes: "arbo v", this build's version and a newline.
std::string VersionText();

// Runs a command that sets things up and must succeed quietly on stderr;
// a failure fails the test.
void Prepare(const Sandbox& sb, const std::vector<std::string>& args);

// Expects the run to have written exactly out and err and ended with status.
void ExpectRun(const RunResult& r, const std::string& out, const std::string& err, int status);

// Run options with standard output on a pseudo-terminal.
RunOptions OnTerminal();

// Run options under a wall clock fixed at `now` (Unix seconds) in the time
// zone tz: the run's every question for the current time gets that answer
// (fixed_clock.cc, loaded into the run).
RunOptions AtTime(int64_t now, const std::string& tz = "UTC0");

// The path of an executable named name on PATH, empty when there is none:
// for tests of other programs that skip when these are not installed.
std::string FindProgram(const std::string& name);

// A memory-backed folder for sandboxes (/dev/shm) when the system has a
// writable one, else the temporary folder. The file locks are the same as on
// a disk, but the commits do not wait for it: on a busy shared disk a commit
// can take a good part of a second, and writers queued behind such commits
// would wait longer than the 5 s busy timeout.
std::string Folder();

// Both tables of graph.db, every column, in storage order: what undo must
// give back, and what a refused command must leave alone.
std::string Rows(const Sandbox& sb);

// The path of the sandbox's history file.
std::string HistoryPath(const Sandbox& sb);

// Runs sql on the sandbox's graph.db with its history attached as `h`.
std::string HistorySql(const Sandbox& sb, const std::string& sql);

// The error line of a refused undo with the run's time taken out.
std::string WithoutTime(const std::string& err);

// The sanitizer options of this run plus no leak check at exit: a killed
// run never reaches it, and for runs by the hundred it doubles the cost;
// the same commands are checked for leaks by the other tests.
std::string AsanOptions();

// Run options without the leak check at exit (AsanOptions).
RunOptions Options();

// Starts arbo with args in the sandbox in a process of its own, without the
// leak check and with its input and output on /dev/null; its process id,
// for waitpid or kill.
pid_t Start(const Sandbox& sb, const std::vector<std::string>& args);

// Whether name has the shape of a date name, YYYY-MM-DD.
bool IsDateName(const std::string& name);

// What of a stored graph breaks the multitree rules (a date node with a
// parent, a cycle, two paths between two nodes), or "" when nothing does:
// nodes by identifier with their names, links by their ends.
std::string RuleBreak(const std::map<int64_t, std::string>& names,
                      const std::vector<std::pair<int64_t, int64_t>>& links);

// A lock on a file taken by this process through a connection of its own,
// as another program would hold it, until destroyed: for tests of a file
// that is busy or being read.
class OtherProgram {
 public:
  // sql: "BEGIN IMMEDIATE" (a writer), "BEGIN EXCLUSIVE", or "BEGIN" with a
  // read after it (a reader).
  OtherProgram(const std::string& file, const std::string& sql);
  ~OtherProgram();
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace e2e

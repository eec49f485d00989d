// End-to-end tests of several processes on one database file at once:
// writers wait for each other instead of failing, readers keep working
// meanwhile, and what every command reported as done is stored.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

constexpr int kWriters = 8;
constexpr int kRounds = 6;

// What one process of the test did: how many commands it ran, and a line
// for each one that failed.
struct Tally {
  int runs = 0;
  std::vector<std::string> failures;
};

std::string Describe(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

// Runs a command that must succeed without a word on standard error; its
// standard output.
std::string MustRun(const Sandbox& sb, Tally& tally, const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  RunResult r = sb.Run(args, Options());
  ++tally.runs;
  if (r.status != 0 || !r.err.empty()) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (!r.err.empty() && r.err.back() == '\n') r.err.pop_back();
    tally.failures.push_back(Describe(args) + ": status " + std::to_string(r.status) + " after " +
                             std::to_string(ms.count()) + " ms: " + r.err);
  }
  return r.out;
}

// The identifier of the last "(N)" of an add command's report, as text.
std::string LastID(const std::string& out) {
  size_t open = out.rfind('(');
  size_t close = out.find(')', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return "0";
  return out.substr(open + 1, close - open - 1);
}

// One writer's 50 commands, on nodes whose names start with its prefix: a
// root, then per round a child of the root (add -p), a task for today (add),
// a link from the child to the task, check, rename, uncheck, unlink, and the
// removal of the task (even rounds) or of the child (odd rounds); last, the
// task of the last round is checked. Besides its own nodes it shares today's
// date node with every other writer.
Tally Writer(const Sandbox& sb, const std::string& prefix) {
  Tally t;
  const std::string root = LastID(MustRun(sb, t, {"add", "-r", prefix + "root"}));
  std::string task;
  for (int r = 0; r < kRounds; ++r) {
    const std::string n = std::to_string(r);
    const std::string child = LastID(MustRun(sb, t, {"add", "-p", root, prefix + "c" + n}));
    task = LastID(MustRun(sb, t, {"add", prefix + "d" + n}));
    MustRun(sb, t, {"link", child, task});
    MustRun(sb, t, {"check", task});
    MustRun(sb, t, {"rename", task, prefix + "d" + n + "r"});
    MustRun(sb, t, {"uncheck", task});
    MustRun(sb, t, {"unlink", child, task});
    MustRun(sb, t, {"rm", r % 2 == 0 ? task : child});
  }
  MustRun(sb, t, {"check", task});
  return t;
}

// The rows a writer leaves: name, parent's name ("-" for none), completed.
std::vector<std::string> WriterRows(const std::string& prefix, const std::string& today) {
  std::vector<std::string> rows{prefix + "root|-|0"};
  for (int r = 0; r < kRounds; ++r) {
    const std::string n = std::to_string(r);
    if (r % 2 == 0) {
      rows.push_back(prefix + "c" + n + "|" + prefix + "root|0");
    } else {
      rows.push_back(prefix + "d" + n + "r|" + today + "|" + (r == kRounds - 1 ? "1" : "0"));
    }
  }
  return rows;
}

// Writes a tally to a file, for the parent process: the count of runs on the
// first line, then one line per failure.
void Save(const Tally& t, const std::string& path) {
  std::ofstream out(path);
  out << t.runs << "\n";
  for (const std::string& f : t.failures) out << f << "\n";
}

Tally Load(const std::string& path) {
  Tally t;
  std::ifstream in(path);
  if (!(in >> t.runs)) {
    t.failures.push_back("no report in " + path);
    return t;
  }
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) t.failures.push_back(line);
  return t;
}

// Runs body in a new process that saves its tally to path and ends without
// running anything of the test process's own shutdown (the sandbox stays).
pid_t Spawn(const std::string& path, const std::function<Tally()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    Save(body(), path);
    _exit(0);
  }
  return pid;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Concurrency, WritersAndReadersOnOneFileAllSucceed) {
  Sandbox sb(Folder());
  const std::string today = Today();
  Prepare(sb, {"add", "setup"});  // the file, and today's date node for tree

  const std::string stop = sb.dir() + "/stop";
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const std::string prefix = "w" + std::to_string(w) + " ";
    writers.push_back(Spawn(sb.dir() + "/writer" + std::to_string(w),
                            [&sb, prefix] { return Writer(sb, prefix); }));
  }
  pid_t reader = Spawn(sb.dir() + "/reader", [&sb, &stop] {
    Tally t;
    do {
      MustRun(sb, t, {"tree"});
      MustRun(sb, t, {"ls"});
    } while (!std::filesystem::exists(stop));
    return t;
  });
  for (pid_t pid : writers) ASSERT_GT(pid, 0);
  ASSERT_GT(reader, 0);
  for (pid_t pid : writers) waitpid(pid, nullptr, 0);
  std::ofstream(stop).close();
  waitpid(reader, nullptr, 0);

  int writes = 0;
  std::vector<std::string> failures;
  for (int w = 0; w < kWriters; ++w) {
    Tally t = Load(sb.dir() + "/writer" + std::to_string(w));
    writes += t.runs;
    failures.insert(failures.end(), t.failures.begin(), t.failures.end());
  }
  Tally reads = Load(sb.dir() + "/reader");
  failures.insert(failures.end(), reads.failures.begin(), reads.failures.end());
  RecordProperty("writes", writes);
  RecordProperty("reads", reads.runs);
  RecordProperty("failures", static_cast<int>(failures.size()));
  EXPECT_EQ(writes, kWriters * 50);
  EXPECT_GE(reads.runs, 2);
  EXPECT_EQ(failures, std::vector<std::string>{});

  // What every command reported as done is stored, and nothing else.
  std::vector<std::string> expected{today + "|-|0", "setup|" + today + "|0"};
  for (int w = 0; w < kWriters; ++w) {
    std::vector<std::string> rows = WriterRows("w" + std::to_string(w) + " ", today);
    expected.insert(expected.end(), rows.begin(), rows.end());
  }
  std::vector<std::string> stored =
      Lines(sb.Sql("SELECT n.node_name, ifnull(p.node_name, '-'), n.node_completed IS NOT NULL"
                   " FROM nodes n LEFT JOIN links l ON l.dest_id = n.node_id"
                   " LEFT JOIN nodes p ON p.node_id = l.origin_id;"));
  std::sort(expected.begin(), expected.end());
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, expected);

  // The file is sound and its graph loads: listing the roots and the date
  // nodes loads the graph of every root, so every stored link passes the
  // multitree rules once more.
  EXPECT_EQ(sb.Sql("PRAGMA integrity_check;"), "ok\n");
  EXPECT_EQ(sb.Sql("PRAGMA foreign_key_check;"), "");
  RunResult ls = sb.Run({"ls"});
  EXPECT_EQ(ls.status, 0) << ls.err;
  EXPECT_EQ(Lines(ls.out).size(), static_cast<size_t>(kWriters));
  RunResult lsd = sb.Run({"lsd"});
  EXPECT_EQ(lsd.status, 0) << lsd.err;
  EXPECT_EQ(Lines(lsd.out).size(), 1u);
  RunResult tree = sb.Run({"tree"});
  EXPECT_EQ(tree.status, 0) << tree.err;
  EXPECT_EQ(Lines(tree.out).size(), 2u + kWriters * kRounds / 2);  // the day, setup, d1r, d3r, d5r
}

// Processes that find no database yet all create it at the same moment: one
// creates the schema, the others find it made and go on.
TEST(Concurrency, FirstUseFromSeveralProcessesAtOnce) {
  Sandbox sb(Folder());
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pids.push_back(Spawn(sb.dir() + "/first" + std::to_string(w), [&sb, w] {
      Tally t;
      MustRun(sb, t, {"add", "-r", "first " + std::to_string(w)});
      return t;
    }));
  }
  std::vector<std::string> failures;
  for (int w = 0; w < kWriters; ++w) {
    ASSERT_GT(pids[static_cast<size_t>(w)], 0);
    waitpid(pids[static_cast<size_t>(w)], nullptr, 0);
    Tally t = Load(sb.dir() + "/first" + std::to_string(w));
    failures.insert(failures.end(), t.failures.begin(), t.failures.end());
  }
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes;"), std::to_string(kWriters) + "\n");
  EXPECT_EQ(sb.Sql("PRAGMA user_version;"), "1\n");
}

}  // namespace
}  // namespace e2e

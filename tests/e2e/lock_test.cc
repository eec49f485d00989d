// End-to-end test of the write lock under a large import and its undo:
// while they run, eight writers and a reader run commands one after
// another, and not one of those fails with "database is locked". The import
// and the undo go in transactions of about 100 ms each, however large the
// outline, or a single tree in it.
//
// undo takes back the newest run, so the writers wait while it begins, and
// go on once it has taken back the import's first part.
//
// The outline has ARBO_LOCK_TEST_LINES lines (20,000 by default, so that
// the test takes a few tens of seconds under the sanitizers); scripts/locktest
// runs it with 1,000,000 on a release build.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

constexpr int kWriters = 8;

int Lines() {
  const char* lines = std::getenv("ARBO_LOCK_TEST_LINES");
  return lines != nullptr && *lines != '\0' ? std::atoi(lines) : 20000;
}

// Hundreds of short runs: without the sanitizer's leak check at exit (Options), which
// the other tests make for the same commands.
RunOptions LockOptions() {
  RunOptions o = Options();
  o.env["TERM"] = "dumb";
  // The import and its undo share the lock with nine others: at full size
  // they take minutes.
  o.timeout_seconds = 1800;
  return o;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// What one process of the test did: its runs, the longest, and a line for
// each one that failed.
struct Tally {
  std::chrono::steady_clock::time_point began;  // of the case, for the failures' times
  int runs = 0;
  double longest = 0;
  std::vector<std::string> failures;
};

void Timed(const Sandbox& sb, Tally& t, const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  RunResult r = sb.Run(args, LockOptions());
  const double took = Seconds(start);
  ++t.runs;
  t.longest = std::max(t.longest, took);
  if (r.status != 0 || !r.err.empty()) {
    std::string line = args[0] + " at " + std::to_string(Seconds(t.began) - took) + " s, for " +
                       std::to_string(took) + " s: status " + std::to_string(r.status) + ": " +
                       r.err;
    if (line.back() == '\n') line.pop_back();
    t.failures.push_back(line);
  }
}

void Save(const Tally& t, const std::string& path) {
  std::ofstream out(path);
  out << t.runs << " " << t.longest << "\n";
  for (const std::string& f : t.failures) out << f << "\n";
}

Tally Load(const std::string& path) {
  Tally t;
  std::ifstream in(path);
  if (!(in >> t.runs >> t.longest)) {
    t.failures.push_back("no report in " + path);
    return t;
  }
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) t.failures.push_back(line);
  return t;
}

// Runs body in a process of its own until the file `stop` appears; the
// tally goes to path. While the file `pause` is there, body is not run, and
// the file path + ".paused" tells that it is not.
pid_t Spawn(const std::string& path, const std::string& stop, const std::string& pause,
            const std::function<void(Tally&)>& body) {
  const auto began = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    Tally t;
    t.began = began;
    while (!std::filesystem::exists(stop)) {
      if (std::filesystem::exists(pause)) {
        std::ofstream(path + ".paused").close();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      body(t);
    }
    Save(t, path);
    _exit(0);
  }
  return pid;
}

// A number the history file gives for the query.
int FromHistory(const std::string& history, const char* query) {
  sqlite3* conn = nullptr;
  int n = -1;
  if (sqlite3_open_v2(history.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(conn, 5000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn, query, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      n = sqlite3_column_int(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(conn);
  return n;
}

TEST(Locks, NoOtherCommandIsLockedOutByALargeImportOrItsUndo) {
  const int lines = Lines();
  struct Case {
    const char* name;
    std::function<std::string(int)> outline;
    std::string summary;
  };
  const Case cases[] = {
      {"an outline of trees of 50 lines",
       [](int n) {
         std::string text;
         for (int i = 0; i < n; ++i) {
           text += std::string(i % 50 == 0 ? 0 : 1 + i % 7 % 4, '\t') + "line " +
                   std::to_string(i) + "\n";
         }
         return text;
       },
       "Imported " + std::to_string((lines + 49) / 50) + " trees (" + std::to_string(lines) +
           " nodes)\n"},
      {"one root with every other line under it",
       [](int n) {
         std::string text = "root\n";
         for (int i = 1; i < n; ++i) text += "\tchild " + std::to_string(i) + "\n";
         return text;
       },
       "Imported 1 trees (" + std::to_string(lines) + " nodes)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb(Folder());
    for (int w = 0; w < kWriters; ++w) Prepare(sb, {"add", "-r", "writer " + std::to_string(w)});
    const std::string outline = sb.dir() + "/outline";
    std::ofstream(outline) << c.outline(lines);

    // Each writer adds a task and renames its root; the reader draws the
    // first writer's tree. (A write that loads a graph reads both tables
    // within its transaction, which takes some 0.4 s at a million nodes:
    // eight such writers would keep the import waiting for seconds.)
    const std::string stop = sb.dir() + "/stop";
    const std::string pause = sb.dir() + "/pause";
    std::vector<std::string> tallies;
    std::vector<pid_t> others;
    for (int w = 0; w < kWriters; ++w) {
      const std::string root = std::to_string(w + 1);
      tallies.push_back(sb.dir() + "/writer" + root);
      others.push_back(Spawn(tallies.back(), stop, pause, [&sb, root](Tally& t) {
        Timed(sb, t, {"add", "-r", "task of writer " + root});
        Timed(sb, t, {"rename", root, "writer"});
      }));
    }
    tallies.push_back(sb.dir() + "/reader");
    others.push_back(Spawn(tallies.back(), stop, pause, [&sb](Tally& t) {
      Timed(sb, t, {"tree", "1"});
    }));

    auto start = std::chrono::steady_clock::now();
    RunResult imported = sb.Run({"import", "-r", outline}, LockOptions());
    const double importSeconds = Seconds(start);

    // undo takes back the newest run: the writers wait until it has taken
    // back the import's first part, and then go on while it takes the rest.
    std::ofstream(pause).close();
    for (const std::string& t : tallies) {
      while (!std::filesystem::exists(t + ".paused")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    // The writers' runs after the import go first.
    const std::string history = sb.dir() + "/arbo/history.db";
    const int after = FromHistory(history,
                                  "SELECT count(*) FROM runs WHERE run_undone IS NULL AND run_id > "
                                  "(SELECT run_id FROM runs WHERE run_command LIKE '%import%')");
    for (int i = 0; i < after; ++i) {
      RunResult r = sb.Run({"undo"}, LockOptions());
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(r.out.find("import"), std::string::npos);
    }
    RunResult undone;
    start = std::chrono::steady_clock::now();
    std::thread undo([&] { undone = sb.Run({"undo"}, LockOptions()); });
    while (FromHistory(history,
                       "SELECT count(*) FROM parts WHERE part_undone IS NOT NULL AND "
                       "run_id = (SELECT run_id FROM runs WHERE run_command LIKE "
                       "'%import%')") == 0 &&
           Seconds(start) < 60) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::filesystem::remove(pause);
    undo.join();
    const double undoSeconds = Seconds(start);
    std::ofstream(stop).close();
    for (pid_t pid : others) waitpid(pid, nullptr, 0);

    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    ASSERT_GE(imported.out.size(), c.summary.size());
    EXPECT_EQ(imported.out.substr(imported.out.size() - c.summary.size()), c.summary);
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_NE(undone.out.find("import"), std::string::npos) << undone.out;
    EXPECT_EQ(undone.err, "");

    int writes = 0, reads = 0, locked = 0;
    double longest = 0;
    std::vector<std::string> failures;
    for (int w = 0; w <= kWriters; ++w) {
      Tally t = Load(tallies[w]);
      (w < kWriters ? writes : reads) += t.runs;
      longest = std::max(longest, t.longest);
      for (const std::string& f : t.failures) {
        if (f.find("database is locked") != std::string::npos) ++locked;
        failures.push_back(f);
      }
    }
    std::cerr << c.name << ": " << lines << " lines, import " << importSeconds << " s, undo "
              << undoSeconds << " s; " << writes << " writes and " << reads
              << " reads meanwhile, the longest " << longest << " s, " << locked << " locked out\n";
    EXPECT_GT(writes, 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(failures, std::vector<std::string>{});

    // Undone part by part, the import leaves nothing of itself behind.
    EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes WHERE node_name LIKE 'line %' OR node_name LIKE "
                     "'child %' OR node_name = 'root'"),
              "0\n");
    EXPECT_EQ(sb.Sql("PRAGMA integrity_check"), "ok\n");
  }
}

}  // namespace
}  // namespace e2e

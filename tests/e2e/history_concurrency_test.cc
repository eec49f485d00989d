// End-to-end tests of the history under stress: processes killed at any
// moment leave no change without its record and no record without its
// change, and processes that write and undo at once lose nothing and undo
// nothing twice.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// Runs of every kind of write, killed at a random moment of their run
// (SIGKILL: no handler, no clean-up), leave the file and its history in
// step: undoing every recorded change, without a single conflict, brings
// back the file as it was before the first of them.
TEST(HistoryUnderKill, EveryChangeKeepsItsRecordAndEveryRecordItsChange) {
  Sandbox sb(Folder());
  Prepare(sb, {"add", "-r", "base"});  // 1
  std::filesystem::remove(sb.dir() + "/arbo/history.db");
  const std::string start = Rows(sb);

  const std::string outline = sb.dir() + "/outline";
  {
    std::ofstream out(outline);
    for (int i = 0; i < 20; ++i) {
      out << "tree " << i << "\n";
      for (int j = 0; j < 10; ++j) out << "\tnode " << i << "." << j << "\n";
    }
  }
  const std::vector<std::vector<std::string>> commands = {
      {"import", "-p", "1", outline},
      {"check", "1"},
      {"add", "-p", "1", "x"},
      {"uncheck", "1"},
      {"rm", "-r", "2"},
      {"undo"},
      {"import", "-r", outline},
      {"rename", "1", "b"},
      {"check", "3", "4", "5", "6"},
  };

  // How long a whole run takes, so that the kills fall within runs.
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(sb.Run(commands[0], Options()).status, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - begin);

  std::mt19937 random(20261215);
  std::uniform_int_distribution<int64_t> moment(0, whole.count());
  int killed = 0;
  for (int round = 0; round < 60; ++round) {
    pid_t pid = Start(sb, commands[static_cast<size_t>(round) % commands.size()]);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    killed += WIFSIGNALED(status) ? 1 : 0;
  }
  EXPECT_GT(killed, 10);

  int undone = 0;
  while (true) {
    RunResult r = sb.Run({"undo"}, Options());
    if (r.status == 1 && r.err == "Nothing to undo\n") break;
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.err, "");
    ++undone;
  }
  EXPECT_GT(undone, 0);
  EXPECT_EQ(Rows(sb), start);
}

constexpr int kProcesses = 8;
constexpr int kRounds = 9;

// Eight processes each add nine roots of their own and undo after every
// third: every undo takes back a change no other undo took back, and every
// added root not taken back is stored.
TEST(HistoryConcurrency, WritersAndUndoersLoseNothingAndUndoNothingTwice) {
  Sandbox sb(Folder());
  Prepare(sb, {"lsd"});  // the file

  std::vector<pid_t> pids;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      std::ofstream log(sb.dir() + "/log" + std::to_string(p));
      for (int r = 0; r < kRounds; ++r) {
        const std::string name = "p" + std::to_string(p) + "r" + std::to_string(r);
        RunResult added = sb.Run({"add", "-r", name}, Options());
        if (added.status == 0 && added.err.empty()) {
          log << "added " << name << "\n";
        } else {
          log << "failed " << name << ": " << added.status << " " << added.err;
        }
        if (r % 3 == 2) {
          RunResult undone = sb.Run({"undo"}, Options());
          if (undone.status == 0 && undone.err.empty()) {
            log << "undone " << undone.out;
          } else {
            log << "failed undo " << undone.err;
          }
        }
      }
      log.close();
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);

  std::set<std::string> added;
  std::multiset<std::string> undone;
  std::vector<std::string> failures;
  for (int p = 0; p < kProcesses; ++p) {
    std::ifstream log(sb.dir() + "/log" + std::to_string(p));
    for (std::string line; std::getline(log, line);) {
      if (line.starts_with("added ")) {
        added.insert(line.substr(6));
      } else if (line.starts_with("undone Undone: arbo add -r ")) {
        // "undone Undone: arbo add -r NAME (date time)"
        std::string rest = line.substr(27);
        undone.insert(rest.substr(0, rest.find(' ')));
      } else {
        failures.push_back(line);
      }
    }
  }
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(added.size(), static_cast<size_t>(kProcesses * kRounds));
  EXPECT_EQ(undone.size(), static_cast<size_t>(kProcesses * (kRounds / 3)));
  std::set<std::string> expected = added;
  for (const std::string& name : undone) {
    EXPECT_EQ(undone.count(name), 1u) << name << " undone twice";
    EXPECT_EQ(expected.erase(name), 1u) << name << " undone but never added";
  }
  std::set<std::string> stored;
  std::istringstream rows(sb.Sql("SELECT node_name FROM nodes"));
  for (std::string line; std::getline(rows, line);) stored.insert(line);
  EXPECT_EQ(stored, expected);
}

}  // namespace
}  // namespace e2e

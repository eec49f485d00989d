// The random interleaving test of the history: commands of several
// transactions each (move with many targets, rm -r, import, link, unlink,
// check, add, rename) from several processes at once, then undo after undo,
// some of them at once too. After every step both files pass SQLite's
// integrity check, graph.db's links name stored nodes, and the graph keeps
// the multitree rules: no cycle, at most one path between two nodes, no
// parent for a date node. No command may end on a broken invariant (exit
// status 2).
//
// It runs for UNDOTEST_SECONDS (45 by default, in CI) from the seed
// UNDOTEST_SEED (from the clock by default), which it prints so that a run
// can be replayed; scripts/undotest runs it longer.
#include <fcntl.h>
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
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

int64_t EnvOr(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoll(v, nullptr, 10) : fallback;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The graph as stored: nodes with their names, links by their ends.
struct Stored {
  std::map<int64_t, std::string> names;
  std::vector<std::pair<int64_t, int64_t>> links;
};

Stored Read(const Sandbox& sb) {
  Stored s;
  for (const std::string& l : Lines(sb.Sql("SELECT node_id, node_name FROM nodes"))) {
    const size_t bar = l.find('|');
    s.names[std::stoll(l.substr(0, bar))] = l.substr(bar + 1);
  }
  for (const std::string& l : Lines(sb.Sql("SELECT origin_id, dest_id FROM links"))) {
    const size_t bar = l.find('|');
    s.links.emplace_back(std::stoll(l.substr(0, bar)), std::stoll(l.substr(bar + 1)));
  }
  return s;
}

// What breaks the multitree rules, or "" when nothing does.
std::string RuleBreak(const Stored& s) { return e2e::RuleBreak(s.names, s.links); }

// Checks both files and the rules; "" when all hold.
std::string Broken(const Sandbox& sb) {
  if (std::string ok = sb.Sql("PRAGMA integrity_check"); ok != "ok\n") return "graph.db: " + ok;
  if (std::string fk = sb.Sql("PRAGMA foreign_key_check"); !fk.empty()) {
    return "graph.db links to no node: " + fk;
  }
  const std::string history = sb.dir() + "/arbo/history.db";
  if (std::filesystem::exists(history)) {
    std::string ok = sb.Sql("ATTACH '" + history + "' AS h; PRAGMA h.integrity_check");
    if (ok != "ok\n") return "history.db: " + ok;
  }
  return RuleBreak(Read(sb));
}

class Interleaving {
 public:
  Interleaving(const Sandbox& sb, uint64_t seed) : sb_(sb), random_(seed) {}

  // One random command on the graph as it stands.
  std::vector<std::string> Command(const Stored& s) {
    std::vector<int64_t> ids;
    for (const auto& [id, name] : s.names) ids.push_back(id);
    auto any = [&] {
      return ids.empty() ? std::string("1") : std::to_string(ids[Pick(ids.size())]);
    };
    auto several = [&](size_t most) {
      std::vector<std::string> out;
      const size_t n = 1 + Pick(most);
      for (size_t i = 0; i < n; ++i) out.push_back(any());
      return out;
    };
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
      head.insert(head.end(), tail.begin(), tail.end());
      return head;
    };
    const std::string day = "2031-01-0" + std::to_string(1 + Pick(3));
    switch (Pick(12)) {
      case 0:
      case 1:
        return with({"move", any()}, several(40));
      case 2:
        return {"rm", "-r", any()};
      case 3:
        return with({"rm"}, several(4));
      case 4:
        return {"import", "-p", any(), outline_};
      case 5:
        return {"import", "-r", outline_};
      case 6:
        return with({"link", any()}, several(6));
      case 7:
        return with({"link", day}, several(3));
      case 8:
        return {"unlink", any(), any()};
      case 9:
        return with({"check"}, several(8));
      case 10:
        return with({"uncheck"}, several(4));
      default:
        return {"add", "-p", any(), "n" + std::to_string(Pick(1000))};
    }
  }

  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  void WriteOutline() {
    outline_ = sb_.dir() + "/outline";
    std::ofstream out(outline_);
    for (int t = 0; t < 6; ++t) {
      out << "tree " << t << "\n";
      for (int c = 0; c < 4; ++c) out << "\tleaf " << t << "." << c << "\n";
    }
  }

 private:
  const Sandbox& sb_;
  std::mt19937_64 random_;
  std::string outline_;
};

// Runs the commands at once, each in a process of its own; the runs that
// ended on a broken invariant or a signal, as lines.
std::string RunAtOnce(const Sandbox& sb, const std::vector<std::vector<std::string>>& commands) {
  std::vector<pid_t> pids;
  for (const auto& args : commands) pids.push_back(Start(sb, args));
  std::string failures;
  for (size_t i = 0; i < pids.size(); ++i) {
    int status = 0;
    waitpid(pids[i], &status, 0);
    const bool bad = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) >= 2);
    if (bad) {
      std::string line = "arbo";
      for (const std::string& a : commands[i]) line += " " + a;
      failures += line + ": status " + std::to_string(status) + "\n";
    }
  }
  return failures;
}

std::string Joined(const std::vector<std::vector<std::string>>& commands) {
  std::string text;
  for (const auto& args : commands) {
    text += "  arbo";
    for (const std::string& a : args) text += " " + a;
    text += "\n";
  }
  return text;
}

TEST(UndoInterleaving, EveryStepKeepsTheRulesAndBothFilesWhole) {
  const int64_t seconds = EnvOr("UNDOTEST_SECONDS", 45);
  const auto seed = static_cast<uint64_t>(EnvOr(
      "UNDOTEST_SEED", std::chrono::system_clock::now().time_since_epoch().count() % 1000000));
  std::cout << "undo interleaving: seed " << seed << ", " << seconds << " s" << std::endl;
  RecordProperty("seed", std::to_string(seed));

  Sandbox sb(Folder());
  Prepare(sb, {"lsd"});  // the file
  Interleaving gen(sb, seed);
  gen.WriteOutline();
  int64_t steps = 0;
  int64_t commands = 0;
  int64_t undos = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string history;  // the steps so far, for the failure message
  while (std::chrono::steady_clock::now() < until) {
    Stored s = Read(sb);
    std::vector<std::vector<std::string>> step;
    if (s.names.size() < 20 || s.names.size() > 600) {
      // Back to a fresh start of the right size now and then.
      if (s.names.size() > 600) {
        // Every top-level task with what hangs from it alone.
        std::vector<std::string> rm = {"rm", "-r"};
        for (const std::string& root : Lines(sb.Sql(
                 "SELECT node_id FROM nodes WHERE node_id NOT IN (SELECT dest_id FROM links)"))) {
          rm.push_back(root);
        }
        step.push_back(rm);
      }
      step.push_back({"import", "-r", sb.dir() + "/outline"});
    } else if (gen.Pick(3) == 0) {
      // Undo after undo, two at once now and then.
      const size_t n = 1 + gen.Pick(2);
      for (size_t i = 0; i < n; ++i) step.push_back({"undo"});
      undos += static_cast<int64_t>(n);
    } else {
      const size_t n = 1 + gen.Pick(4);
      for (size_t i = 0; i < n; ++i) step.push_back(gen.Command(s));
      commands += static_cast<int64_t>(n);
    }
    history += "step " + std::to_string(steps) + ":\n" + Joined(step);
    const std::string failed = RunAtOnce(sb, step);
    ASSERT_EQ(failed, "") << "seed " << seed << "\n" << history;
    const std::string broken = Broken(sb);
    ASSERT_EQ(broken, "") << "seed " << seed << "\n" << history;
    ++steps;
    // Only the last steps are worth showing.
    if (history.size() > 20000) history.erase(0, history.size() - 10000);
  }
  // Then undo until nothing is left to undo or undo refuses.
  for (int i = 0; i < 2000; ++i) {
    RunResult r = sb.Run({"undo"}, Options());
    ASSERT_LT(r.status, 2) << r.err;
    ASSERT_EQ(Broken(sb), "") << "seed " << seed;
    if (r.status != 0) break;
    ++undos;
  }
  std::cout << "undo interleaving: " << steps << " steps, " << commands << " commands, " << undos
            << " undos, no rule broken" << std::endl;
}

// A move of 300 targets while an unlink commits between its transactions,
// then undo after undo: whatever each undo does, the rules hold.
TEST(UndoInterleaving, MoveWithAnUnlinkBetweenItsTransactions) {
  for (int round = 0; round < 3; ++round) {
    Sandbox sb(Folder());
    RunOptions in;
    in.stdin_text = "one\n\ttwo\nthree\n";
    ASSERT_EQ(sb.Run({"import", "-r"}, in).status, 0);  // 1 > 2, 3
    Prepare(sb, {"link", "3", "2"});
    std::string leaves;
    for (int i = 0; i < 300; ++i) leaves += "l" + std::to_string(i) + "\n";
    in.stdin_text = leaves;
    ASSERT_EQ(sb.Run({"import", "-p", "1"}, in).status, 0);  // 4..303 under 1
    std::vector<std::string> move = {"move", "2"};
    for (int i = 4; i < 304; ++i) move.push_back(std::to_string(i));
    EXPECT_EQ(RunAtOnce(sb, {move, {"unlink", "3", "2"}, {"link", "4", "3"}}), "");
    EXPECT_EQ(Broken(sb), "");
    for (int i = 0; i < 4; ++i) {
      RunResult r = sb.Run({"undo"}, Options());
      EXPECT_LT(r.status, 2) << r.err;
      EXPECT_EQ(Broken(sb), "");
    }
    EXPECT_EQ(sb.Run({"tree", "1"}).status, 0);
  }
}

}  // namespace
}  // namespace e2e

// The differential session test: random command sessions (session.h) run
// against arbo and against arbo_reference, in which every operation takes
// its reference form, each in a folder of its own and both under one fixed
// clock. After every step the two runs must have written the same standard
// output and standard error and ended with the same status, and the two
// files must hold the same rows in both tables.
//
// Settings come from the environment:
//   DIFFTEST_SECONDS  how long to run sessions (default 60)
//   DIFFTEST_SEED     the first session's seed (default: a random one)
//   DIFFTEST_DAMAGE   0 for sessions without changes made with SQL
//   DIFFTEST_ARBO     another program to compare with the reference
//                     (default: the arbo of this build)
// The seed is printed first; the same seed gives the same sessions again.
// A difference stops the test with the session's steps as shell commands.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "session.h"

namespace difftest {
namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::Sandbox;

int64_t envNumber(const char* name, int64_t fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return std::stoll(value);
}

// The first day of the clock, 2026-05-28 00:00 UTC, and how far a step may
// move it on: days change every few steps.
constexpr int64_t kClockStart = 1779926400;
constexpr int64_t kLongestStep = 30000;

// One program's folder and its file as rows.
struct Side {
  std::string binary;
  Sandbox box;

  RunResult Run(const Step& step, int64_t now) const {
    RunOptions o;
    o.stdin_text = step.input;
    o.env["ARBO_FIXED_NOW"] = std::to_string(now);
    o.env["TZ"] = "UTC";
    o.env["LD_PRELOAD"] = FIXED_CLOCK_LIBRARY;
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.env["ASAN_OPTIONS"] = std::string(asan == nullptr ? "" : asan) + ":verify_asan_link_order=0";
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), step.args.begin(), step.args.end());
    return box.Exec(argv, o);
  }

  bool Exists() const { return std::filesystem::exists(box.dbPath()); }
  std::string Nodes() const {
    return Exists() ? box.Sql("SELECT * FROM nodes ORDER BY node_id") : "";
  }
  std::string Links() const {
    return Exists() ? box.Sql(
                          "SELECT link_id, quote(origin_id), quote(dest_id) FROM links "
                          "ORDER BY link_id")
                    : "";
  }
};

struct Totals {
  int64_t sessions = 0;
  int64_t runs = 0;
  int64_t damages = 0;
  int64_t broken = 0;  // runs that both stopped on a link breaking the rules
};

// Runs one session; false, with the report written, on a difference.
bool runSession(uint64_t seed, bool damage, Totals& totals) {
  std::mt19937_64 rng(seed);
  Generator gen(rng(), damage);
  const char* other = std::getenv("DIFFTEST_ARBO");
  Side product{other != nullptr && *other != '\0' ? other : ARBO_BINARY, {}};
  Side reference{ARBO_REFERENCE_BINARY, {}};
  int64_t now = kClockStart + static_cast<int64_t>(rng() % (365 * 86400));
  const size_t steps = 10 + rng() % 60;

  std::vector<std::string> log;
  FileView view;
  bool brokenRule = false;  // the last run stopped on a link breaking the rules
  auto report = [&](const std::string& what, const std::string& a, const std::string& b) {
    std::string text = "difference in session " + std::to_string(seed) +
                       " (replay it with "
                       "DIFFTEST_SEED=" +
                       std::to_string(seed) + "), " + what + "\n";
    text += "--- arbo:\n" + a + "\n--- arbo_reference:\n" + b + "\n--- steps:\n";
    for (const std::string& line : log) text += line + "\n";
    ADD_FAILURE() << text;
    return false;
  };

  for (size_t i = 0; i < steps; ++i) {
    now += static_cast<int64_t>(rng() % kLongestStep);
    Step step = gen.Next(view, now, brokenRule);
    log.push_back("ARBO_FIXED_NOW=" + std::to_string(now) + " " + step.Describe());
    if (step.damage) {
      ++totals.damages;
      product.box.Sql(step.sql);
      reference.box.Sql(step.sql);
    } else {
      ++totals.runs;
      RunResult a = product.Run(step, now);
      RunResult b = reference.Run(step, now);
      if (a.status != b.status) {
        return report("exit status " + std::to_string(a.status) + " vs " + std::to_string(b.status),
                      a.out + a.err, b.out + b.err);
      }
      if (a.out != b.out) return report("standard output", a.out, b.out);
      if (a.err != b.err) return report("standard error", a.err, b.err);
      brokenRule = a.status == 2 && a.err.starts_with("invalid multitree link in DB");
      totals.broken += brokenRule ? 1 : 0;
    }
    const std::string nodes = product.Nodes(), links = product.Links();
    if (nodes != reference.Nodes()) return report("nodes table", nodes, reference.Nodes());
    if (links != reference.Links()) return report("links table", links, reference.Links());
    view = FileView::Parse(product.Exists(), nodes, links);
  }
  ++totals.sessions;
  return true;
}

TEST(Difftest, SessionsAgreeWithTheReference) {
  const int64_t seconds = envNumber("DIFFTEST_SECONDS", 60);
  const bool damage = envNumber("DIFFTEST_DAMAGE", 1) != 0;
  const uint64_t seed = static_cast<uint64_t>(
      envNumber("DIFFTEST_SEED", static_cast<int64_t>(std::random_device{}() >> 1)));
  std::cout << "difftest: seed " << seed << ", " << seconds << " s, damage "
            << (damage ? "on" : "off") << " (replay: DIFFTEST_SEED=" << seed << " scripts/difftest "
            << seconds << ")" << std::endl;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  Totals totals;
  for (uint64_t session = seed; std::chrono::steady_clock::now() < deadline; ++session) {
    if (!runSession(session, damage, totals)) break;
  }
  std::cout << "difftest: " << totals.sessions << " sessions, " << totals.runs << " runs of each "
            << "program (" << totals.broken << " stopped on a link breaking the rules), "
            << totals.damages << " changes with SQL" << std::endl;
  EXPECT_GT(totals.sessions, 0);
}

}  // namespace
}  // namespace difftest

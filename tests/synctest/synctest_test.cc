// The convergence test of sync: three devices run random command sessions
// (session.h: every writing command, undo included) under random sync
// schedules: devices go offline for many rounds, the syncer between them
// carries all of the files or a part in a random order, devices sync in
// different orders, and the third device works alone for a while and joins
// late with tasks of its own; now and then a device's graph.db is put back
// from an older copy and the device joins again. Every few rounds everyone who joined sends
// and applies everything, and then the devices must agree (world.h): the
// same graph told by names, nothing duplicated, and after every step both
// files whole and the multitree rules kept on the device that ran it.
//
// Settings come from the environment:
//   SYNCTEST_SECONDS         how long to run (default 55, in CI)
//   SYNCTEST_SEED            the seed (default: one drawn from the clock); printed first
//   SYNCTEST_EPOCHS          at most this many epochs of a seed (default 0: no bound)
//   SYNCTEST_SHRINK_SECONDS  how long a failure may be made smaller (default 120)
//   SYNCTEST_KEEP_GOING      1: after a failure, go on with the next seed
//   ARBO_SYNC_REPLAY_ALL     1: every merge replays every operation (the
//                            reference form), keeping no state between merges
// A failure prints the seed and the shortest list of steps found that
// still fails, as a shell script; scripts/synctest runs the test longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "checks.h"
#include "harness.h"
#include "helpers.h"
#include "session.h"
#include "world.h"

namespace synctest {
namespace {

using Clock = std::chrono::steady_clock;

int64_t EnvOr(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoll(v, nullptr, 10) : fallback;
}

// 2031-01-10 09:00 UTC: the clock of the first step.
constexpr int64_t kClockStart = 1925802000;

std::string DateOf(int64_t t) {
  const std::time_t tt = t;
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// The kind of a failure, its text up to the first colon: a smaller run
// that fails must fail in the same way.
std::string Kind(const std::string& failure) { return failure.substr(0, failure.find(':')); }

// Applies the steps to a fresh world up to the first failure; the failure
// and the number of steps up to the failing one. Runs of steps that touch
// one device each (World::Local) are applied at once, a thread a device.
std::pair<std::string, size_t> Replay(uint64_t seed, const std::vector<Step>& steps,
                                      std::string* script) {
  World world(seed);
  auto done = [&](std::string f, size_t applied) {
    if (script != nullptr) *script = world.Script();
    return std::pair<std::string, size_t>{std::move(f), applied};
  };
  for (size_t i = 0; i < steps.size();) {
    size_t end = i;
    while (end < steps.size() && World::Local(steps[end])) ++end;
    if (end == i) {
      if (std::string f = world.Apply(steps[i]); !f.empty()) return done(f, i + 1);
      ++i;
      continue;
    }
    std::string failed[kDevices];
    size_t at[kDevices] = {};
    std::vector<std::thread> threads;
    for (int d = 0; d < kDevices; ++d) {
      threads.emplace_back([&, d] {
        for (size_t j = i; j < end && failed[d].empty(); ++j) {
          if (steps[j].device == d) {
            failed[d] = world.Apply(steps[j]);
            at[d] = j;
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
    for (int d = 0; d < kDevices; ++d) {
      if (!failed[d].empty()) return done(failed[d], at[d] + 1);
    }
    i = end;
  }
  return done("", steps.size());
}

// Makes the failing steps smaller (delta debugging over the steps, the
// last one always kept) for as long as `seconds` allows. Four candidates
// replay at once, each in a world of its own.
std::vector<Step> Shrink(uint64_t seed, std::vector<Step> steps, const std::string& failure,
                         int64_t seconds) {
  constexpr size_t kAtOnce = 4;
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  const std::string kind = Kind(failure);
  size_t parts = 2;
  while (steps.size() > 1 && Clock::now() < until) {
    const size_t body = steps.size() - 1;
    const size_t chunk = (body + parts - 1) / parts;
    // Without the chunk at start: the candidate, and how long it ran until
    // it failed the same way (0: it did not).
    auto without = [&](size_t start) {
      std::vector<Step> candidate(steps.begin(), steps.begin() + static_cast<long>(start));
      candidate.insert(candidate.end(),
                       steps.begin() + static_cast<long>(std::min(body, start + chunk)),
                       steps.end());
      return candidate;
    };
    bool smaller = false;
    for (size_t first = 0; first < body && !smaller && Clock::now() < until;
         first += chunk * kAtOnce) {
      std::vector<std::vector<Step>> candidates;
      for (size_t start = first; start < body && candidates.size() < kAtOnce; start += chunk) {
        candidates.push_back(without(start));
      }
      std::vector<size_t> failedAt(candidates.size(), 0);
      std::vector<std::thread> threads;
      for (size_t i = 0; i < candidates.size(); ++i) {
        threads.emplace_back([&, i] {
          auto [f, applied] = Replay(seed, candidates[i], nullptr);
          if (!f.empty() && Kind(f) == kind) failedAt[i] = applied;
        });
      }
      for (std::thread& t : threads) t.join();
      for (size_t i = 0; i < candidates.size(); ++i) {
        if (failedAt[i] == 0) continue;
        candidates[i].resize(failedAt[i]);
        steps = std::move(candidates[i]);
        parts = std::max<size_t>(parts - 1, 2);
        smaller = true;
        break;
      }
    }
    if (!smaller) {
      if (chunk <= 1) break;
      parts = std::min(body, parts * 2);
    }
  }
  return steps;
}

// Whether sync carries a task from one device to another yet.
bool SyncWorks() {
  e2e::Sandbox a(e2e::Folder()), b(e2e::Folder());
  const std::string dir = a.dir() + "/shared";
  std::filesystem::create_directory(dir);
  a.Run({"add", "-r", "probe"}, e2e::Options());
  b.Run({"add", "-r", "other"}, e2e::Options());
  a.Run({"sync", dir}, e2e::Options());
  b.Run({"sync", dir}, e2e::Options());
  return std::filesystem::exists(b.dbPath()) &&
         b.Sql("SELECT count(*) FROM nodes WHERE node_name = 'probe'") == "1\n";
}

class Schedule {
 public:
  explicit Schedule(uint64_t seed) : rng_(seed), backups_(seed * 13 + 5), world_(seed) {
    for (int d = 0; d < kDevices; ++d) gens_.emplace_back(seed * 7 + d + 1, 'a' + d);
  }

  // One epoch: a few rounds of sessions, syncs and copies with devices
  // offline now and then, then everyone who joined sends and applies
  // everything and the devices are compared.
  bool Epoch() {
    const size_t rounds = 1 + below(10);
    int offline[kDevices] = {};
    for (int& o : offline) {
      if (chance(0.3)) o = static_cast<int>(1 + below(rounds));
    }
    for (size_t r = 0; r < rounds; ++r) {
      Plan plans[kDevices];
      for (int d = 0; d < kDevices; ++d) {
        plans[d].commands = offline[d] > 0 ? 0 : below(7);
        plans[d].sync = offline[d] == 0 && mayJoin(d) && chance(0.6);
        plans[d].micros = chance(0.1) ? below(250000) : 0;
        plans[d].race = chance(0.15) ? (chance(0.7) ? 2 : 1) : 0;
        // Drawn apart, so that the other draws of a seed stay as they were.
        plans[d].backup = std::bernoulli_distribution(0.03)(backups_);
      }
      if (!Round(plans)) return false;
      for (size_t c = below(4); c > 0; --c) {
        const int from = static_cast<int>(below(kDevices));
        const int to = static_cast<int>((from + 1 + below(kDevices - 1)) % kDevices);
        if (offline[from] > 0 || offline[to] > 0) continue;
        const uint64_t part = chance(0.6) ? 0 : 1 + rng_() % 1000000000;
        if (!Do({Step::Kind::kCopy, to, from, part, {}, "", now_})) return false;
      }
      for (int& o : offline) o = std::max(0, o - 1);
      now_ += 600;
    }
    ++epochs_;
    if (!Do({Step::Kind::kCheck, 0, 0, 0, {}, "", now_})) return false;
    now_ += 600;
    return true;
  }

  // Each device starts with a few tasks of its own before it joins; now and
  // then the one that joins late has nothing, not even a file.
  bool Start() {
    lateJoin_ = static_cast<int>(below(4));
    Plan plans[kDevices];
    for (int d = 0; d < kDevices; ++d) {
      const bool empty = d == kDevices - 1 && lateJoin_ > 0 && chance(0.3);
      plans[d].commands = empty ? 0 : 1 + below(3);
    }
    return Round(plans);
  }

  const std::vector<Step>& Steps() const { return steps_; }
  const std::string& Failure() const { return failure_; }
  const World& Now() const { return world_; }
  int64_t Sessions() const { return sessions_; }
  int64_t Undos() const { return undos_[0] + undos_[1] + undos_[2]; }
  int64_t Epochs() const { return epochs_; }

 private:
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  // The third device joins after lateJoin_ epochs.
  bool mayJoin(int d) const { return d != kDevices - 1 || epochs_ >= lateJoin_; }

  // What a device does in a round: a session of commands, then perhaps a
  // sync, killed after `micros` when that is not 0, or at the same moment
  // as another sync (race 1) or an add (race 2).
  struct Plan {
    size_t commands = 0;
    bool sync = false;
    uint64_t micros = 0;
    int race = 0;
    bool backup = false;  // graph.db copied aside, or the copy put back (then synced)
  };

  // The devices' rounds run at once, each in a thread of its own (a device
  // touches only its own folder and view); their steps are kept device
  // after device, which replays the same.
  bool Round(const Plan (&plans)[kDevices]) {
    std::vector<Step> steps[kDevices];
    std::string failed[kDevices];
    std::vector<std::thread> threads;
    for (int d = 0; d < kDevices; ++d) {
      threads.emplace_back([&, d] { failed[d] = device(d, plans[d], now_, steps[d]); });
    }
    for (std::thread& t : threads) t.join();
    for (int d = 0; d < kDevices; ++d) {
      steps_.insert(steps_.end(), steps[d].begin(), steps[d].end());
      if (!failed[d].empty() && failure_.empty()) failure_ = failed[d];
      if (plans[d].commands > 0) ++sessions_;
    }
    now_ += 7 * 8;
    return failure_.empty();
  }

  std::string device(int d, const Plan& plan, int64_t now, std::vector<Step>& steps) {
    auto apply = [&](Step s) {
      steps.push_back(std::move(s));
      return world_.Apply(steps.back());
    };
    for (size_t i = 0; i < plan.commands; ++i, now += 7) {
      Command c = gens_[d].Next(Read(world_.Box(d)), DateOf(now));
      if (c.args[0] == "undo") ++undos_[d];
      if (std::string f = apply({Step::Kind::kRun, d, 0, 0, c.args, c.input, now}); !f.empty()) {
        return f;
      }
    }
    if (plan.backup && world_.Joined(d)) {
      const std::string task =
          std::string(1, static_cast<char>('a' + d)) + " put back " + std::to_string(now);
      return apply({Step::Kind::kBackup, d, 0, 0, {"add", "-r", task}, "", now});
    }
    if (!plan.sync) return "";
    if (!world_.Joined(d) || plan.race + plan.micros == 0) {
      return apply({Step::Kind::kSync, d, 0, 0, {}, "", now});
    }
    if (plan.micros > 0) {
      // Killed at some moment of its work; the next sync finishes it.
      return apply({Step::Kind::kKill, d, 0, plan.micros, {}, "", now});
    }
    std::vector<std::string> other = {"sync"};
    if (plan.race == 2) {
      other = gens_[d].Next(Read(world_.Box(d)), DateOf(now)).args;
      if (other[0] != "add") {
        other = {"add", "-r",
                 std::string(1, static_cast<char>('a' + d)) + " raced " + std::to_string(now)};
      }
    }
    return apply({Step::Kind::kRace, d, 0, 0, other, "", now});
  }

  bool Do(const Step& s) {
    steps_.push_back(s);
    failure_ = world_.Apply(s);
    return failure_.empty();
  }

  std::mt19937_64 rng_, backups_;
  std::vector<Generator> gens_;
  World world_;
  std::vector<Step> steps_;
  std::string failure_;
  int64_t now_ = kClockStart;
  int64_t sessions_ = 0, epochs_ = 0;
  int64_t undos_[kDevices] = {};
  int lateJoin_ = 0;
};

// The figures of runs, summed over the runs of a test.
struct Figures {
  int64_t runs = 0, epochs = 0, sessions = 0, undos = 0;
  Totals t;

  void Add(const Schedule& run) {
    const Totals& r = run.Now().Counts();
    ++runs;
    epochs += run.Epochs();
    sessions += run.Sessions();
    undos += run.Undos();
    t.runs += r.runs;
    t.refusedRuns += r.refusedRuns;
    t.syncs += r.syncs;
    t.races += r.races;
    t.kills += r.kills;
    t.files += r.files;
    t.checks += r.checks;
    t.reported += r.reported;
    t.refused += r.refused;
    t.sent += r.sent;
    t.received += r.received;
    t.putBack += r.putBack;
  }

  std::string Line() const {
    return std::to_string(epochs) + " epochs, " + std::to_string(t.checks) + " checks, " +
           std::to_string(sessions) + " sessions, " + std::to_string(t.runs) + " commands (" +
           std::to_string(undos) + " undos, " + std::to_string(t.refusedRuns) +
           " refused or failed locally), " + std::to_string(t.syncs) + " syncs (" +
           std::to_string(t.races) + " at once with another run, " + std::to_string(t.kills) +
           " killed), " + std::to_string(t.sent) + " operations sent and " +
           std::to_string(t.received) + " received, " + std::to_string(t.putBack) +
           " graph.db put back from a copy, " + std::to_string(t.files) + " files carried, " +
           std::to_string(t.refused) + " refusals of the merged order, " +
           std::to_string(t.reported) + " report lines naming them";
  }
};

// Runs from seed until the deadline or a failure; false after a failure,
// which it reports with the smallest failing script found.
bool RunFrom(uint64_t seed, Clock::time_point until, int64_t maxEpochs, Figures& all) {
  std::cout << "synctest: seed " << seed << std::endl;
  Schedule run(seed);
  bool ok = run.Start();
  auto next = Clock::now() + std::chrono::minutes(5);
  for (int64_t epoch = 0; ok && Clock::now() < until && (maxEpochs == 0 || epoch < maxEpochs);
       ++epoch) {
    ok = run.Epoch();
    if (Clock::now() > next) {  // how far a long run has come
      Figures now = all;
      now.Add(run);
      std::cout << "synctest: so far " << now.Line() << std::endl;
      next += std::chrono::minutes(5);
    }
  }
  all.Add(run);
  if (ok) return true;

  const std::string whole = ::testing::TempDir() + "synctest-" + std::to_string(seed) + ".sh";
  std::ofstream(whole) << run.Now().Script();
  std::cout << "synctest: seed " << seed << " failed after " << run.Steps().size()
            << " steps: " << run.Failure() << "\nthe whole run as a script: " << whole
            << "\nmaking it smaller..." << std::endl;
  std::vector<Step> small =
      Shrink(seed, run.Steps(), run.Failure(), EnvOr("SYNCTEST_SHRINK_SECONDS", 120));
  std::string script;
  auto [failure, applied] = Replay(seed, small, &script);
  if (failure.empty()) {  // the smaller run passed this time: show the whole one
    failure = run.Failure();
    script = run.Now().Script();
    applied = run.Steps().size();
  }
  const std::string path = ::testing::TempDir() + "synctest-" + std::to_string(seed) + "-small.sh";
  std::ofstream(path) << script;
  ADD_FAILURE() << "seed " << seed << ": " << failure << "\nreproduction in " << applied
                << " steps (" << path << "):\n"
                << script;
  return false;
}

// Every run draws a new seed from the clock (the suite's as well): a run
// prints it, and SYNCTEST_SEED replays it.
uint64_t ClockSeed() {
  return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) %
         1000000000;
}

TEST(Convergence, RandomSessionsUnderRandomSchedulesConverge) {
  if (!SyncWorks()) GTEST_SKIP() << "sync does not carry a task yet";
  const int64_t seconds = EnvOr("SYNCTEST_SECONDS", 55);
  const auto seed =
      static_cast<uint64_t>(EnvOr("SYNCTEST_SEED", static_cast<int64_t>(ClockSeed())));
  const int64_t epochs = EnvOr("SYNCTEST_EPOCHS", 0);
  // A long run goes on after a failure with the next seed (SYNCTEST_KEEP_GOING=1).
  const bool keepGoing = EnvOr("SYNCTEST_KEEP_GOING", 0) != 0;
  std::cout << "synctest: seed " << seed << ", " << seconds << " s" << std::endl;
  RecordProperty("seed", std::to_string(seed));

  const auto until = Clock::now() + std::chrono::seconds(seconds);
  Figures all;
  int64_t failures = 0;
  for (uint64_t s = seed; Clock::now() < until; ++s) {
    if (RunFrom(s, until, epochs, all)) break;
    ++failures;
    if (!keepGoing) break;
  }
  std::cout << "synctest: " << all.runs << " runs, " << failures << " failed; " << all.Line()
            << std::endl;
}

}  // namespace
}  // namespace synctest

#include "world.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "checks.h"
#include "helpers.h"
#include "sync/engine.h"

extern char** environ;

namespace synctest {

namespace fs = std::filesystem;

namespace {

// How far each device's clock is off: the second is a day and five hours
// ahead (its today is another day), the third two hours behind. The merge
// orders by its own clock, so this must change nothing.
constexpr int64_t kSkew[kDevices] = {0, 86400 + 5 * 3600, -7200};

char Letter(int device) { return static_cast<char>('a' + device); }

std::string Quote(const std::string& s) {
  const bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("-_./=:,+@%").find(static_cast<char>(c)) != std::string_view::npos;
  });
  if (plain) return s;
  static const char* const kHex = "0123456789abcdef";
  std::string q = "$'";
  for (unsigned char c : s) {
    if (c == '\'' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      q += static_cast<char>(c);
    } else {
      q += "\\x";
      q += kHex[c >> 4];
      q += kHex[c & 15];
    }
  }
  return q + "'";
}

// A report of a sanitizer, or of a broken invariant that ended the run.
bool Crashed(const e2e::RunResult& r) {
  return r.status >= 2 || r.err.find("Sanitizer") != std::string::npos ||
         r.err.find("runtime error:") != std::string::npos;
}

std::string Shown(const std::vector<std::string>& args) {
  std::string line = "arbo";
  for (const std::string& a : args) line += " " + Quote(a);
  return line;
}

}  // namespace

World::World(uint64_t seed) {
  // The replica identifiers come from the seed, so that a replay breaks
  // ties of the merge's order as the run did.
  std::mt19937_64 rng(seed);
  for (std::string& r : replicas_) r = fmt::format("{:016x}", rng());
  std::string tmpl = e2e::Folder() + "/synctest-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  root_ = tmpl;
  fs::create_directories(root_ + "/carry");
  for (int d = 0; d < kDevices; ++d) {
    boxes_.push_back(std::make_unique<e2e::Sandbox>(root_));
    views_.push_back(root_ + "/share-" + Letter(d));
    fs::create_directories(views_.back());
  }
  last_.resize(kDevices);
}

World::~World() {
  boxes_.clear();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string World::Apply(const Step& step) {
  switch (step.kind) {
    case Step::Kind::kRun:
      return run(step);
    case Step::Kind::kSync:
      return sync(step.device, step.now, nullptr);
    case Step::Kind::kRace:
      return sync(step.device, step.now, &step);
    case Step::Kind::kKill:
      return kill(step.device, step.now, step.part);
    case Step::Kind::kBackup:
      return backup(step);
    case Step::Kind::kCopy:
      copy(step.from, step.device, step.part);
      return "";
    case Step::Kind::kCheck:
      return check(step.now);
  }
  return "";
}

e2e::RunResult World::exec(int device, const std::vector<std::string>& args,
                           const std::string& input, int64_t now, bool leaks) const {
  e2e::RunOptions o = e2e::AtTime(now + kSkew[device], "UTC0");
  o.stdin_text = input;
  o.env["ARBO_SYNC_REPLICA"] = replicas_[device];
  o.env["ASAN_OPTIONS"] =
      (leaks ? std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "")
             : e2e::AsanOptions()) +
      ":verify_asan_link_order=0";
  return boxes_[device]->Run(args, o);
}

std::string World::line(int device, const std::vector<std::string>& args, const std::string& input,
                        int64_t now) const {
  std::string line = "at " + std::to_string(now + kSkew[device]) + " " + Letter(device);
  for (const std::string& a : args) {
    line += " " + (a == views_[device] ? std::string("$W/share-") + Letter(device) : Quote(a));
  }
  if (!input.empty()) line = "printf '%s' " + Quote(input) + " | " + line;
  return line;
}

std::string World::run(const Step& step) {
  note(line(step.device, step.args, step.input, step.now) + "\n");
  e2e::RunResult r = exec(step.device, step.args, step.input, step.now, false);
  count([&](Totals& t) {
    ++t.runs;
    if (r.status != 0 || !r.err.empty()) ++t.refusedRuns;
  });
  if (Crashed(r)) {
    return "crash: " + Shown(step.args) + " on " + Letter(step.device) + " ended with status " +
           std::to_string(r.status) + ":\n" + r.err;
  }
  if (std::string f = checkDevice(step.device); !f.empty()) return f;
  return follow(step.device, true, {});
}

std::string World::follow(int device, bool command, const std::vector<std::string>& refusals) {
  Global now = ReadGlobal(*boxes_[device]);
  const Global& before = last_[device];
  std::string lost;
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& [gid, name] : before.nodes) {
    if (now.nodes.contains(gid)) continue;
    if (command) {
      removed_.insert(gid);
    } else if (!removed_.contains(gid)) {
      lost += "  node " + gid + " (" + name + ")\n";
    }
  }
  for (const auto& link : before.links) {
    if (now.links.contains(link)) continue;
    if (command) {
      unlinked_.insert(link);
    } else if (!unlinked_.contains(link) && !removed_.contains(link.first) &&
               !removed_.contains(link.second) && refusals.empty()) {
      lost += "  link " + link.first + " -> " + link.second + "\n";
    }
  }
  last_[device] = std::move(now);
  if (lost.empty()) return "";
  return std::string("lost without a word: the sync on ") + Letter(device) +
         " took away what no command removed and its report names no refusal:\n" + lost;
}

std::string World::sync(int device, int64_t now, const Step* race) {
  std::vector<std::string> args = {"sync"};
  if (!joined_[device]) args.push_back(views_[device]);
  e2e::RunResult r, other;
  if (race == nullptr) {
    note(line(device, args, "", now) + "\n");
    r = exec(device, args, "", now, true);
  } else {
    // The other run starts at the same moment, in a process of its own.
    note(line(device, args, "", now) + " & " + line(device, race->args, race->input, race->now) +
         "; wait\n");
    std::thread t([&] { other = exec(device, race->args, race->input, race->now, false); });
    r = exec(device, args, "", now, true);
    t.join();
    count([](Totals& t) { ++t.races; });
    if (Crashed(other)) {
      return "crash: " + Shown(race->args) + " on " + Letter(device) +
             " (at once with a sync) ended with status " + std::to_string(other.status) + ":\n" +
             other.out + other.err;
    }
  }
  count([](Totals& t) { ++t.syncs; });
  if (Crashed(r)) {
    return "crash: " + Shown(args) + " on " + Letter(device) + " ended with status " +
           std::to_string(r.status) + ":\n" + r.out + r.err;
  }
  // The output of both runs when two syncs raced: either may report.
  std::string output = r.out + r.err;
  if (race != nullptr && race->args[0] == "sync") output += other.out + other.err;
  lastSync_[device] = output;
  std::istringstream lines(output);
  std::vector<std::string> refusals;
  for (std::string l; std::getline(lines, l);) {
    if (l.starts_with("Joined ") && !l.ends_with(" as device " + replicas_[device]) &&
        l.find(" again as device " + replicas_[device] + ", with the sync state kept aside in ") ==
            std::string::npos) {
      return std::string("sync failed: ") + Letter(device) + " joined as another device than " +
             replicas_[device] + ": " + l;
    }
    if (IsRefusal(l)) {
      count([](Totals& t) { ++t.reported; });
      refusals.push_back(l);
    }
    for (const char* verb : {"Sent ", "Received "}) {
      if (!l.starts_with(verb) || !l.ends_with(l.ends_with("s") ? " operations" : " operation")) {
        continue;
      }
      const int64_t n = std::strtoll(l.c_str() + std::strlen(verb), nullptr, 10);
      count([&](Totals& t) { (*verb == 'S' ? t.sent : t.received) += n; });
    }
  }
  // The syncer carries whole files only, and each device reads its own
  // view: nothing may be damaged or unreadable.
  if (r.err.find("Damaged: ") != std::string::npos ||
      r.err.find("Couldn't sync") != std::string::npos || (r.status != 0 && !r.err.empty())) {
    return std::string("sync failed: on ") + Letter(device) + " with status " +
           std::to_string(r.status) + ":\n" + r.out + r.err;
  }
  joined_[device] = true;
  if (std::string f = checkDevice(device); !f.empty()) return f;
  // Every operation that this sync found refused, and that was not refused
  // before it, has a line of its report (the engine keeps the refused ones
  // by their identity; their lines name nodes by names, which change).
  std::set<std::string> ids = RefusedOps(*boxes_[device]);
  size_t fresh = 0;
  bool unreported = false;
  for (const std::string& id : ids) {
    fresh += refusedOps_[device].contains(id) ? 0 : 1;
    unreported |= id.ends_with(" unreported");
  }
  refusedOps_[device] = std::move(ids);
  if (fresh > refusals.size() || unreported) {
    return std::string("unreported: the sync on ") + Letter(device) + " found " +
           std::to_string(fresh) + " operations refused anew and printed " +
           std::to_string(refusals.size()) + " refusals:\n" + output;
  }
  if (race != nullptr && race->args[0] == "add" && other.status == 0) {
    // What the command added while the sync ran is there.
    const std::string& name = race->args.back();
    const View view = Read(*boxes_[device]);
    if (std::none_of(view.nodes.begin(), view.nodes.end(),
                     [&](const View::Node& n) { return n.name == name; })) {
      return std::string("lost without a word: on ") + Letter(device) + ", " + Shown(race->args) +
             " ran at once with a sync and its node is gone";
    }
  }
  return follow(device, false, refusals);
}

std::string World::kill(int device, int64_t now, uint64_t micros) {
  note("(" + line(device, {"sync"}, "", now) + " & sleep " + std::to_string(micros / 1e6) +
       "; kill -9 $!; wait)\n");
  // Started with posix_spawn: other threads run other devices meanwhile.
  std::vector<std::string> env = {
      "XDG_CONFIG_HOME=" + boxes_[device]->dir(),
      "ASAN_OPTIONS=" + e2e::AsanOptions() + ":verify_asan_link_order=0",
      "ARBO_FIXED_NOW=" + std::to_string(now + kSkew[device]),
      "TZ=UTC0",
      std::string("LD_PRELOAD=") + FIXED_CLOCK_LIBRARY,
      "TERM=dumb"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    const std::string_view key = v.substr(0, v.find('='));
    if (std::none_of(env.begin(), env.end(), [&](const std::string& mine) {
          return std::string_view(mine).substr(0, mine.find('=')) == key;
        })) {
      env.emplace_back(v);
    }
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string binary = ARBO_BINARY, command = "sync";
  char* argv[] = {binary.data(), command.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  }
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return "crash: posix_spawn failed";
  usleep(static_cast<useconds_t>(micros));
  ::kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  count([](Totals& t) { ++t.kills; });
  // A sync killed after its merge committed had no time to print what it
  // refused. Where the engine keeps which lines were printed, the next sync
  // prints them; else the refusals stand without their lines.
  std::set<std::string> ids = RefusedOps(*boxes_[device]);
  if (std::none_of(ids.begin(), ids.end(),
                   [](const std::string& id) { return id.ends_with(" unreported"); })) {
    refusedOps_[device] = std::move(ids);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) >= 2) {
    return std::string("crash: a sync on ") + Letter(device) + " ended with status " +
           std::to_string(WEXITSTATUS(status)) + " before it was killed";
  }
  if (std::string f = checkDevice(device); !f.empty()) return f;
  // A killed sync may have applied refusals it had no time to report.
  return follow(device, false, {"killed"});
}

// graph.db put back from an older copy: the next change keeps the history
// aside with the sync state in it, and the sync that names the folder joins
// again from it. The graph before the copy went back is what the sync is
// judged against: everything there is held as operations, so nothing may be
// lost but what a command removed somewhere.
std::string World::backup(const Step& step) {
  const int d = step.device;
  const std::string graph = boxes_[d]->dir() + "/arbo/graph.db";
  const std::string saved = root_ + "/backup-" + Letter(d) + ".db";
  const std::string where = std::string("\"$W/") + Letter(d) + "/arbo/graph.db\"";
  const std::string copy = std::string("\"$W/backup-") + Letter(d) + ".db\"";
  std::error_code ec;
  if (!fs::exists(saved)) {
    note("cp " + where + " " + copy + "\n");
    fs::copy_file(graph, saved, ec);
    return ec ? "crash: copying graph.db: " + ec.message() : "";
  }
  note("mv " + copy + " " + where + "\n");
  count([](Totals& t) { ++t.putBack; });
  fs::rename(saved, graph, ec);
  if (ec) return "crash: putting graph.db back: " + ec.message();
  note(line(d, step.args, "", step.now) + "\n");
  e2e::RunResult r = exec(d, step.args, "", step.now, false);
  count([](Totals& t) { ++t.runs; });
  if (Crashed(r) || r.status != 0) {
    return "crash: " + Shown(step.args) + " on " + Letter(d) +
           " after graph.db was put back "
           "ended with status " +
           std::to_string(r.status) + ":\n" + r.err;
  }
  if (std::string f = checkDevice(d); !f.empty()) return f;
  const bool keptAside = r.err.find("History kept aside as ") != std::string::npos;
  joined_[d] = false;  // the sync names the folder
  if (std::string f = sync(d, step.now, nullptr); !f.empty()) return f;
  if (keptAside && lastSync_[d].find(" again as device ") == std::string::npos) {
    return std::string("sync failed: on ") + Letter(d) +
           ", the history was kept aside but the sync did not join again from it:\n" + lastSync_[d];
  }
  return "";
}

std::set<std::string> World::files(int device) const {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(views_[device], ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_symlink()) continue;
    if (it->is_regular_file()) names.insert(fs::relative(it->path(), views_[device]).string());
  }
  return names;
}

void World::copy(int from, int to, uint64_t part) {
  const std::set<std::string> have = files(to);
  std::vector<std::string> missing;
  for (const std::string& f : files(from)) {
    if (!have.contains(f)) missing.push_back(f);
  }
  if (part != 0) {
    // A part of them in a random order, as a syncer that is cut off midway.
    std::mt19937_64 rng(part);
    std::shuffle(missing.begin(), missing.end(), rng);
    missing.resize(std::uniform_int_distribution<size_t>(0, missing.size())(rng));
  }
  if (part == 0) note(std::string("copyall ") + Letter(from) + " " + Letter(to) + "\n");
  for (const std::string& f : missing) {
    // Whole files only: written aside, then renamed into place.
    const fs::path dest = fs::path(views_[to]) / f;
    const fs::path aside = root_ + "/carry/file";
    fs::create_directories(dest.parent_path());
    fs::copy_file(fs::path(views_[from]) / f, aside, fs::copy_options::overwrite_existing);
    fs::rename(aside, dest);
    if (part != 0) {
      std::string named = Quote(f);
      for (int d = 0; d < kDevices; ++d) {
        const size_t at = named.find(replicas_[d]);
        if (at != std::string::npos) {
          named.replace(at, replicas_[d].size(), std::string("$R_") + Letter(d));
        }
      }
      note(std::string("copy ") + Letter(from) + " " + Letter(to) + " " + named + "\n");
    }
    count([](Totals& t) { ++t.files; });
  }
  count([](Totals& t) { ++t.copies; });
}

std::string World::checkDevice(int device) {
  std::string broken = Broken(*boxes_[device]);
  return broken.empty() ? "" : std::string("broken on ") + Letter(device) + ": " + broken;
}

std::string World::check(int64_t now) {
  std::vector<int> joined;
  for (int d = 0; d < kDevices; ++d) {
    if (joined_[d]) joined.push_back(d);
  }
  if (joined.empty()) return "";
  count([](Totals& t) { ++t.checks; });
  note("# everyone sends and applies everything\n");
  // Sync, then carry every file everywhere, until a round of syncs writes
  // nothing new: then every device has applied everything.
  for (int round = 0;; ++round) {
    if (round == 8) return "sync does not settle: every round writes new files";
    std::set<std::string> before;
    for (int d : joined) before.merge(files(d));
    // The devices sync at once: each reads and writes its own view only.
    std::string failed[kDevices];
    std::vector<std::thread> syncs;
    for (int d : joined) {
      syncs.emplace_back([&, d] { failed[d] = sync(d, now + round * 10, nullptr); });
    }
    for (std::thread& t : syncs) t.join();
    for (int d : joined) {
      if (!failed[d].empty()) return failed[d];
    }
    std::set<std::string> after;
    for (int d : joined) after.merge(files(d));
    for (int a : joined) {
      for (int b : joined) {
        if (a != b) copy(a, b, 0);
      }
    }
    if (round > 0 && after == before) break;
  }
  note("# check\n");
  const std::string first = Named(*boxes_[joined[0]]);
  if (first.find("named so ") != std::string::npos) {
    return std::string("duplicated on ") + Letter(joined[0]) + ":\n" + first;
  }
  for (int d : joined) {
    const std::string named = Named(*boxes_[d]);
    if (named != first) {
      return std::string("diverged: ") + Letter(joined[0]) + " and " + Letter(d) +
             " differ in graph.db at " + FirstDifference(first, named);
    }
  }
  // The transport agrees: nothing left to send, and every device has read
  // each other device's operations up to the same number.
  std::map<std::string, std::string> seen;  // replica -> "up to N", as the first device says
  for (int d : joined) {
    e2e::RunResult r = exec(d, {"sync", "-s"}, "", now, false);
    if (r.status != 0 || r.out.find("\nNot yet sent: 0 operations\n") == std::string::npos) {
      return std::string("sync failed: sync -s on ") + Letter(d) + " after everything was sent:\n" +
             r.out + r.err;
    }
    std::istringstream lines(r.out);
    for (std::string l; std::getline(lines, l);) {
      if (!l.starts_with("  ") || l.find(" up to ") == std::string::npos) continue;
      const std::string replica = l.substr(2, l.find(' ', 2) - 2);
      auto [it, fresh] = seen.emplace(replica, l);
      if (!fresh && it->second != l) {
        return std::string("diverged: the devices have read ") + replica +
               " up to different numbers: " + it->second + " and, on " + Letter(d) + ", " + l;
      }
    }
  }
  // The engine's own view: nodes by global identifier.
  std::string logical;
  for (int d : joined) {
    auto state = syncing::LogicalState(boxes_[d]->dir() + "/arbo");
    if (!state)
      return std::string("logical state: on ") + Letter(d) + ": " + state.error().Message();
    if (d == joined[0]) {
      logical = *state;
    } else if (*state != logical) {
      return std::string("diverged: ") + Letter(joined[0]) + " and " + Letter(d) +
             " differ in their logical state at " + FirstDifference(logical, *state);
    }
  }
  // The same operations refused everywhere, with the same lines.
  std::vector<std::string> refused;
  for (int d : joined) {
    auto lines = syncing::Refusals(boxes_[d]->dir() + "/arbo");
    if (!lines) return std::string("refusals: on ") + Letter(d) + ": " + lines.error().Message();
    if (d == joined[0]) {
      refused = *lines;
    } else if (*lines != refused || refusedOps_[d] != refusedOps_[joined[0]]) {
      std::string a, b;
      for (const std::string& l : refused) a += l + "\n";
      for (const std::string& l : *lines) b += l + "\n";
      return std::string("diverged: ") + Letter(joined[0]) + " and " + Letter(d) +
             " refuse differently: " + FirstDifference(a, b);
    }
  }
  distinctRefused_.insert(refused.begin(), refused.end());
  count([&](Totals& t) { t.refused = static_cast<int64_t>(distinctRefused_.size()); });
  return "";
}

void World::note(const std::string& lines) {
  std::lock_guard<std::mutex> lock(mu_);
  script_ += lines;
}

void World::count(const std::function<void(Totals&)>& add) {
  std::lock_guard<std::mutex> lock(mu_);
  add(totals_);
}

bool World::IsRefusal(const std::string& line) { return line.starts_with("Refused: "); }

std::string World::Script() const {
  std::string s;
  s += "#!/usr/bin/env bash\n";
  s += "# Replays the steps on three devices a, b, c (folders under $W).\n";
  s += "set -u\nARBO=" + Quote(ARBO_BINARY) + "\nCLOCK=" + Quote(FIXED_CLOCK_LIBRARY) + "\n";
  s += "W=${W:-$(mktemp -d)}; for d in a b c; do mkdir -p $W/$d $W/share-$d; done\n";
  for (int d = 0; d < kDevices; ++d) s += std::string("R_") + Letter(d) + "=" + replicas_[d] + "\n";
  s += "at() { t=$1 d=$2; shift 2; R=R_$d; XDG_CONFIG_HOME=$W/$d ARBO_FIXED_NOW=$t TZ=UTC0 ";
  s += "ARBO_SYNC_REPLICA=${!R} ";
  s += "LD_PRELOAD=$CLOCK ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 \"$ARBO\" \"$@\"; "
       "}\n";
  s += "copy() { mkdir -p \"$(dirname \"$W/share-$2/$3\")\"; cp \"$W/share-$1/$3\" "
       "\"$W/share-$2/$3\"; }\n";
  s += "copyall() { cp -rn \"$W/share-$1/.\" \"$W/share-$2/\"; }\n";
  return s + script_;
}

}  // namespace synctest

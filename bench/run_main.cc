// bench_run: times every command of the program on generated databases.
//
//   bench_run --arbo PATH [--sqlite3 PATH] [--runs N] [--timeout SECONDS]
//             [--only KEY,...] DB...
//
// For each database (written by bench_gen, with its targets file beside it)
// every command runs once to warm up and then --runs times, each time on a
// fresh copy of the file in a configuration folder of its own, without
// history (a history is bound to its graph.db, and a copy is another file). The copy is not timed,
// and it is synced to the disk before the command starts, so that its writeback does not land on
// the command's first sync. The floor, the sqlite3 shell reading both tables, is timed the same
// way; for a small file (bench_gen --small) it is the shell opening the file to answer 'SELECT 1',
// the least any command does. A command that outlives the timeout is killed and not run again, also
// not at the larger sizes that follow. A shapes database (bench_gen --shapes) gets the shape
// commands instead of the realistic ones; a realistic one also gets the "every path" commands
// (bench/commands.h), in a table of their own against the same floor. Prints one table per database
// and kind and, with several databases of a kind, the growth from each size to the next.
//
// Exit status 1 when a command failed (non-zero status or any standard
// error output): the benchmark's arguments no longer fit the program.
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench/commands.h"
#include "bench/plan.h"
#include "bench/report.h"
#include "bench/shapes.h"
#include "bench/spawn.h"
#include "bench/store.h"
#include "bench/sync_rows.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string arbo;
  std::string sqlite3 = "sqlite3";
  bench::Settings settings;    // runs and timeout
  std::set<std::string> only;  // command keys; empty: all
  std::vector<std::string> dbs;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The program's path: as given when it holds a slash, else found on PATH.
std::optional<std::string> findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? "" : dirs.substr(colon + 1);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Rows of both tables, read with SQLite directly.
bool countRows(const std::string& path, int64_t& nodes, int64_t& links) {
  sqlite3* conn = nullptr;
  bool ok = sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  auto count = [&](const char* sql, int64_t& out) {
    sqlite3_stmt* stmt = nullptr;
    if (!ok || sqlite3_prepare_v2(conn, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      ok = false;
      return;
    }
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      out = sqlite3_column_int64(stmt, 0);
    } else {
      ok = false;
    }
    sqlite3_finalize(stmt);
  };
  count("SELECT count(*) FROM nodes", nodes);
  count("SELECT count(*) FROM links", links);
  sqlite3_close_v2(conn);
  return ok;
}

std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The place where each run's copy lives, and the files around it.
struct Workspace {
  std::string root;
  std::string config;   // XDG_CONFIG_HOME
  std::string live_db;  // config/arbo/graph.db
  std::string stderr_path;
  std::string outline;
  std::string empty_db;  // a database without nodes, as arbo makes it
  std::string json;      // export -j of the database being measured
};

// Writes the file's data (and the folder's entry for it) to the disk.
bool syncFile(const std::string& path) {
  bool ok = true;
  for (const std::string& p : {path, fs::path(path).parent_path().string()}) {
    const int fd = open(p.c_str(), O_RDONLY);
    ok = fd >= 0 && fsync(fd) == 0 && ok;
    if (fd >= 0) close(fd);
  }
  return ok;
}

// setup: a run made, untimed, before each timed run (none when empty).
// writes_errors: the command reports failures of single items on standard
// error and still succeeds.
bench::Measure measure(const std::vector<std::string>& argv, const std::vector<std::string>& setup,
                       const std::string& source_db, const Workspace& ws, const Options& opt,
                       bool writes_errors = false) {
  bench::SpawnRequest request;
  request.argv = argv;
  request.env = {{"XDG_CONFIG_HOME", ws.config}};
  request.stderr_path = ws.stderr_path;
  request.timeout = std::chrono::milliseconds(int64_t{opt.settings.timeout_s} * 1000);

  bench::Measure m;
  std::vector<double> times, cpu;
  for (int run = 0; run <= opt.settings.runs; ++run) {  // run 0 warms up
    std::error_code ec;
    fs::remove(ws.live_db + "-journal", ec);
    // A history kept from the run before belongs to the file that run left,
    // and a history is bound to its graph.db: a fresh copy would find it
    // another file's, keep it aside and say so on standard error. Every run
    // starts without one.
    for (const char* f : {"/history.db", "/history.db-journal"}) {
      fs::remove(fs::path(ws.live_db).parent_path().string() + f, ec);
    }
    fs::copy_file(source_db, ws.live_db, fs::copy_options::overwrite_existing, ec);
    // The copy takes the source's mode; arbo warns of a file others can read.
    if (!ec) fs::permissions(ws.live_db, fs::perms::owner_read | fs::perms::owner_write, ec);
    if (ec || !syncFile(ws.live_db)) {
      m.state = bench::Measure::State::Failed;
      m.failure = "copying the database: " + (ec ? ec.message() : std::string("cannot sync"));
      return m;
    }
    if (!setup.empty()) {
      bench::SpawnRequest before = request;
      before.argv = setup;
      bench::SpawnResult prepared = bench::Spawn(before);
      if (!prepared.Ok() || fs::file_size(ws.stderr_path, ec) > 0) {
        m.state = bench::Measure::State::Failed;
        m.failure = "the run before it failed: " + firstLine(ws.stderr_path);
        return m;
      }
    }
    bench::SpawnResult r = bench::Spawn(request);
    if (r.outcome == bench::SpawnResult::Outcome::TimedOut) {
      m.state = bench::Measure::State::TimedOut;
      return m;
    }
    std::string err = firstLine(ws.stderr_path);
    if (!r.Ok() || (!writes_errors && (!err.empty() || fs::file_size(ws.stderr_path, ec) > 0))) {
      m.state = bench::Measure::State::Failed;
      if (!r.error.empty()) {
        m.failure = r.error;
      } else if (r.outcome == bench::SpawnResult::Outcome::Signaled) {
        m.failure = fmt::format("killed by signal {}", r.code);
      } else {
        m.failure = fmt::format("exit status {}", r.code);
      }
      if (!err.empty()) m.failure += ": " + err;
      return m;
    }
    m.peak_kib = std::max(m.peak_kib, r.peak_rss_kib);
    if (run > 0) {
      times.push_back(r.ms);
      cpu.push_back(r.cpu_ms);
    }
  }
  m.state = bench::Measure::State::Done;
  m.median_ms = median(times);
  m.median_cpu_ms = median(cpu);
  return m;
}

int usage() {
  fmt::print(stderr,
             "usage: bench_run --arbo PATH [--sqlite3 PATH] [--runs N] [--timeout SECONDS]\n"
             "                 [--only KEY,...] DB...\n");
  return 2;
}

bool parsePositive(std::string_view text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out > 0;
}

// The databases of one kind (realistic or shapes), in the order given.
struct Series {
  std::vector<bench::SizeResult> sizes;
  std::vector<bench::Command> cmds;
  std::vector<bool> selected;
  std::vector<bool> timed_out;  // per command, at some size already
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--arbo" && has_value) {
      opt.arbo = argv[++i];
    } else if (arg == "--sqlite3" && has_value) {
      opt.sqlite3 = argv[++i];
    } else if (arg == "--runs" && has_value) {
      if (!parsePositive(argv[++i], opt.settings.runs)) return usage();
    } else if (arg == "--timeout" && has_value) {
      if (!parsePositive(argv[++i], opt.settings.timeout_s)) return usage();
    } else if (arg == "--only" && has_value) {
      std::string_view keys = argv[++i];
      while (!keys.empty()) {
        auto comma = keys.find(',');
        opt.only.emplace(keys.substr(0, comma));
        keys = comma == std::string_view::npos ? "" : keys.substr(comma + 1);
      }
    } else if (arg.starts_with("-")) {
      return usage();
    } else {
      opt.dbs.emplace_back(arg);
    }
  }
  if (opt.arbo.empty() || opt.dbs.empty()) return usage();
  auto sqlite3_path = findProgram(opt.sqlite3);
  if (!sqlite3_path) {
    fmt::print(stderr, "bench_run: {} not found\n", opt.sqlite3);
    return 1;
  }
  std::string arbo = fs::absolute(opt.arbo).string();

  Workspace ws;
  {
    std::string templ = (fs::temp_directory_path() / "arbo-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) {
      fmt::print(stderr, "bench_run: cannot make a temporary folder\n");
      return 1;
    }
    ws.root = templ;
  }
  ws.config = ws.root + "/config";
  // The folders made here are the user's alone, as arbo makes its own: it
  // warns of a folder that others can read.
  ::umask(077);
  ws.live_db = ws.config + "/arbo/graph.db";
  ws.stderr_path = ws.root + "/stderr";
  ws.outline = ws.root + "/outline.txt";
  fs::create_directories(ws.config + "/arbo");
  std::ofstream(ws.outline) << bench::Outline();
  ws.json = ws.root + "/export.json";
  // The empty database, made by arbo itself in a folder of its own.
  {
    const std::string emptyConfig = ws.root + "/empty";
    bench::SpawnRequest make;
    make.argv = {arbo, "lsd"};
    make.env = {{"XDG_CONFIG_HOME", emptyConfig}};
    make.stderr_path = ws.root + "/stderr";
    bench::Spawn(make);
    ws.empty_db = emptyConfig + "/arbo/graph.db";
  }

  std::string today = [] {
    bench::Clock c = bench::LocalNow();
    return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
  }();

  bool failed = false;
  // Runs the commands of one kind on the database, against the floor in s,
  // and prints their table.
  auto run = [&](Series& series, bench::SizeResult s, const std::vector<bench::Command>& cmds,
                 const std::string& db) {
    series.cmds = cmds;
    if (series.selected.empty()) {
      for (const bench::Command& c : cmds)
        series.selected.push_back(opt.only.empty() || opt.only.contains(c.key));
      series.timed_out.assign(cmds.size(), false);
    }
    s.commands.resize(cmds.size());
    for (size_t i = 0; i < cmds.size(); ++i) {
      // A command without arguments has no target in this file.
      if (!series.selected[i] || series.timed_out[i] || cmds[i].args.empty()) continue;
      std::vector<std::string> argv{arbo};
      argv.insert(argv.end(), cmds[i].args.begin(), cmds[i].args.end());
      bench::Measure& m = s.commands[i];
      std::vector<std::string> setup;
      if (!cmds[i].setup.empty()) {
        setup.push_back(arbo);
        setup.insert(setup.end(), cmds[i].setup.begin(), cmds[i].setup.end());
      }
      const bool json = cmds[i].into_empty || cmds[i].beside_itself;
      if (json) {
        // The document comes from the database of this size, exported once.
        bench::SpawnRequest exp;
        exp.argv = {"/bin/sh",  "-c",   "cp \"$1\" \"$2\" && \"$0\" export -j > \"$3\"", arbo, db,
                    ws.live_db, ws.json};
        exp.env = {{"XDG_CONFIG_HOME", ws.config}};
        exp.stderr_path = ws.stderr_path;
        if (!bench::Spawn(exp).Ok()) {
          m.state = bench::Measure::State::Failed;
          m.failure = "export -j failed: " + firstLine(ws.stderr_path);
          failed = true;
          continue;
        }
      }
      m = measure(argv, setup, cmds[i].into_empty ? ws.empty_db : db, ws, opt,
                  cmds[i].writes_errors);
      if (json) {
        // Its history is not the generated file's: the commands after it
        // start without one, as before it.
        std::error_code ec;
        for (const char* f : {"/history.db", "/history.db-journal"}) {
          fs::remove(fs::path(ws.live_db).parent_path().string() + f, ec);
        }
      }
      series.timed_out[i] = m.state == bench::Measure::State::TimedOut;
      failed = failed || m.state == bench::Measure::State::Failed;
      fmt::print(stderr, "  {:<40} {}\n", cmds[i].label, bench::TimeCell(m, opt.settings));
    }
    bench::PrintSize(s, cmds, series.selected, opt.settings);
    series.sizes.push_back(std::move(s));
  };

  Series realistic, paths, shapes, small;
  for (const std::string& db : opt.dbs) {
    const std::string targets_path = bench::TargetsPath(db);
    auto shape = bench::ReadShapeTargets(targets_path);
    if (!shape) {
      fmt::print(stderr, "bench_run: {}\n", shape.error());
      failed = true;
      break;
    }
    bench::SizeResult s;
    std::string ends_on;
    std::vector<bench::Command> cmds, pathCmds;
    bool isSmall = false;
    if (*shape) {
      s.shape = "Shapes";
      s.tasks = (*shape)->tasks;
      ends_on = (*shape)->today;
      std::string outline = fmt::format("{}/wide-{}.txt", ws.root, s.tasks);
      std::ofstream(outline) << bench::WideOutline(s.tasks);
      cmds = bench::ShapeCommands(**shape, outline);
    } else {
      auto targets = bench::ReadTargets(targets_path);
      if (!targets) {
        fmt::print(stderr, "bench_run: {}\n", targets.error());
        failed = true;
        break;
      }
      s.tasks = targets->tasks;
      ends_on = targets->today;
      isSmall = targets->small;
      if (isSmall) s.shape = "Small end";
      cmds = bench::Commands(*targets, ws.outline, ws.json);
      if (!isSmall) pathCmds = bench::PathCommands(*targets);
    }
    if (ends_on != today) {
      fmt::print(stderr, "bench_run: {} ends on {}, not today ({}); generate it again\n", db,
                 ends_on, today);
      failed = true;
      break;
    }
    if (!countRows(db, s.nodes, s.links)) {
      fmt::print(stderr, "bench_run: cannot read {}\n", db);
      failed = true;
      break;
    }
    fmt::print(stderr, "{}{} tasks ({} nodes, {} links):\n", s.shape.empty() ? "" : s.shape + ", ",
               bench::Thousands(s.tasks), bench::Thousands(s.nodes), bench::Thousands(s.links));
    if (isSmall) {
      s.floor_label = "floor: `sqlite3 FILE 'SELECT 1'`";
      s.floor = measure({*sqlite3_path, ws.live_db, "SELECT 1"}, {}, db, ws, opt);
    } else {
      s.floor = measure({*sqlite3_path, ws.live_db, "SELECT * FROM nodes; SELECT * FROM links;"},
                        {}, db, ws, opt);
    }
    fmt::print(stderr, "  {:<40} {}\n", "floor", bench::TimeCell(s.floor, opt.settings));
    failed = failed || s.floor.state == bench::Measure::State::Failed;
    run(*shape ? shapes : (isSmall ? small : realistic), s, cmds, db);
    if (!pathCmds.empty()) {
      bench::SizeResult p = s;
      p.shape = "Every path";
      run(paths, std::move(p), pathCmds, db);
    }
    // The sync rows (bench/sync_rows.h), against the same floor.
    const bool syncWanted =
        opt.only.empty() || std::any_of(opt.only.begin(), opt.only.end(),
                                        [](const std::string& k) { return k.starts_with("sync"); });
    if (!*shape && !isSmall && syncWanted) {
      auto targets = bench::ReadTargets(targets_path);
      bench::SyncRows rows = bench::TimeSync(arbo, db, *targets, ws.root, opt.settings);
      std::vector<bool> selected;
      for (const bench::Command& c : rows.cmds) {
        selected.push_back(opt.only.empty() || opt.only.contains(c.key));
      }
      if (std::find(selected.begin(), selected.end(), true) != selected.end()) {
        bench::SizeResult y = s;
        y.shape = "Sync";
        y.commands = rows.measures;
        for (size_t i = 0; i < rows.cmds.size(); ++i) {
          failed =
              failed || (selected[i] && rows.measures[i].state == bench::Measure::State::Failed);
          fmt::print(stderr, "  {:<40} {}\n", rows.cmds[i].label,
                     bench::TimeCell(rows.measures[i], opt.settings));
        }
        bench::PrintSize(y, rows.cmds, selected, opt.settings);
      }
    }
  }
  for (const Series* series : {&realistic, &paths, &shapes}) {
    if (series->sizes.size() > 1) {
      bench::PrintGrowth(series->sizes, series->cmds, series->selected, opt.settings);
    }
  }

  std::error_code ec;
  fs::remove_all(ws.root, ec);
  return failed ? 1 : 0;
}

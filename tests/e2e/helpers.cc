/*
 * Turns small shared needs of the end-to-end tests into plain functions over a Sandbox. Some run
 * the program or query its database and compare or return text, while others build RunOptions
 * whose environment steers the run. Leak checking is switched off in one place that feeds both the
 * options for waited runs and the processes started in the background. The graph check works on
 * maps and pairs in memory, so callers read the rows first.
 */
#include "helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

namespace e2e {

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string VersionText() { return std::string("arbo v") + ARBO_VERSION + "\n"; }

void Prepare(const Sandbox& sb, const std::vector<std::string>& args) {
  RunResult r = sb.Run(args);
  // A fatal assertion returns from this function only, so the calling test goes on after a failed
  // set-up unless it checks for that itself.
  ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
  ASSERT_EQ(r.err, "") << args[0];
}

void ExpectRun(const RunResult& r, const std::string& out, const std::string& err, int status) {
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.status, status);
}

RunOptions OnTerminal() {
  RunOptions o;
  o.tty = true;
  return o;
}

RunOptions AtTime(int64_t now, const std::string& tz) {
  RunOptions o;
  o.env["ARBO_FIXED_NOW"] = std::to_string(now);
  o.env["TZ"] = tz;
  o.env["LD_PRELOAD"] = FIXED_CLOCK_LIBRARY;
  // The sanitizers' runtime must come first, unless told it need not.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Appended last because a later sanitizer option overrides an earlier one, while the caller's
  // other options stay in force.
  o.env["ASAN_OPTIONS"] = std::string(asan == nullptr ? "" : asan) + ":verify_asan_link_order=0";
  return o;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty entry in PATH means the current directory, so "/bin::/usr/bin" also tries "./name".
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string Folder() {
  std::error_code ec;
  // The error_code overload keeps a failed lookup from throwing, and the temporary folder is used
  // instead.
  if (std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  return std::filesystem::temp_directory_path().string();
}

std::string Rows(const Sandbox& sb) {
  return sb.Sql("SELECT * FROM nodes ORDER BY node_id") + "--\n" +
         sb.Sql("SELECT * FROM links ORDER BY link_id");
}

std::string HistoryPath(const Sandbox& sb) { return sb.dir() + "/arbo/history.db"; }

std::string HistorySql(const Sandbox& sb, const std::string& sql) {
  return sb.Sql("ATTACH '" + HistoryPath(sb) + "' AS h; " + sql);
}

std::string WithoutTime(const std::string& err) {
  return std::regex_replace(err, std::regex(R"( \(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\))"), "");
}

std::string AsanOptions() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
}

RunOptions Options() {
  RunOptions o;
  o.env["ASAN_OPTIONS"] = AsanOptions();
  return o;
}

pid_t Start(const Sandbox& sb, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_CONFIG_HOME", sb.dir().c_str(), 1);
    setenv("ASAN_OPTIONS", AsanOptions().c_str(), 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(ARBO_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ARBO_BINARY, argv.data());
    // Reached only when execv fails; _exit keeps the child from running the test process's exit
    // handlers or flushing its copied buffers.
    _exit(127);
  }
  return pid;
}

OtherProgram::OtherProgram(const std::string& file, const std::string& sql) {
  EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db_);
}

OtherProgram::~OtherProgram() {
  // Ends the transaction the constructor's sql left open, which releases its lock.
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db_);
}

bool IsDateName(const std::string& name) {
  // The length is tested first, so that the two fixed positions exist.
  return name.size() == 10 && name[4] == '-' && name[7] == '-' &&
         std::all_of(name.begin(), name.end(), [](char c) { return c == '-' || std::isdigit(c); });
}

std::string RuleBreak(const std::map<int64_t, std::string>& names,
                      const std::vector<std::pair<int64_t, int64_t>>& links) {
  std::map<int64_t, std::vector<int64_t>> children;
  for (const auto& [origin, dest] : links) {
    children[origin].push_back(dest);
    auto it = names.find(dest);
    if (it != names.end() && IsDateName(it->second)) {
      return "date node " + std::to_string(dest) + " has a parent";
    }
  }
  // From every node, each node below it is reached by one path only (a
  // cycle reaches the start again).
  for (const auto& [start, name] : names) {
    // Counted afresh for each start. With links 1-2, 1-3, 2-4 and 3-4, the walk from 1 meets 4
    // through 3 and again through 2, and reports two paths from 1 to 4.
    std::map<int64_t, int> reached;
    std::vector<int64_t> stack = {start};
    int64_t steps = 0;
    while (!stack.empty()) {
      const int64_t n = stack.back();
      stack.pop_back();
      for (int64_t c : children[n]) {
        // A cycle that misses the start shows up below as two paths instead: with 1-2, 2-3 and
        // 3-2, the walk from 1 reaches 2 twice.
        if (c == start) return "cycle through " + std::to_string(start);
        if (++reached[c] > 1) {
          return "two paths from " + std::to_string(start) + " to " + std::to_string(c);
        }
        stack.push_back(c);
        if (++steps > 1000000) return "walk without end from " + std::to_string(start);
      }
    }
  }
  return "";
}

}  // namespace e2e

// Runs the built arbo binary in a private configuration folder and captures
// what it writes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  std::string out;      // standard output
  std::string err;      // standard error
  int status = -1;      // exit status (128 + signal number when killed)
  long max_rss_kb = 0;  // peak resident memory of the process, in KiB
};

struct RunOptions {
  std::string stdin_text;                  // fed to standard input, then closed
  int stdin_fd = -1;                       // when 0 or more: standard input instead of
                                           // stdin_text; stays open, the caller's
  int stdout_fd = -1;                      // when 0 or more: standard output instead of a
                                           // pipe (out stays empty); the caller's
  unsigned long address_space_limit = 0;   // RLIMIT_AS of the run in bytes; 0: none
  unsigned long file_size_limit = 0;       // RLIMIT_FSIZE of the run in bytes (SIGXFSZ
                                           // ignored, so writes past it fail); 0: none
  bool tty = false;                        // standard output is a pseudo-terminal
  std::map<std::string, std::string> env;  // added to or replacing the environment
  std::vector<std::string> unset_env;      // removed from the environment
  std::string cwd;                         // working directory; empty: the sandbox
  int timeout_seconds = 60;                // after which the run is killed and fails
};

// A temporary folder used as XDG_CONFIG_HOME (with TERM=xterm set, and
// NO_COLOR and ARBO_COMPLETE removed), removed on destruction. The database
// of runs in it is dbPath().
class Sandbox {
 public:
  Sandbox();
  // A sandbox in the folder parent instead of the system's temporary folder.
  explicit Sandbox(const std::string& parent);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& dir() const { return dir_; }
  std::string dbPath() const { return dir_ + "/arbo/graph.db"; }

  // Runs arbo with the arguments.
  RunResult Run(const std::vector<std::string>& args, const RunOptions& opts = {}) const;

  // Runs any program (argv[0], a path) in the same environment as Run.
  RunResult Exec(std::vector<std::string> argv, const RunOptions& opts = {}) const;

  // Runs SQL on the database file directly (for set-up and inspection);
  // returns the rows as lines of '|'-separated columns. Fails the test on an
  // SQLite error.
  std::string Sql(const std::string& sql) const;

 private:
  std::string dir_;
};

}  // namespace e2e

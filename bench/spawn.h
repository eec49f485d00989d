// Running one command as a child process and measuring it: wall time from
// before the fork to the reaping of the child, and the child's peak resident
// memory and processor time as the kernel reports them to wait4. Standard input and output are
// /dev/null; standard error goes to a file. A child that outlives the
// timeout is killed and reported as timed out.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct SpawnRequest {
  std::vector<std::string> argv;  // argv[0] is the program's path
  // Variables set in the child's environment, on top of the runner's own.
  std::vector<std::pair<std::string, std::string>> env;
  std::string stderr_path;  // the child's standard error (truncated)
  std::chrono::milliseconds timeout{60000};
};

struct SpawnResult {
  enum class Outcome { Exited, Signaled, TimedOut, Failed };
  Outcome outcome = Outcome::Failed;
  int code = 0;           // exit status, or the signal's number
  double ms = 0;          // wall time
  double cpu_ms = 0;      // the child's processor time, user and system
  long peak_rss_kib = 0;  // peak resident memory of the child
  std::string error;      // why the child could not be run (Failed)

  bool Ok() const { return outcome == Outcome::Exited && code == 0; }
};

SpawnResult Spawn(const SpawnRequest& request);

}  // namespace bench

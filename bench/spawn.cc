// fork and exec with a deadline: the parent waits on a pidfd with poll, so
// that it wakes when the child ends or the time is up, and reaps the child
// with wait4 for its resource usage.
#include "bench/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

#include <fmt/format.h>

namespace bench {

namespace {

// Runs in the child between fork and exec: only calls that are safe there.
[[noreturn]] void execChild(const SpawnRequest& request, char* const* argv, char* const* envp) {
  int in = open("/dev/null", O_RDONLY);
  int out = open("/dev/null", O_WRONLY);
  int err = open(request.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0) _exit(126);
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
  execve(argv[0], argv, envp);
  _exit(127);
}

// The runner's environment without the variables that the request sets, then
// the request's variables, as NAME=VALUE texts.
std::vector<std::string> childEnvironment(const SpawnRequest& request) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : request.env) {
      replaced = replaced || (entry.starts_with(name) && entry.size() > name.size() &&
                              entry[name.size()] == '=');
    }
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : request.env) env.push_back(name + "=" + value);
  return env;
}

// Pointers to the texts' characters, ending in a null pointer, as exec takes
// them. The texts must outlive the list.
std::vector<char*> pointerList(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (std::string& t : texts) list.push_back(t.data());
  list.push_back(nullptr);
  return list;
}

double msBetween(const timespec& a, const timespec& b) {
  return static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 +
         static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e6;
}

}  // namespace

SpawnResult Spawn(const SpawnRequest& request) {
  SpawnResult r;
  if (request.argv.empty()) {
    r.error = "no program";
    return r;
  }
  // Everything the child needs is made before the fork.
  std::vector<std::string> args = request.argv;
  std::vector<std::string> env = childEnvironment(request);
  std::vector<char*> argv = pointerList(args);
  std::vector<char*> envp = pointerList(env);

  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) {
    r.error = fmt::format("fork: {}", strerror(errno));
    return r;
  }
  if (pid == 0) execChild(request, argv.data(), envp.data());

  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool timed_out = false;
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int ready;
    do {
      ready = poll(&p, 1, static_cast<int>(request.timeout.count()));
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    if (ready == 0) {
      timed_out = true;
      kill(pid, SIGKILL);
    }
  }
  // Without a pidfd the wait below has no deadline.

  int status = 0;
  rusage usage{};
  pid_t done;
  do {
    done = wait4(pid, &status, 0, &usage);
  } while (done < 0 && errno == EINTR);
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (done < 0) {
    r.error = fmt::format("wait4: {}", strerror(errno));
    return r;
  }

  r.ms = msBetween(start, end);
  r.peak_rss_kib = usage.ru_maxrss;
  auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000;
  };
  r.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  if (timed_out) {
    r.outcome = SpawnResult::Outcome::TimedOut;
  } else if (WIFEXITED(status)) {
    r.outcome = SpawnResult::Outcome::Exited;
    r.code = WEXITSTATUS(status);
  } else {
    r.outcome = SpawnResult::Outcome::Signaled;
    r.code = WTERMSIG(status);
  }
  return r;
}

}  // namespace bench

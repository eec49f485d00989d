#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

extern char** environ;

namespace e2e {

namespace {

// The folders and files that tests make to set a case up are the user's
// alone, as arbo makes its own: arbo warns of one that others can read.
[[maybe_unused]] const bool kPrivateFiles = [] {
  ::umask(077);
  return true;
}();

// A run that takes longer than this is killed and reported as a failure.

// Closes a file descriptor when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Makes a pipe; [0] is the read end, [1] the write end. Both close on exec.
bool makePipe(Fd (&ends)[2]) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  ends[0].reset(fds[0]);
  ends[1].reset(fds[1]);
  return true;
}

// The child's environment: ours, then the sandbox's settings, then the
// run's own changes.
std::vector<std::string> buildEnv(const std::string& dir, const RunOptions& opts) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  vars["XDG_CONFIG_HOME"] = dir;
  // HOME too, so that a run without XDG_CONFIG_HOME stays inside the sandbox.
  vars["HOME"] = dir;
  vars["TERM"] = "xterm";
  // Variables that change what arbo does must come from the test alone.
  vars.erase("NO_COLOR");
  vars.erase("ARBO_COMPLETE");
  for (const auto& [name, value] : opts.env) vars[name] = value;
  for (const auto& name : opts.unset_env) vars.erase(name);

  std::vector<std::string> env;
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> cPointers(std::vector<std::string>& texts) {
  std::vector<char*> ptrs;
  for (auto& t : texts) ptrs.push_back(t.data());
  ptrs.push_back(nullptr);
  return ptrs;
}

// Reads what is available on fd into out. Returns false at end of input; a
// pseudo-terminal master reports the end as EIO once the slave side is closed.
bool drain(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

int rowCallback(void* ctx, int ncols, char** values, char** /*names*/) {
  auto& out = *static_cast<std::string*>(ctx);
  for (int i = 0; i < ncols; ++i) {
    if (i > 0) out += '|';
    if (values[i] != nullptr) out += values[i];
  }
  out += '\n';
  return 0;
}

}  // namespace

Sandbox::Sandbox() : Sandbox(std::filesystem::temp_directory_path().string()) {}

Sandbox::Sandbox(const std::string& parent) {
  std::string pattern = (std::filesystem::path(parent) / "arbo-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return;
  }
  dir_ = pattern;
}

Sandbox::~Sandbox() {
  if (dir_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

RunResult Sandbox::Run(const std::vector<std::string>& args, const RunOptions& opts) const {
  std::vector<std::string> argv{ARBO_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return Exec(argv, opts);
}

RunResult Sandbox::Exec(std::vector<std::string> argv, const RunOptions& opts) const {
  RunResult result;
  std::vector<std::string> env = buildEnv(dir_, opts);
  std::vector<char*> argvPtrs = cPointers(argv);
  std::vector<char*> envPtrs = cPointers(env);
  const std::string cwd = opts.cwd.empty() ? dir_ : opts.cwd;

  Fd in[2], out[2], err[2];
  const bool feedInput = opts.stdin_fd < 0;
  const bool captureOut = opts.stdout_fd < 0;
  if ((feedInput && !makePipe(in)) || !makePipe(err) ||
      (captureOut && !opts.tty && !makePipe(out))) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  if (captureOut && opts.tty) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return result;
    }
    out[0].reset(master);
    out[1].reset(slave);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // No output processing, so that the bytes read are the bytes written
    // (a terminal would otherwise turn each newline into carriage return
    // and newline).
    termios tio;
    if (tcgetattr(slave, &tio) == 0) {
      tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      tcsetattr(slave, TCSANOW, &tio);
    }
  }

  // Writing to a child that stopped reading must not kill the test.
  signal(SIGPIPE, SIG_IGN);

  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    signal(SIGPIPE, SIG_DFL);
    const int input = feedInput ? in[0].get() : opts.stdin_fd;
    const int output = captureOut ? out[1].get() : opts.stdout_fd;
    if (dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(err[1].get(), 2) < 0 ||
        chdir(cwd.c_str()) != 0) {
      _exit(127);
    }
    if (opts.address_space_limit != 0) {
      const rlimit limit{opts.address_space_limit, opts.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (opts.file_size_limit != 0) {
      // A write past the limit then fails (EFBIG) instead of ending the run.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{opts.file_size_limit, opts.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execve(argvPtrs[0], argvPtrs.data(), envPtrs.data());
    _exit(127);
  }

  in[0].reset();
  out[1].reset();
  err[1].reset();
  setNonBlocking(in[1].get());
  setNonBlocking(out[0].get());
  setNonBlocking(err[0].get());

  size_t written = 0;
  if (opts.stdin_text.empty()) in[1].reset();
  bool outOpen = captureOut, errOpen = true;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(opts.timeout_seconds);
  bool timedOut = false;

  while (outOpen || errOpen) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outOpen) {
      outIdx = static_cast<int>(n);
      fds[n++] = {out[0].get(), POLLIN, 0};
    }
    if (errOpen) {
      errIdx = static_cast<int>(n);
      fds[n++] = {err[0].get(), POLLIN, 0};
    }
    if (in[1].get() >= 0) {
      inIdx = static_cast<int>(n);
      fds[n++] = {in[1].get(), POLLOUT, 0};
    }
    int ready = poll(fds, n, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      break;
    }
    if (outIdx >= 0 && fds[outIdx].revents != 0) outOpen = drain(out[0].get(), result.out);
    if (errIdx >= 0 && fds[errIdx].revents != 0) errOpen = drain(err[0].get(), result.err);
    if (inIdx >= 0 && fds[inIdx].revents != 0) {
      if (fds[inIdx].revents & (POLLERR | POLLHUP)) {
        in[1].reset();  // the child closed its standard input
      } else {
        ssize_t w =
            write(in[1].get(), opts.stdin_text.data() + written, opts.stdin_text.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 && errno != EAGAIN && errno != EINTR) in[1].reset();
        if (written == opts.stdin_text.size()) in[1].reset();
      }
    }
  }
  in[1].reset();

  if (timedOut) {
    kill(pid, SIGKILL);
    ADD_FAILURE() << argv[0] << " did not finish within " << opts.timeout_seconds << " s";
  }
  int wstatus = 0;
  rusage usage{};
  while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  result.max_rss_kb = usage.ru_maxrss;
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.status = 128 + WTERMSIG(wstatus);
  }
  return result;
}

std::string Sandbox::Sql(const std::string& sql) const {
  // The folder may not exist yet when a test prepares a database before the
  // first run.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(dbPath()).parent_path(), ec);

  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::string rows;
  if (rc != SQLITE_OK) {
    ADD_FAILURE() << "sqlite3_open_v2(" << dbPath() << "): " << sqlite3_errstr(rc);
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  char* errmsg = nullptr;
  rc = sqlite3_exec(db, sql.c_str(), rowCallback, &rows, &errmsg);
  if (rc != SQLITE_OK) {
    ADD_FAILURE() << "SQL failed: " << (errmsg != nullptr ? errmsg : sqlite3_errstr(rc))
                  << "\n  in: " << sql;
  }
  sqlite3_free(errmsg);
  sqlite3_close(db);
  return rows;
}

}  // namespace e2e

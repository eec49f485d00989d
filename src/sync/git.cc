/*
 * Runs git as a child process and builds the steps of a sync on its exit status and output.
 * RunProgram starts the process and captures both streams; Git::git points it at the work tree,
 * and Git::locking adds the wait for another git's lock file, using GitRunsIn to tell a held lock
 * from one left behind. Detect chooses the remote that the other steps use. Pull must run before
 * Ahead and Push, because it fills in the two ref names they read.
 */
#include "sync/git.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "base/try.h"

extern char** environ;

namespace syncing {

namespace {

// The line of git's standard error that says what failed: its first
// "fatal:" or "error:" line, else its last line.
std::string gitReason(const Ran& r) {
  std::string last;
  size_t start = 0;
  // Git prints some failures on standard output (a merge conflict, for one), so that is searched
  // when standard error is empty.
  const std::string& text = r.err.empty() ? r.out : r.err;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("fatal: ") || line.starts_with("error: ")) return line;
    if (!line.empty()) last = line;
  }
  return last.empty() ? fmt::format("exit status {}", r.status) : last;
}

// Only args.front() reaches the message, so callers pass just the subcommand: {"fetch"} gives "git
// fetch: fatal: ...".
db::Error failed(const std::vector<std::string>& args, const Ran& r) {
  return db::Error(fmt::format("git {}: {}", args.front(), gitReason(r)));
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The lock file that made a git fail: the quoted path ending in ".lock" of
// its message ("Unable to create '/r/.git/index.lock': File exists."); empty
// when it names none.
std::string lockNamed(const Ran& r, const std::string& dir) {
  const std::string& text = r.err.empty() ? r.out : r.err;
  // In "Unable to create '/r/.git/index.lock'" the opening quote is at 17 and ".lock'" at 31, so
  // the path is the 31 + 5 - 17 - 1 = 18 characters after the quote, with ".lock" kept and the
  // closing quote left out.
  const size_t end = text.find(".lock'");
  const size_t start = end == std::string::npos ? end : text.rfind('\'', end);
  if (start == std::string::npos) return {};
  std::string path = text.substr(start + 1, end + 5 - start - 1);
  // Git runs with -C dir, so a relative path in its message is relative to dir.
  return path.starts_with('/') ? path : dir + "/" + path;
}

}  // namespace

// Looks through /proc for a process named git whose current folder is at or below dir. Wherever it
// cannot tell, it answers true, since locking takes false as proof that a lock was left behind.
bool GitRunsIn(const std::string& dir) {
  std::error_code ec;
  // The cwd links in /proc hold resolved paths, so dir has to be resolved too before the two are
  // compared by their text.
  const std::filesystem::path top = std::filesystem::canonical(dir, ec);
  if (ec) return true;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return true;
  const pid_t self = getpid();
  bool runs = false;
  while (!runs) {
    const dirent* e = readdir(proc);
    if (e == nullptr) break;
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    // Skips entries that are not wholly a number, such as "self", and this process.
    if (*end != '\0' || end == e->d_name || pid == self) continue;
    std::string comm;
    std::getline(std::ifstream(fmt::format("/proc/{}/comm", pid)), comm);
    // A process that ended before its comm was read leaves comm empty and is skipped here.
    if (comm != "git" && !comm.starts_with("git-")) continue;
    const auto cwd = std::filesystem::read_symlink(fmt::format("/proc/{}/cwd", pid), ec);
    if (ec) {
      // Gone meanwhile, or another user's: only the first tells.
      runs = ec != std::errc::no_such_file_or_directory;
      continue;
    }
    // With top /r, a cwd of /r gives ".", /r/sub gives "sub" and /x gives "../x", so only a first
    // part of ".." means outside.
    const auto rel = cwd.lexically_relative(top);
    runs = !rel.empty() && *rel.begin() != "..";
  }
  closedir(proc);
  return runs;
}

// Both pipes are drained until the child closes them, and only then is it waited for. A nonzero
// exit is still a result, left in status for the caller to judge.
db::Result<Ran> RunProgram(const std::vector<std::string>& argv) {
  int out[2], err[2];
  // O_CLOEXEC keeps the pipe ends out of the started program; the copies that dup2 makes on its
  // standard output and error do not carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0) return db::Fail(std::strerror(errno));
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return db::Fail(std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno, hence strerror(rc) below.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must be closed before reading, or the reads would never see end of
  // file.
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    return db::Fail(fmt::format("{}: {}", argv[0], std::strerror(rc)));
  }
  Ran r;
  // Both pipes are watched together: reading one to its end first could hang while the child
  // blocks on the other, full one.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Tests for any event, not just POLLIN, because a closed pipe with no data left may report
      // only POLLHUP; read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll ignores a negative descriptor, so the finished stream drops out while the other
        // goes on.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return db::Fail(fmt::format("{}: {}", argv[0], std::strerror(errno)));
  }
  // A child killed by SIGKILL (9) gives 137, as a shell would report it.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

db::Result<Ran> Git::git(std::vector<std::string> args) const {
  args.insert(args.begin(), {"git", "-C", dir_});
  return RunProgram(args);
}

// Repeats the command until it succeeds, fails for a reason other than a lock file, or the wait is
// over. The arguments are run again unchanged, so the command must be one that can be repeated
// after failing on a lock.
db::Result<Ran> Git::locking(const std::vector<std::string>& args) const {
  const auto until = std::chrono::steady_clock::now() + kGitLockWait;
  for (;;) {
    ARBO_TRY_ASSIGN(Ran r, git(args));
    if (r.status == 0) return r;
    const std::string lock = lockNamed(r, dir_);
    if (lock.empty()) return r;
    // Taken before the lock is looked at, so the checks below judge this attempt by one moment.
    const bool late = std::chrono::steady_clock::now() >= until;
    std::error_code ec;
    // Gone by now: the git that held it ended; try again.
    if (!std::filesystem::exists(lock, ec)) {
      if (late) return r;
      continue;
    }
    // The lock is looked for once more after the search, since its holder may have removed it and
    // ended in between.
    if (!GitRunsIn(dir_)) {
      if (!std::filesystem::exists(lock, ec)) continue;  // it ended while it was looked for
      return db::Fail(
          fmt::format("git {}: {} was left behind by a git that was stopped midway (no git runs in "
                      "{}); remove it and run arbo sync again",
                      args.front(), lock, dir_));
    }
    if (late) {
      return db::Fail(fmt::format(
          "git {}: {} is held by another git running in {}; run arbo sync again once it is done",
          args.front(), lock, dir_));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

db::Result<std::optional<Git>> Git::Detect(const std::string& dir) {
  // Only the top of a work tree: a folder inside one (a home folder kept
  // in a repository of dotfiles, say) is a plain folder, whose files are
  // not committed to that repository. No git installed: a plain folder.
  // The top of a work tree holds .git (a folder, or a file that names
  // one): without it no git is started, so a plain folder costs nothing.
  std::error_code ec;
  // symlink_status does not follow a link, so a .git that is a symbolic link counts whatever it
  // points to.
  if (!std::filesystem::exists(std::filesystem::symlink_status(dir + "/.git", ec))) {
    return std::nullopt;
  }
  auto top = RunProgram({"git", "-C", dir, "rev-parse", "--show-toplevel"});
  if (!top || top->status != 0) return std::nullopt;
  // Git prints the top folder with links resolved, while dir may be spelled through one, so both
  // are made canonical before comparing.
  const auto here = std::filesystem::canonical(dir, ec);
  const auto root = std::filesystem::canonical(trimmed(top->out), ec);
  if (ec || here != root) return std::nullopt;
  ARBO_TRY_ASSIGN(Ran remotes, RunProgram({"git", "-C", dir, "remote"}));
  if (remotes.status != 0) return std::unexpected(failed({"remote"}, remotes));
  std::vector<std::string> names;
  for (size_t start = 0; start < remotes.out.size();) {
    size_t end = remotes.out.find('\n', start);
    if (end == std::string::npos) end = remotes.out.size();
    if (end > start) names.push_back(remotes.out.substr(start, end - start));
    start = end + 1;
  }
  if (names.empty()) return std::nullopt;
  // The remote is still unknown here; upstream() needs only dir_, so it can already be called.
  Git g(dir, "");
  ARBO_TRY_ASSIGN(auto up, g.upstream());
  // The upstream's remote wins even among several. Without an upstream a single remote is taken,
  // and two or more are a failure rather than a guess.
  if (up) {
    g.remote_ = *up;
  } else if (names.size() == 1) {
    g.remote_ = names.front();
  } else {
    return db::Fail(
        "git: the branch has no upstream and the work tree has several remotes; set one with "
        "git branch --set-upstream-to");
  }
  return g;
}

// The remote of the branch's upstream; none when it has no upstream.
db::Result<std::optional<std::string>> Git::upstream() const {
  // On branch main this prints "main", which makes the key branch.main.remote below. With --quiet
  // a detached HEAD gives only a nonzero status, hence the message of our own.
  ARBO_TRY_ASSIGN(Ran branch, git({"symbolic-ref", "--quiet", "--short", "HEAD"}));
  if (branch.status != 0) return db::Fail("git: HEAD is detached; check out a branch to sync");
  ARBO_TRY_ASSIGN(Ran remote,
                  git({"config", "--get", fmt::format("branch.{}.remote", trimmed(branch.out))}));
  if (remote.status != 0 || trimmed(remote.out).empty()) return std::nullopt;
  return trimmed(remote.out);
}

db::Status Git::Pull() {
  ARBO_TRY_ASSIGN(Ran fetch, locking({"fetch", "--quiet", remote_}));
  if (fetch.status != 0) return std::unexpected(failed({"fetch"}, fetch));
  ARBO_TRY_ASSIGN(Ran branch, git({"symbolic-ref", "--quiet", "--short", "HEAD"}));
  if (branch.status != 0) return db::Fail("git: HEAD is detached; check out a branch to sync");
  const std::string name = trimmed(branch.out);
  ARBO_TRY_ASSIGN(Ran merge, git({"config", "--get", fmt::format("branch.{}.merge", name)}));
  std::string ref = trimmed(merge.out);
  // Without a configured upstream branch, the remote's branch of the same name is assumed.
  if (merge.status != 0 || !ref.starts_with("refs/heads/")) ref = "refs/heads/" + name;
  // "refs/heads/" is 11 characters, so with remote origin refs/heads/main becomes
  // refs/remotes/origin/main. Both members are set before the early return below, because the
  // first push needs them too.
  tracking_ = fmt::format("refs/remotes/{}/{}", remote_, ref.substr(11));
  pushRef_ = ref;
  ARBO_TRY_ASSIGN(Ran known, git({"rev-parse", "--verify", "--quiet", tracking_}));
  // The remote has no branch yet: the first push makes it.
  if (known.status != 0) return {};
  ARBO_TRY_ASSIGN(Ran merged, locking({"merge", "--quiet", "--no-edit", tracking_}));
  if (merged.status != 0) {
    // Takes the work tree out of the half-done merge. Its status is ignored: a merge that never
    // started leaves nothing to abort, and the merge's own failure is the one to report.
    ARBO_TRY_ASSIGN(Ran abort, git({"merge", "--abort"}));
    (void)abort;
    return std::unexpected(failed({"merge"}, merged));
  }
  return {};
}

db::Result<bool> Git::Commit(const std::string& path, const std::string& message) {
  ARBO_TRY_ASSIGN(Ran add, locking({"add", "--all", "--", path}));
  if (add.status != 0) return std::unexpected(failed({"add"}, add));
  // Exits with 0 when nothing is staged under path; without this check git commit would fail for
  // want of changes.
  ARBO_TRY_ASSIGN(Ran diff, git({"diff", "--cached", "--quiet", "--", path}));
  if (diff.status == 0) return false;
  // Naming path again leaves out whatever the user has staged elsewhere.
  ARBO_TRY_ASSIGN(Ran commit, locking({"commit", "--quiet", "-m", message, "--", path}));
  if (commit.status != 0) return std::unexpected(failed({"commit"}, commit));
  return true;
}

db::Result<bool> Git::Ahead() {
  ARBO_TRY_ASSIGN(Ran head, git({"rev-parse", "--verify", "--quiet", "HEAD"}));
  // A branch without commits has nothing to push.
  if (head.status != 0) return false;
  ARBO_TRY_ASSIGN(Ran known, git({"rev-parse", "--verify", "--quiet", tracking_}));
  // The remote-tracking ref does not exist yet, so every commit of HEAD is new to the remote.
  if (known.status != 0) return true;
  ARBO_TRY_ASSIGN(Ran count, git({"rev-list", "--count", tracking_ + "..HEAD"}));
  if (count.status != 0) return std::unexpected(failed({"rev-list"}, count));
  return trimmed(count.out) != "0";
}

db::Result<bool> Git::Push() {
  // The full ref name on the right lets the push create the branch when the remote has none.
  ARBO_TRY_ASSIGN(Ran push, git({"push", "--quiet", remote_, "HEAD:" + pushRef_}));
  if (push.status == 0) return true;
  // Refused because the remote moved on: after a fetch, its branch holds
  // commits that HEAD does not. Anything else is git's failure.
  ARBO_TRY_ASSIGN(Ran fetch, git({"fetch", "--quiet", remote_}));
  if (fetch.status == 0) {
    ARBO_TRY_ASSIGN(Ran behind, git({"merge-base", "--is-ancestor", tracking_, "HEAD"}));
    // Status 1 means "not an ancestor": the remote has commits to merge first. 0 and other
    // statuses fall through to the push's own error.
    if (behind.status == 1) return false;
  }
  return std::unexpected(failed({"push"}, push));
}

}  // namespace syncing

// The git transport: when the shared folder is a git work tree with a
// remote, a sync pulls before it reads the folder and commits and pushes
// the files it wrote after.
//
// git runs as the user has it set up (their configuration, hooks,
// credentials and keys), started with an argument vector, never through a
// shell. Nothing here rewrites history or forces anything: a pull merges
// (each device writes only files of its own, so merges never conflict), and
// a push that the remote refuses because it moved on is answered by pulling
// again, never by forcing.
//
// A git that finds a lock file of another (the index's, a ref's) fails. A
// sync then waits for a git running in the work tree to finish and tries
// again; a lock that no running git holds (left by a git killed midway, say
// a sync killed inside `git commit`) is reported, naming the file to remove.
// No lock file is ever removed here: whether another git still writes it
// cannot be known for sure.
#pragma once

#include <chrono>

#include <optional>
#include <string>
#include <vector>

#include "db/error.h"

namespace syncing {

// What a program run gave.
struct Ran {
  int status = -1;  // exit status; 128 + signal number when killed
  std::string out;
  std::string err;
};

// Runs argv (argv[0] looked up on PATH), standard input inherited,
// standard output and error captured. A failure only when it cannot be
// started ("git: No such file or directory").
[[nodiscard]] db::Result<Ran> RunProgram(const std::vector<std::string>& argv);

// Whether a git program (git, git-*) runs with its current folder in dir or
// below it; a process whose folder cannot be read (another user's) counts
// as one, so that an answer of false is never a guess.
[[nodiscard]] bool GitRunsIn(const std::string& dir);

// How long a sync waits for a git running in the work tree to let go of a
// lock before it gives up.
inline constexpr std::chrono::seconds kGitLockWait{20};

class Git {
 public:
  // The git transport of dir: none when dir is not the top folder of a git
  // work tree, or of one without a remote (a plain folder then), or when
  // git is not installed.
  [[nodiscard]] static db::Result<std::optional<Git>> Detect(const std::string& dir);

  // The remote it pulls from and pushes to: the upstream's remote, or the
  // only remote when the branch has no upstream yet.
  const std::string& Remote() const { return remote_; }

  // Fetches and merges the upstream branch (the branch of the same name
  // when HEAD has none); called before the others (nothing to merge while the
  // remote has no branch yet). The failure's text is git's own last line.
  [[nodiscard]] db::Status Pull();

  // Commits what is new under path (relative to the work tree's folder
  // dir), and only that; false when there was nothing to commit.
  [[nodiscard]] db::Result<bool> Commit(const std::string& path, const std::string& message);

  // Whether HEAD holds commits that the upstream does not (always, with
  // commits and no upstream yet).
  [[nodiscard]] db::Result<bool> Ahead();

  // Pushes HEAD; false when the remote refused it because it moved on (pull
  // and try again), a failure for anything else.
  [[nodiscard]] db::Result<bool> Push();

 private:
  Git(std::string dir, std::string remote) : dir_(std::move(dir)), remote_(std::move(remote)) {}
  [[nodiscard]] db::Result<Ran> git(std::vector<std::string> args) const;
  // git(args) for a command that takes a lock of the repository: waits for
  // a git running in the work tree to let go of it, and reports a lock that
  // none holds; r's other failures are the caller's.
  [[nodiscard]] db::Result<Ran> locking(const std::vector<std::string>& args) const;
  [[nodiscard]] db::Result<std::optional<std::string>> upstream() const;
  std::string dir_;
  std::string remote_;
  // Known after Pull: the branch on the remote (refs/heads/<name>) and its
  // remote-tracking ref here (refs/remotes/<remote>/<name>).
  std::string pushRef_;
  std::string tracking_;
};

}  // namespace syncing

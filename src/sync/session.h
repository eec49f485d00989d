// One sync of this device with the shared folder: what `arbo sync` does.
//
//   1. Take this device's sync lock (a second sync waits for the first).
//   2. With a git work tree with a remote: pull (git.h).
//   3. Check this replica's own folder: every file in it must be one this
//      device wrote (the record of them is kept in the engine's settings).
//      Any other, or one of its files changed, means that another device
//      writes as this replica (a configuration folder copied to another
//      machine, or restored from an old backup): the sync stops before it
//      writes anything.
//   4. Read the other replicas' files not read before (a record of their
//      names tells: a file read once is not even opened again) and hand
//      them to the engine, which validates and merges them; it also reports
//      again the refusals that a run killed before printing them left.
//   5. Write again this device's files that the folder lost (one put back
//      from an old copy), with the same bytes, then its new operations, each file whole (folder.h),
//      and note them written only once renamed into place. Before the rename the file's name is
//      noted as pending, so that a run killed between the rename and the note knows the file for
//      its own.
//   6. With git: commit the new files of this replica's folder (and only
//      those) and push; a push the remote refuses because it moved on
//      means pull, receive and push again, a few times at most.
//
// A run killed at any step loses nothing: the engine's writes are
// transactions, a file is either whole under its name or not there, and
// the next run redoes whatever was left (writes the file again with the
// same bytes, commits, pushes).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/error.h"
#include "sync/engine.h"
#include "sync/folder.h"
#include "sync/rejoin.h"

namespace syncing {

// The keys of the transport's settings in the engine.
inline constexpr std::string_view kFolderSetting = "folder";
inline constexpr std::string_view kWrittenSetting = "written";
inline constexpr std::string_view kPendingSetting = "pending";
inline constexpr std::string_view kReadSetting = "read";
inline constexpr std::string_view kCheckedSetting = "checked";
inline constexpr std::string_view kWhereSetting = "where";

// One file this device wrote: its range, size and content hash.
struct Written {
  Range range;
  int64_t size = 0;
  uint64_t hash = 0;
  friend bool operator==(const Written&, const Written&) = default;
};
// The record of the files written, one "FIRST-LAST SIZE HASH" line each;
// lines that do not parse are left out.
[[nodiscard]] std::vector<Written> ParseWritten(std::string_view text);
[[nodiscard]] std::string FormatWritten(const std::vector<Written>& files);
// The content hash of a file (64-bit FNV-1a).
[[nodiscard]] uint64_t ContentHash(std::string_view bytes);

// This device's sync lock, held while the object lives: an exclusive lock
// (flock) on the configuration folder itself, so that no file is added to
// it. Take waits for it, calling waiting first when another run holds it.
class DeviceLock {
 public:
  [[nodiscard]] static Result<DeviceLock> Take(const std::string& configDir,
                                               const std::function<void()>& waiting);
  ~DeviceLock();
  DeviceLock(DeviceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DeviceLock& operator=(DeviceLock&&) = delete;

 private:
  explicit DeviceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// What a sync did, for the report, and where it stopped.
struct Outcome {
  enum class Stop {
    kNone,         // it ran to the end
    kNoFolder,     // no folder named yet, and none given
    kOtherFolder,  // joined to `folder`, and another one given
    kCopied,       // another device writes as this replica: `detail` names the file
    kMoved,        // the configuration folder is not where it joined (Where)
    kKeptAside,    // not joined, no folder given, and a history kept aside
                   // holds this device's sync state (`kept`)
    kFailed,       // `error`
  };
  Stop stop = Stop::kNone;
  std::string folder;   // the folder synced with
  bool joined = false;  // this run joined it
  // The history kept aside that this run joined again from (joined is true),
  // or that it stopped on (Stop::kKeptAside).
  std::optional<KeptAside> kept;
  std::string replica;
  std::string formerReplica;  // before this run made the device a new one
  int64_t received = 0;
  std::vector<std::string> refused;
  // The refused operations; reported once the caller has written their
  // lines (Engine::MarkReported).
  std::vector<std::pair<std::string, int64_t>> refusedOps;
  std::vector<std::string> damaged;  // "PATH: why", nothing of them applied
  int64_t sent = 0;
  int64_t rewritten = 0;  // files of this device the folder had lost, written again
  std::string pushedTo;   // the git remote pushed to, when a push carried something
  std::string detail;
  Error error;
};

// Where the configuration folder is: the machine's identifier and the
// folder's inode. Kept when the device joins; a sync that finds it changed
// stops (Stop::kMoved) before it writes anything: the folder was copied to
// another machine or folder (or moved, or restored from a backup), and the
// copy, going on under the same replica, would write files that collide
// with the original's.
[[nodiscard]] std::string Where(const std::string& configDir);

// The history kept aside (FindKeptAside) whose sync state is this device's:
// one that joined where the configuration folder is now (another device's,
// copied in, is not).
[[nodiscard]] Result<std::optional<KeptAside>> OwnKeptAside(const std::string& configDir);

// Syncs the device of configDir with the folder remembered, or with dir
// (an absolute path) when given: the first sync names it and joins. A
// device whose sync state a history kept aside took along (rejoin.h) joins
// the folder that state names again from it, when dir names that folder,
// and stops (Stop::kKeptAside) when no folder is given. With
// newIdentity, the device first takes a new replica identifier
// (Engine::NewIdentity) and goes on as a new device. The caller holds the
// DeviceLock.
[[nodiscard]] Outcome Sync(Engine& engine, const std::string& configDir,
                           const std::optional<std::string>& dir, bool newIdentity = false);

// How many bytes of files one Receive takes at most: the files beyond wait
// for the next Receive of the same run.
inline constexpr size_t kReceiveBatchBytes = size_t{64} << 20;
// How many times a push the remote refuses is tried again.
inline constexpr int kPushTries = 5;

}  // namespace syncing

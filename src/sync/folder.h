// The shared folder, as the transport lays it out and reads it.
//
//   DIR/arbo-sync/<replica>/<first>-<last>.ops
//
// Each device writes only in the folder of its own replica, and each file of
// it whole: under a temporary name (a dot first, so that nothing takes it for
// a file of operations), synced to disk, then renamed into place, and never
// rewritten afterwards. A folder syncer therefore never sees two writers of
// one file (no conflict copies), and a file carried halfway is never read as
// whole: until the rename reaches the other side it has a temporary name.
//
// Everything in the folder that another device wrote is untrusted. Only
// names of the strict patterns below count (a replica is 16 lower-case hex
// digits; a file is two decimal sequence numbers without leading zeros, the
// first not above the last, and ".ops"); nothing is followed outside DIR:
// the folders are opened relative to DIR without following links, a link or
// anything but a regular file where a file of operations should be is
// reported as damaged, and reads stop at a bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"

namespace syncing {

// The folder inside DIR that holds the replicas' folders.
inline constexpr std::string_view kFolderName = "arbo-sync";

// Whether name is a replica identifier: 16 lower-case hex digits.
[[nodiscard]] bool IsReplicaName(std::string_view name);

// The range of a file named "<first>-<last>.ops"; none for any other name.
struct Range {
  int64_t first = 0;
  int64_t last = 0;
  friend bool operator==(const Range&, const Range&) = default;
};
[[nodiscard]] std::optional<Range> ParseFileName(std::string_view name);
[[nodiscard]] std::string FileName(Range range);

// One file of operations found in the folder.
struct Found {
  std::string replica;
  Range range;
  std::string path;   // DIR/arbo-sync/<replica>/<name>, for reports
  int64_t size = 0;   // as the listing saw it
  int64_t mtime = 0;  // nanoseconds since 1970, as the listing saw it
};

// What a look at the folder found: the files of operations of every replica
// by replica, then by first sequence number, and the entries that look
// like ones but cannot be (a link, a folder), each as "PATH: why".
struct Listing {
  std::vector<Found> files;
  std::vector<std::string> damaged;
};

// The shared folder DIR.
class Folder {
 public:
  // Opens DIR (it must be a folder; DIR itself may be a link the user made),
  // creating arbo-sync in it and the folder of this replica (mode 0700
  // under the run's umask) when missing.
  [[nodiscard]] static db::Result<Folder> Open(const std::string& dir, const std::string& replica);
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&&) = delete;
  Folder(const Folder&) = delete;

  const std::string& Dir() const { return dir_; }
  // The path of this replica's file of the range, for reports.
  [[nodiscard]] std::string PathOf(const std::string& replica, Range range) const;
  // This replica's folder, relative to DIR: "arbo-sync/<replica>".
  [[nodiscard]] std::string OwnFolder() const;

  // Lists the files of operations. Names of no pattern are passed over
  // (temporary files, a syncer's own files, anything a user keeps there).
  [[nodiscard]] db::Result<Listing> List() const;

  // Reads one listed file whole: refused when it is a link or not a
  // regular file, or holds more than maxBytes. The failure's text is the
  // reason ("more than 8388608 bytes", the system's text).
  [[nodiscard]] db::Result<std::string> Read(const Found& file, size_t maxBytes) const;

  // Writes this replica's file of the range whole (temporary name, fsync,
  // rename, fsync of the folder). The file is never rewritten: when one of
  // that name exists already with the same bytes (a run killed after the
  // rename), nothing is done; with other bytes, the write fails ("PATH
  // exists with other content").
  [[nodiscard]] db::Status Write(Range range, std::string_view bytes) const;

  // Whether this replica's file of the range exists.
  [[nodiscard]] bool Exists(Range range) const;

  // Deletes the temporary files this replica's runs left behind (a run
  // killed before its rename); only the caller's lock keeps them from being
  // another run's.
  void RemoveStaleTemporaries() const;

 private:
  Folder(std::string dir, std::string replica, int dirFd, int ownFd)
      : dir_(std::move(dir)), replica_(std::move(replica)), dirFd_(dirFd), ownFd_(ownFd) {}
  std::string dir_;
  std::string replica_;
  int dirFd_ = -1;  // DIR/arbo-sync
  int ownFd_ = -1;  // DIR/arbo-sync/<replica>
};

}  // namespace syncing

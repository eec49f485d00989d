/*
 * Stores ranges of operations as one file each in a directory shared by several replicas, and
 * lists and reads what the replicas put there. Folder::Open obtains two directory descriptors, one
 * for the shared folder and one for this replica's own, and the later calls open files relative to
 * them. Write and RemoveStaleTemporaries change only the own folder. List turns file names into
 * Found records through ParseFileName; Read rebuilds the name from such a record and checks the
 * file anew, since it may have changed in between.
 */
#include "sync/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "base/try.h"

namespace syncing {

namespace {

constexpr std::string_view kSuffix = ".ops";
// Temporary files of this program: ".arbo-<name>.<pid>.tmp".
constexpr std::string_view kTempPrefix = ".arbo-";
constexpr std::string_view kTempSuffix = ".tmp";

// The default argument is evaluated at each call, so it picks up the caller's errno. Where a close
// or unlink comes first, the caller saves errno and passes it in.
db::Error systemError(const std::string& what, int err = errno) {
  return db::Error(fmt::format("{}: {}", what, std::strerror(err)));
}

// A decimal number of at most 18 digits without a leading zero, at least 1.
std::optional<int64_t> sequence(std::string_view text) {
  // Eighteen digits reach at most 999999999999999999, below the int64_t maximum of about 9.2e18,
  // so from_chars cannot overflow and its result needs no check.
  if (text.empty() || text.size() > 18 || text[0] == '0') return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    // from_chars alone would accept a minus sign and stop quietly at a trailing letter.
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Opens the folder name inside dirFd without following a link; creates it
// first when create is set.
int openFolder(int dirFd, const char* name, bool create) {
  // EEXIST passes even if the entry is a link or a plain file; the openat that follows refuses
  // those. On failure errno is left for the caller.
  if (create && mkdirat(dirFd, name, 0700) != 0 && errno != EEXIST) return -1;
  return openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The entries of the folder open at fd (which stays open), "." and ".."
// left out.
db::Result<std::vector<std::string>> entries(int fd, const std::string& path) {
  // closedir also closes the descriptor given to fdopendir, so it gets a duplicate and fd
  // survives.
  int copy = dup(fd);
  if (copy < 0) return std::unexpected(systemError(path));
  DIR* d = fdopendir(copy);
  if (d == nullptr) {
    close(copy);
    return std::unexpected(systemError(path));
  }
  // The duplicate shares its read position with fd. Without the rewind, a second listing through
  // the same descriptor would start where the first one ended.
  rewinddir(d);
  std::vector<std::string> names;
  // readdir returns null both at the end and on a failure; only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  int err = errno;
  closedir(d);
  if (err != 0) return std::unexpected(systemError(path, err));
  return names;
}

// write may take fewer bytes than offered, so the loop drops what was taken and offers the rest.
// On false, errno holds the reason.
bool writeAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads the file open at fd, at most maxBytes; nullopt with errno set on a
// failure, and with errno EFBIG when it holds more.
std::optional<std::string> readBounded(int fd, size_t maxBytes) {
  std::string bytes;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return bytes;
    // Tested before the append, so the string never grows past the bound: with maxBytes 100, a
    // file of 100 bytes passes and one of 101 fails.
    if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
      errno = EFBIG;
      return std::nullopt;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

// The fixed length and alphabet leave no room for a slash or a dot, so an accepted name is a
// single path component.
bool IsReplicaName(std::string_view name) {
  return name.size() == 16 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Splits at the first dash: "12-345.ops" loses its suffix, the dash is found at index 2, and the
// parts give 12 and 345. A further dash lands in the second part, where sequence refuses it.
std::optional<Range> ParseFileName(std::string_view name) {
  if (!name.ends_with(kSuffix)) return std::nullopt;
  name.remove_suffix(kSuffix.size());
  size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto first = sequence(name.substr(0, dash));
  auto last = sequence(name.substr(dash + 1));
  if (!first || !last || *first > *last) return std::nullopt;
  return Range{*first, *last};
}

std::string FileName(Range range) {
  return fmt::format("{}-{}{}", range.first, range.last, kSuffix);
}

db::Result<Folder> Folder::Open(const std::string& dir, const std::string& replica) {
  int top = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return std::unexpected(systemError(dir));
  const std::string sub(kFolderName);
  int dirFd = openFolder(top, sub.c_str(), true);
  // Saved before close, which may change errno.
  int err = errno;
  close(top);
  if (dirFd < 0) return std::unexpected(systemError(fmt::format("{}/{}", dir, sub), err));
  int ownFd = openFolder(dirFd, replica.c_str(), true);
  if (ownFd < 0) {
    err = errno;
    close(dirFd);
    return std::unexpected(systemError(fmt::format("{}/{}/{}", dir, sub, replica), err));
  }
  return Folder(dir, replica, dirFd, ownFd);
}

Folder::~Folder() {
  if (ownFd_ >= 0) close(ownFd_);
  if (dirFd_ >= 0) close(dirFd_);
}

// The source is left with -1 in both descriptors, so its destructor closes nothing and each
// descriptor has one owner.
Folder::Folder(Folder&& other) noexcept
    : dir_(std::move(other.dir_)),
      replica_(std::move(other.replica_)),
      dirFd_(std::exchange(other.dirFd_, -1)),
      ownFd_(std::exchange(other.ownFd_, -1)) {}

std::string Folder::PathOf(const std::string& replica, Range range) const {
  return fmt::format("{}/{}/{}/{}", dir_, kFolderName, replica, FileName(range));
}

std::string Folder::OwnFolder() const { return fmt::format("{}/{}", kFolderName, replica_); }

// Fails as a whole only when the shared folder itself cannot be read. Trouble with one replica's
// folder or one file goes into damaged, and the rest is still listed.
db::Result<Listing> Folder::List() const {
  const std::string top = fmt::format("{}/{}", dir_, kFolderName);
  ARBO_TRY_ASSIGN(std::vector<std::string> replicas, entries(dirFd_, top));
  std::sort(replicas.begin(), replicas.end());
  Listing out;
  for (const std::string& replica : replicas) {
    if (!IsReplicaName(replica)) continue;
    const std::string path = fmt::format("{}/{}", top, replica);
    int fd = openFolder(dirFd_, replica.c_str(), false);
    if (fd < 0) {
      out.damaged.push_back(
          fmt::format("{}: {}", path,
                      errno == ELOOP || errno == ENOTDIR ? "not a folder" : std::strerror(errno)));
      continue;
    }
    auto names = entries(fd, path);
    if (!names) {
      close(fd);
      out.damaged.push_back(names.error().Message());
      continue;
    }
    std::sort(names->begin(), names->end());
    std::vector<Found> files;
    for (const std::string& name : *names) {
      auto range = ParseFileName(name);
      if (!range) continue;
      Found f{replica, *range, fmt::format("{}/{}", path, name), 0};
      struct stat st;
      // Not following links makes a link show up as a link, so the type test below reports it
      // instead of taking its target's size.
      if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        out.damaged.push_back(fmt::format("{}: {}", f.path, std::strerror(errno)));
      } else if (!S_ISREG(st.st_mode)) {
        out.damaged.push_back(fmt::format("{}: not a regular file", f.path));
      } else {
        f.size = st.st_size;
        f.mtime = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
        files.push_back(std::move(f));
      }
    }
    close(fd);
    // The names were sorted as text, which puts "10-10.ops" before "2-3.ops"; this sort compares
    // the numbers.
    std::sort(files.begin(), files.end(), [](const Found& a, const Found& b) {
      return a.range.first != b.range.first ? a.range.first < b.range.first
                                            : a.range.last < b.range.last;
    });
    for (Found& f : files) out.files.push_back(std::move(f));
  }
  return out;
}

db::Result<std::string> Folder::Read(const Found& file, size_t maxBytes) const {
  // Keeps a replica such as ".." from leading openFolder out of the shared folder.
  if (!IsReplicaName(file.replica)) return db::Fail("not a replica's folder");
  int folder = openFolder(dirFd_, file.replica.c_str(), false);
  if (folder < 0) return std::unexpected(systemError(file.path));
  const std::string name = FileName(file.range);
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a named pipe; the type is
  // then checked on the opened descriptor, not on the name.
  int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  int err = errno;
  close(folder);
  if (fd < 0) {
    return db::Fail(err == ELOOP ? std::string("not a regular file") : std::strerror(err));
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return db::Fail("not a regular file");
  }
  // Refuses a large file before reading it. readBounded still counts, because the file may grow
  // after fstat.
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    close(fd);
    return db::Fail(fmt::format("more than {} bytes", maxBytes));
  }
  auto bytes = readBounded(fd, maxBytes);
  err = errno;
  close(fd);
  if (!bytes) {
    return db::Fail(err == EFBIG ? fmt::format("more than {} bytes", maxBytes)
                                 : std::string(std::strerror(err)));
  }
  return std::move(*bytes);
}

// Looks at the name only, without following a link, so a link or a folder of that name counts as
// existing too.
bool Folder::Exists(Range range) const {
  struct stat st;
  return fstatat(ownFd_, FileName(range).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The bytes reach the disk under the temporary name before the final name appears, so a reader
// that sees the final name finds the whole file. Each failure before that point removes the
// temporary file.
db::Status Folder::Write(Range range, std::string_view bytes) const {
  const std::string name = FileName(range);
  const std::string path = PathOf(replica_, range);
  // Already there: from a run killed after its rename, or another writer.
  if (int fd = openat(ownFd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      fd >= 0) {
    // The new length serves as the bound: a longer file gives nullopt and a shorter one compares
    // unequal, so both count as other content.
    auto held = readBounded(fd, bytes.size());
    close(fd);
    if (held && *held == bytes) return {};
    return db::Fail(fmt::format("{} exists with other content", path));
  }
  // For range 1-3 and process 77 this is ".arbo-1-3.ops.77.tmp". It does not end in ".ops", so
  // ParseFileName refuses it and List passes it over.
  const std::string temp = fmt::format("{}{}.{}{}", kTempPrefix, name, getpid(), kTempSuffix);
  int fd =
      openat(ownFd_, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(systemError(path));
  if (!writeAllTo(fd, bytes) || fsync(fd) != 0) {
    int err = errno;
    close(fd);
    unlinkat(ownFd_, temp.c_str(), 0);
    return std::unexpected(systemError(path, err));
  }
  if (close(fd) != 0) {
    int err = errno;
    unlinkat(ownFd_, temp.c_str(), 0);
    return std::unexpected(systemError(path, err));
  }
  // Never over a file of that name: a hard link fails when it exists.
  if (linkat(ownFd_, temp.c_str(), ownFd_, name.c_str(), 0) != 0) {
    int err = errno;
    if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS) {
      // A file system without hard links (some of those a USB stick uses).
      if (renameat(ownFd_, temp.c_str(), ownFd_, name.c_str()) != 0) {
        err = errno;
        unlinkat(ownFd_, temp.c_str(), 0);
        return std::unexpected(systemError(path, err));
      }
    } else {
      unlinkat(ownFd_, temp.c_str(), 0);
      if (err == EEXIST) return db::Fail(fmt::format("{} exists with other content", path));
      return std::unexpected(systemError(path, err));
    }
  } else {
    unlinkat(ownFd_, temp.c_str(), 0);
  }
  // The new name is an entry of the folder, so the folder needs its own fsync for the name to
  // survive a power loss.
  if (fsync(ownFd_) != 0) return std::unexpected(systemError(path));
  return {};
}

void Folder::RemoveStaleTemporaries() const {
  auto names = entries(ownFd_, OwnFolder());
  if (!names) return;
  for (const std::string& name : *names) {
    // Both ends must match, which leaves alone a syncer's temporary files with another prefix. The
    // process number is not looked at, and failures are ignored.
    if (name.starts_with(kTempPrefix) && name.ends_with(kTempSuffix)) {
      unlinkat(ownFd_, name.c_str(), 0);
    }
  }
}

}  // namespace syncing

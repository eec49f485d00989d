/*
 * Brings a device's engine and a shared folder of operation files into step, one run at a time.
 * Sync drives a Run through Start, List, CheckOwnFiles, WriteLostFiles, Receive, Send and Publish.
 * The steps share the engine's settings, which outlive the process, and one Outcome. Errors travel
 * as a Status, while a deliberate halt returns success with Outcome::stop set, so stop has to be
 * looked at after Start and after CheckOwnFiles. Each record is saved in an order that lets the
 * next run pick up after a kill between two steps.
 */
#include "sync/session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "base/try.h"
#include "sync/git.h"

namespace syncing {

namespace {

// Accepts the text only when all of it is one decimal number: "12" gives 12, while "", "12x" and a
// value beyond int64_t give nullopt.
std::optional<int64_t> number(std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The last sequence number of the files written; 0 before the first.
int64_t lastWritten(const std::vector<Written>& files) {
  // Takes the maximum, so the answer does not depend on the order of the records: 1-5 and 6-9 give
  // 9 either way round.
  int64_t last = 0;
  for (const Written& w : files) last = std::max(last, w.range.last);
  return last;
}

// The state of a run, between its steps.
class Run {
 public:
  Run(Engine& engine, Outcome& out) : engine_(engine), out_(out) {}

  Status Start(const std::string& configDir, const std::optional<std::string>& dir,
               bool newIdentity);
  Status CheckOwnFiles(const Listing& listing);
  Status WriteLostFiles(const Listing& listing);
  Status Receive(const Listing& listing);
  Status Send();
  Status Publish();

  Folder& folder() { return *folder_; }
  std::optional<Git>& git() { return git_; }

 private:
  Status noteWritten(const Written& w);

  Engine& engine_;
  Outcome& out_;
  // Empty until Start has got as far as opening it. folder() dereferences it unchecked, so call
  // that only after Start succeeded with stop still kNone.
  std::optional<Folder> folder_;
  std::optional<Git> git_;
  // The inverse of the loop in Start that fills read_: one name per line, each ended by a newline.
  std::string formatRead() const {
    std::string text;
    for (const std::string& name : read_) text += name + "\n";
    return text;
  }

  // The kWrittenSetting record in memory. Start loads it and noteWritten appends to it, saving the
  // whole record each time.
  std::vector<Written> written_;
  // The other replicas' files handed to the engine whole, "<replica>/<name>".
  std::set<std::string> read_;
  // The checked files of this replica: a file is read to check its bytes
  // when it was changed since the last check (its mtime at or after the
  // check's start, in nanoseconds: a check a moment after a write must not
  // read the file again at every later run).
  int64_t checkedAt_ = 0;
};

// Settles which folder and which replica this run works with, then loads the records that the
// later steps compare against. It can return success without opening the folder, in which case
// out_.stop says why.
Status Run::Start(const std::string& configDir, const std::optional<std::string>& dir,
                  bool newIdentity) {
  ARBO_TRY_ASSIGN(std::optional<std::string> folder, engine_.Joined()
                                                         ? engine_.GetSetting(kFolderSetting)
                                                         : Result<std::optional<std::string>>());
  // Also taken by a joined device that has no folder setting, as when a run was killed between
  // Join and SetSetting below. Such a device needs dir but does not join a second time.
  if (!engine_.Joined() || !folder) {
    // A history kept aside with this device's sync state (not one that came
    // from another device's configuration folder).
    std::optional<KeptAside> kept;
    if (!engine_.Joined()) {
      ARBO_TRY_ASSIGN(kept, OwnKeptAside(configDir));
    }
    if (!dir) {
      out_.stop = kept ? Outcome::Stop::kKeptAside : Outcome::Stop::kNoFolder;
      out_.kept = std::move(kept);
      return {};
    }
    struct stat st;
    if (stat(dir->c_str(), &st) != 0)
      return db::Fail(fmt::format("{}: {}", *dir, std::strerror(errno)));
    if (!S_ISDIR(st.st_mode)) return db::Fail(fmt::format("{}: Not a directory", *dir));
    // The state kept aside is used only when it names this very folder. With any other folder the
    // device joins afresh and out_.kept stays empty.
    if (kept && kept->folder == *dir) {
      ARBO_TRY(engine_.Rejoin(kept->path));
      out_.joined = true;
      out_.kept = std::move(kept);
    } else if (!engine_.Joined()) {
      ARBO_TRY(engine_.Join());
      out_.joined = true;
    }
    ARBO_TRY(engine_.SetSetting(kFolderSetting, *dir));
    folder = *dir;
  } else if (dir && *dir != *folder) {
    out_.stop = Outcome::Stop::kOtherFolder;
    out_.folder = *folder;
    out_.detail = *dir;
    return {};
  }
  out_.folder = *folder;
  const std::string here = Where(configDir);
  ARBO_TRY_ASSIGN(std::optional<std::string> where, engine_.GetSetting(kWhereSetting));
  // Tested before the location check, so that a device which would stop with kMoved can go on
  // under a new replica. The old name has to be read before NewIdentity replaces it.
  if (newIdentity) {
    out_.formerReplica = engine_.Replica();
    ARBO_TRY(engine_.NewIdentity());
    // The new replica's folder is empty; the files read stay read.
    for (std::string_view key : {kWrittenSetting, kPendingSetting, kCheckedSetting}) {
      ARBO_TRY(engine_.SetSetting(key, ""));
    }
  } else if (where && !where->empty() && *where != here) {
    out_.stop = Outcome::Stop::kMoved;
    out_.replica = engine_.Replica();
    return {};
  }
  if (!where || *where != here) ARBO_TRY(engine_.SetSetting(kWhereSetting, here));
  out_.replica = engine_.Replica();
  // Opened only now because NewIdentity may have changed the replica whose folder this is.
  ARBO_TRY_ASSIGN(Folder f, Folder::Open(*folder, out_.replica));
  folder_.emplace(std::move(f));
  ARBO_TRY_ASSIGN(auto written, engine_.GetSetting(kWrittenSetting));
  if (written) written_ = ParseWritten(*written);
  ARBO_TRY_ASSIGN(auto read, engine_.GetSetting(kReadSetting));
  for (size_t start = 0; read && start < read->size();) {
    // A last line without a newline ends at the end of the text, since npos is cut down to the
    // size. Empty lines are skipped.
    size_t end = std::min(read->find('\n', start), read->size());
    if (end > start) read_.insert(read->substr(start, end - start));
    start = end + 1;
  }
  ARBO_TRY_ASSIGN(auto checked, engine_.GetSetting(kCheckedSetting));
  if (checked) checkedAt_ = number(*checked).value_or(0);
  ARBO_TRY_ASSIGN(git_, Git::Detect(*folder));
  // The pull comes before Sync lists the folder, so the listing includes what the pull brought.
  if (git_) ARBO_TRY(git_->Pull());
  return {};
}

// Saves the record before clearing the pending name. Killed in between, the next run finds the
// file in the record and CheckOwnFiles clears the leftover name; the other way round, the file
// would be in neither and would look like a stranger's.
Status Run::noteWritten(const Written& w) {
  written_.push_back(w);
  ARBO_TRY(engine_.SetSetting(kWrittenSetting, FormatWritten(written_)));
  return engine_.SetSetting(kPendingSetting, "");
}

// Compares every listed file of this replica with written_ and stops with kCopied at the first one
// that is unknown or differs. Files that are recorded but absent are no reason to stop;
// WriteLostFiles deals with them.
Status Run::CheckOwnFiles(const Listing& listing) {
  ARBO_TRY_ASSIGN(auto pending, engine_.GetSetting(kPendingSetting));
  std::optional<Range> pendingRange;
  if (pending && !pending->empty()) pendingRange = ParseFileName(*pending);
  timespec ts{};
  // The time is taken before any file is read. A file changed while the check runs then has an
  // mtime at or after it, and is read again next time.
  clock_gettime(CLOCK_REALTIME, &ts);
  const int64_t now = int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
  bool hashed = false;
  for (const Found& f : listing.files) {
    if (f.replica != out_.replica) continue;
    auto mine = std::find_if(written_.begin(), written_.end(),
                             [&](const Written& w) { return w.range == f.range; });
    if (mine == written_.end()) {
      // Renamed into place by a run killed before it noted the file.
      if (pendingRange && *pendingRange == f.range && f.range.first == lastWritten(written_) + 1) {
        ARBO_TRY_ASSIGN(std::string bytes, folder_->Read(f, kMaxFileBytes));
        ARBO_TRY(engine_.MarkWritten(f.range.last));
        ARBO_TRY(noteWritten({f.range, static_cast<int64_t>(bytes.size()), ContentHash(bytes)}));
        pendingRange.reset();
        continue;
      }
      out_.stop = Outcome::Stop::kCopied;
      out_.detail = f.path;
      return {};
    }
    // The size is compared first because it needs no read. With checkedAt_ at 0, each file of
    // matching size is hashed; later only those modified since the last check are. A file that
    // cannot be read counts as changed.
    bool same = mine->size == f.size;
    if (same && f.mtime >= checkedAt_) {
      hashed = true;
      auto bytes = folder_->Read(f, kMaxFileBytes);
      same = bytes && ContentHash(*bytes) == mine->hash;
    }
    if (!same) {
      out_.stop = Outcome::Stop::kCopied;
      out_.detail = f.path;
      return {};
    }
  }
  // Still set when the pending file was never renamed into place or was already in the record.
  // Either way the name has served its purpose.
  if (pendingRange) ARBO_TRY(engine_.SetSetting(kPendingSetting, ""));
  // Only when a file was read: a sync with nothing new writes nothing.
  if (!hashed) return {};
  checkedAt_ = now;
  return engine_.SetSetting(kCheckedSetting, fmt::format("{}", now));
}

// Writes again, with the same bytes, this device's files that the folder
// lost (a folder put back from an old copy), so that a device that had not
// read them yet, or joins later, still gets them.
Status Run::WriteLostFiles(const Listing& listing) {
  std::set<std::pair<int64_t, int64_t>> present;
  for (const Found& f : listing.files) {
    if (f.replica == out_.replica) present.insert({f.range.first, f.range.last});
  }
  for (const Written& w : written_) {
    if (present.contains({w.range.first, w.range.last})) continue;
    ARBO_TRY_ASSIGN(std::optional<Outgoing> again, engine_.Encoded(w.range.first, w.range.last));
    // A file is written back only if the engine still yields the recorded bytes. Other bytes under
    // the same range would fail the hash comparison in the next CheckOwnFiles. The record needs no
    // update, since range, size and hash are unchanged.
    if (!again || ContentHash(again->bytes) != w.hash) continue;
    ARBO_TRY(folder_->Write(w.range, again->bytes));
    ++out_.rewritten;
  }
  return {};
}

Status Run::Receive(const Listing& listing) {
  // Publish may call Receive again within one run, so a line already reported is not added twice.
  for (const std::string& d : listing.damaged) {
    if (std::find(out_.damaged.begin(), out_.damaged.end(), d) == out_.damaged.end()) {
      out_.damaged.push_back(d);
    }
  }
  // A file is read once: the record names every file handed to the engine
  // whole. Not the engine's highest sequence number of the replica: a
  // syncer may carry a replica's later file before its earlier one.
  std::vector<Incoming> batch;
  // Runs parallel to batch: names[i] is the read_ entry for batch[i], so both are filled and
  // cleared together.
  std::vector<std::string> names;
  size_t bytes = 0;
  // Hands the batch to the engine and then records its files as read. An empty batch still goes
  // through when a merge is pending or refusals are unreported.
  auto flush = [&]() -> Status {
    ARBO_TRY_ASSIGN(bool pending, engine_.MergePending());
    if (!pending) {
      ARBO_TRY_ASSIGN(pending, engine_.Unreported());
    }
    if (batch.empty() && !pending) return {};
    // The refusals count as reported once their lines are written (the
    // caller's MarkReported): a run killed before reports them again.
    ARBO_TRY_ASSIGN(Report r, engine_.Receive(batch, /*markReported=*/false));
    out_.refusedOps.insert(out_.refusedOps.end(), r.refusedOps.begin(), r.refusedOps.end());
    out_.received += r.received;
    for (std::string& line : r.refused) out_.refused.push_back(std::move(line));
    // The engine's damage lines begin with the source path, which is how they are matched to
    // files. A damaged file stays out of read_, so a later run tries it again.
    std::set<std::string> damaged;
    for (std::string& line : r.damaged) {
      for (const Incoming& in : batch) {
        if (line.starts_with(in.source + ": ")) damaged.insert(in.source);
      }
      out_.damaged.push_back(std::move(line));
    }
    bool more = false;
    for (size_t i = 0; i < batch.size(); ++i) {
      if (damaged.contains(batch[i].source)) continue;
      read_.insert(std::move(names[i]));
      more = true;
    }
    // Saved only after the engine took the batch. A run killed in between hands the same files
    // over again instead of skipping them.
    if (more) ARBO_TRY(engine_.SetSetting(kReadSetting, formatRead()));
    batch.clear();
    names.clear();
    bytes = 0;
    return {};
  };
  for (const Found& f : listing.files) {
    if (f.replica == out_.replica) continue;
    std::string name = fmt::format("{}/{}", f.replica, FileName(f.range));
    if (read_.contains(name)) continue;
    auto content = folder_->Read(f, kMaxFileBytes);
    if (!content) {
      out_.damaged.push_back(fmt::format("{}: {}", f.path, content.error().Message()));
      continue;
    }
    // Flushes before the limit would be passed: with 60 MiB waiting, a 10 MiB file first sends off
    // the 60 and then starts a new batch.
    if (bytes + content->size() > kReceiveBatchBytes) ARBO_TRY(flush());
    bytes += content->size();
    batch.push_back({f.path, std::move(*content)});
    names.push_back(std::move(name));
  }
  return flush();
}

// Writes files until the engine has nothing left to send. The order is pending name, file,
// MarkWritten, record; CheckOwnFiles relies on it to recognise a file left by a killed run.
Status Run::Send() {
  for (;;) {
    ARBO_TRY_ASSIGN(std::optional<Outgoing> next, engine_.TakeOutgoing(kMaxFileBytes));
    if (!next) return {};
    const Range range{next->first, next->last};
    ARBO_TRY(engine_.SetSetting(kPendingSetting, FileName(range)));
    auto wrote = folder_->Write(range, next->bytes);
    if (!wrote) {
      ARBO_TRY(engine_.SetSetting(kPendingSetting, ""));
      return wrote;
    }
    ARBO_TRY(engine_.MarkWritten(next->last));
    ARBO_TRY(
        noteWritten({range, static_cast<int64_t>(next->bytes.size()), ContentHash(next->bytes)}));
    // Both ends of the range count: 10-14 is 14 - 10 + 1 = 5 operations.
    out_.sent += next->last - next->first + 1;
  }
}

Status Run::Publish() {
  if (!git_) return {};
  // Commits even if this run sent nothing, as an earlier run may have been killed after writing
  // its files but before committing them.
  if (out_.sent > 0 || !written_.empty()) {
    ARBO_TRY_ASSIGN(
        bool committed,
        git_->Commit(folder_->OwnFolder(), fmt::format("arbo sync: device {}", out_.replica)));
    (void)committed;
  }
  // Whether to push depends on Ahead and not on the commit just made, so a commit that an earlier
  // run could not push goes out now.
  ARBO_TRY_ASSIGN(bool ahead, git_->Ahead());
  if (!ahead) return {};
  for (int tries = 0;; ++tries) {
    ARBO_TRY_ASSIGN(bool pushed, git_->Push());
    if (pushed) {
      out_.pushedTo = git_->Remote();
      return {};
    }
    // With kPushTries at 5 there are at most five pushes, with a pull after each of the first four
    // refusals.
    if (tries + 1 >= kPushTries) {
      return db::Fail(
          fmt::format("git push: {} refused the push {} times (others push at the same time); run "
                      "arbo sync again",
                      git_->Remote(), kPushTries));
    }
    ARBO_TRY(git_->Pull());
    ARBO_TRY_ASSIGN(Listing listing, folder_->List());
    // The pull may have brought files under this replica's name, so the check is repeated before
    // anything more is received or pushed.
    ARBO_TRY(CheckOwnFiles(listing));
    if (out_.stop != Outcome::Stop::kNone) return {};
    ARBO_TRY(Receive(listing));
  }
}

}  // namespace

// Reads back what FormatWritten wrote: "1-5 120 00000000000000ff" gives range 1-5, size 120 and
// hash 255. CheckOwnFiles treats a file whose line is left out here as one this device did not
// write.
std::vector<Written> ParseWritten(std::string_view text) {
  std::vector<Written> out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    size_t a = line.find(' ');
    // Without this test, a missing first space would make a + 1 wrap round to 0 and restart the
    // search at the beginning of the line.
    size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
    if (b == std::string_view::npos) continue;
    auto range = ParseFileName(fmt::format("{}.ops", line.substr(0, a)));
    auto size = number(line.substr(a + 1, b - a - 1));
    uint64_t hash = 0;
    std::string_view hex = line.substr(b + 1);
    auto [p, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), hash, 16);
    if (!range || !size || ec != std::errc() || p != hex.data() + hex.size()) continue;
    out.push_back({*range, *size, hash});
  }
  return out;
}

std::string FormatWritten(const std::vector<Written>& files) {
  std::string out;
  for (const Written& w : files) {
    out += fmt::format("{}-{} {} {:016x}\n", w.range.first, w.range.last, w.size, w.hash);
  }
  return out;
}

// The hashes are stored between runs, so changing this function would make files already recorded
// look altered. The bytes are taken as unsigned char because a negative char would be
// sign-extended in the XOR; the multiplication wraps modulo 2^64.
uint64_t ContentHash(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

Result<DeviceLock> DeviceLock::Take(const std::string& configDir,
                                    const std::function<void()>& waiting) {
  // O_CLOEXEC keeps the descriptor out of programs started during the sync; one that inherited it
  // could hold the lock after this process has ended.
  int fd = open(configDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return db::Fail(fmt::format("{}: {}", configDir, std::strerror(errno)));
  // The first attempt does not block, which tells whether waiting needs to be called. The second
  // blocks, and is repeated when a signal interrupts it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK && waiting) waiting();
    while (flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      // Kept aside because close may overwrite errno.
      int err = errno;
      close(fd);
      return db::Fail(fmt::format("{}: {}", configDir, std::strerror(err)));
    }
  }
  return DeviceLock(fd);
}

DeviceLock::~DeviceLock() {
  // Closing the descriptor releases the lock. A moved-from object holds -1 and has nothing to
  // release.
  if (fd_ >= 0) close(fd_);
}

// Takes the first non-empty machine identifier of the two files and adds the folder's inode. If
// neither can be read that part is empty, and a failed stat gives inode 0, so the result is never
// an empty string.
std::string Where(const std::string& configDir) {
  std::string machine;
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    if (in && std::getline(in, machine) && !machine.empty()) break;
  }
  struct stat st;
  const uint64_t inode = stat(configDir.c_str(), &st) == 0 ? st.st_ino : 0;
  return fmt::format("{} {}", machine, inode);
}

Result<std::optional<KeptAside>> OwnKeptAside(const std::string& configDir) {
  ARBO_TRY_ASSIGN(auto kept, FindKeptAside(configDir));
  // A history that does not say where it joined is accepted; only one that names another place is
  // dropped.
  if (kept && !kept->where.empty() && kept->where != Where(configDir)) kept.reset();
  return kept;
}

Outcome Sync(Engine& engine, const std::string& configDir, const std::optional<std::string>& dir,
             bool newIdentity) {
  Outcome out;
  Run run(engine, out);
  // A lambda, so that ARBO_TRY can leave the steps early while Sync still returns the Outcome with
  // whatever was done up to then.
  auto steps = [&]() -> Status {
    ARBO_TRY(run.Start(configDir, dir, newIdentity));
    if (out.stop != Outcome::Stop::kNone) return {};
    ARBO_TRY_ASSIGN(Listing listing, run.folder().List());
    ARBO_TRY(run.CheckOwnFiles(listing));
    if (out.stop != Outcome::Stop::kNone) return {};
    // Removing and writing files begins only once the check of this replica's files has passed.
    run.folder().RemoveStaleTemporaries();
    ARBO_TRY(run.WriteLostFiles(listing));
    ARBO_TRY(run.Receive(listing));
    ARBO_TRY(run.Send());
    return run.Publish();
  };
  if (auto done = steps(); !done) {
    out.stop = Outcome::Stop::kFailed;
    out.error = std::move(done).error();
  }
  return out;
}

}  // namespace syncing

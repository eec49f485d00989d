#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "db/recorder.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

#include "base/try.h"
#include "db/binding.h"
#include "db/changeset_writer.h"
#include "db/history_file.h"
#include "db/journal.h"
#include "db/statement.h"

namespace db {

namespace {

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// SQLite's locks on a file (os_unix.c): bytes from the pending byte on,
// the shared range last.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kLockBytes = 2 + 510;

// How long a commit waits, at most, for another program's reader of the
// history before the change goes on without its record.
constexpr std::chrono::milliseconds kReaderWait{200};

// Room a record takes beyond three times its size.
constexpr uint64_t kRoomBeyond = 256 * 1024;

// Transactions begun anew for the history's sake, at most, in a row.
constexpr int kMostRestarts = 3;

// Bytes of a record written into its row at a time.
constexpr int kBlobPiece = 256 * 1024;

// A piece of the record of rows written Unwatched grows by appending up to
// about this size; then the next piece begins.
constexpr size_t kRecordPiece = 64 * 1024;

}  // namespace

void Recorder::SessionDeleter::operator()(sqlite3_session* s) const { sqlite3session_delete(s); }

Recorder::Recorder(sqlite3* conn, StatementCache& stmts, std::string historyFile,
                   std::string command, NotRecordedFunc notRecorded, SetAsideFunc setAside)
    : conn_(conn),
      stmts_(stmts),
      historyFile_(std::move(historyFile)),
      command_(std::move(command)),
      notRecorded_(std::move(notRecorded)),
      setAside_(std::move(setAside)) {}

Recorder::~Recorder() {
  // Outside a transaction: the connection holds no lock on the file that
  // closing this descriptor could drop.
  if (fd_ >= 0) ::close(fd_);
}

void Recorder::notRecorded(const Error& why) {
  if (told_) return;
  told_ = true;
  if (notRecorded_) notRecorded_(why);
}

bool Recorder::Attached() const { return state_ == FileState::Empty || state_ == FileState::Ready; }

void Recorder::detach() {
  if (Attached()) DetachHistory(stmts_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Recorder::breakOff(Error why) {
  state_ = FileState::Broken;
  broken_ = std::move(why);
}

void Recorder::BeforeBegin() {
  if (state_ != FileState::NotAttached) return;
  struct stat st {};
  const bool exists = ::stat(historyFile_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    breakOff(Error("the history file is not a regular file"));
    return;
  }
  auto attached = AttachHistory(conn_, stmts_, historyFile_, true);
  if (!attached) {
    breakOff(attached.error().code == SQLITE_BUSY ? Error(kHistoryLocked) : attached.error());
    return;
  }
  created_ = !exists;
  fd_ = ::open(historyFile_.c_str(), O_RDONLY | O_CLOEXEC);
  state_ = *attached == HistoryState::Empty ? FileState::Empty : FileState::Ready;
}

bool Recorder::sameFile() const {
  if (fd_ < 0) return true;
  struct stat open {};
  struct stat named {};
  if (::fstat(fd_, &open) != 0) return true;
  if (::stat(historyFile_.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool Recorder::LockedByOthers() const {
  if (fd_ < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kPendingByte;
  lock.l_len = kLockBytes;
  // Locks of this process are never reported: only other programs'.
  return ::fcntl(fd_, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

bool Recorder::readByOthers() const {
  const auto until = std::chrono::steady_clock::now() + kReaderWait;
  while (true) {
    if (!LockedByOthers()) return false;
    if (std::chrono::steady_clock::now() >= until) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Recorder::Next Recorder::Began() {
  dropped_ = false;
  storing_ = Unrecorded{};
  written_.clear();
  action_ = Action::None;
  if (Attached()) {
    auto restart = [&](Action a) {
      action_ = restarts_ < kMostRestarts ? a : Action::Drop;
      return Next::Restart;
    };
    if (!sameFile()) {
      broken_ = Error("the history file was replaced while in use");
      return restart(Action::Reattach);
    }
    if (readByOthers()) {
      broken_ = Error(kHistoryInUse);
      return restart(Action::Drop);
    }
    auto counter = ReadChangeCounter(conn_);
    if (!counter) {
      broken_ = counter.error();
      return restart(Action::Drop);
    }
    counter_ = *counter;
    if (state_ == FileState::Ready) {
      auto belongs = CheckBinding(stmts_, counter_);
      if (!belongs) {
        broken_ = belongs.error();
        return restart(Action::Drop);
      }
      if (*belongs == Belonging::Foreign) return restart(Action::SetAside);
    }
  }
  sqlite3_session* s = nullptr;
  int rc = sqlite3session_create(conn_, "main", &s);
  session_.reset(s);
  if (rc == SQLITE_OK) rc = sqlite3session_attach(s, "nodes");
  if (rc == SQLITE_OK) rc = sqlite3session_attach(s, "links");
  if (rc != SQLITE_OK) {
    session_.reset();
    notRecorded(Error::FromSqlite(conn_, rc));
  }
  return Next::Go;
}

void Recorder::Restart() {
  ++restarts_;
  session_.reset();
  written_.clear();
  const Action action = std::exchange(action_, Action::None);
  if (action == Action::None) return;
  detach();
  switch (action) {
    case Action::None:
    case Action::Reattach:
      state_ = FileState::NotAttached;
      return;
    case Action::Drop:
      breakOff(broken_ ? *broken_ : Error("the history file cannot be used"));
      return;
    case Action::SetAside:
      break;
  }
  // The file is kept under the first free name of history.db.1, .2, ...,
  // never over another; a process that kept it aside first has moved it.
  state_ = FileState::NotAttached;
  for (int n = 1; n < 1000; ++n) {
    const std::string aside = historyFile_ + "." + std::to_string(n);
    if (::link(historyFile_.c_str(), aside.c_str()) == 0) {
      ::unlink(historyFile_.c_str());
    } else if (errno == EEXIST) {
      continue;
    } else if (errno == ENOENT) {
      return;
    } else if (::access(aside.c_str(), F_OK) != 0 && errno == ENOENT &&
               ::rename(historyFile_.c_str(), aside.c_str()) == 0) {
      // A file system without hard links.
    } else {
      breakOff(Error(std::string("the history file does not belong to this database and cannot "
                                 "be kept aside: ") +
                     std::strerror(errno)));
      return;
    }
    if (setAside_) setAside_(aside);
    return;
  }
  breakOff(Error("the history file does not belong to this database and cannot be kept aside"));
}

void Recorder::HistoryLocked() {
  detach();
  breakOff(Error(kHistoryLocked));
}

void Recorder::LeaveWal() {
  if (auto st = ::db::LeaveWal(stmts_, "history", "history.db"); !st) {
    detach();
    breakOff(st.error());
  }
}

void Recorder::dropIfUnused() {
  if (!created_ || state_ != FileState::Empty || pendingTables_ || dropped_) return;
  if (sqlite3_get_autocommit(conn_) != 0) return;  // no lock held
  auto query = stmts_.Run("SELECT count(*) FROM history.sqlite_master");
  if (!query) return;
  auto row = query->Next();
  if (!row || !*row || query->Int64(0) != 0) return;
  if (!sameFile()) return;
  if (::unlink(historyFile_.c_str()) == 0) dropped_ = true;
}

Status Recorder::BeforeCommit() {
  if (!session_) {
    dropIfUnused();
    return {};
  }
  int size = 0;
  void* data = nullptr;
  int rc = sqlite3session_changeset(session_.get(), &size, &data);
  SqliteBuffer changeset(data);
  session_.reset();
  // The record: the session's changes, or the rows written Unwatched
  // alone, or both as one (a row written Unwatched that the session saw
  // changed after comes with its last values).
  std::vector<std::string> written = std::exchange(written_, {});
  if (rc == SQLITE_OK && !written.empty()) {
    if (size == 0) {
      // Those rows alone: their record as it was written, not a copy (a
      // restore writes megabytes of it in one transaction).
      changeset.reset();
      size_t total = 0;
      for (const std::string& piece : written) total += piece.size();
      if (total > static_cast<size_t>(std::numeric_limits<int>::max())) {
        rc = SQLITE_TOOBIG;
      } else {
        size = static_cast<int>(total);
      }
    } else {
      sqlite3_changegroup* group = nullptr;
      rc = sqlite3changegroup_new(&group);
      for (std::string& piece : written) {
        if (rc != SQLITE_OK) break;
        rc = sqlite3changegroup_add(group, static_cast<int>(piece.size()), piece.data());
      }
      if (rc == SQLITE_OK) rc = sqlite3changegroup_add(group, size, data);
      void* merged = nullptr;
      int mergedSize = 0;
      if (rc == SQLITE_OK) rc = sqlite3changegroup_output(group, &mergedSize, &merged);
      sqlite3changegroup_delete(group);
      changeset = SqliteBuffer(merged);
      size = mergedSize;
      written.clear();
    }
  }
  if (rc != SQLITE_OK) {
    notRecorded(Error::FromSqlite(conn_, rc));
    dropIfUnused();
    return {};
  }
  if (size == 0) {  // nothing changed
    dropIfUnused();
    return {};
  }
  if (state_ == FileState::Broken) {
    notRecorded(*broken_);
    return {};
  }
  // Kept until the commit is done: the history is in the commit (a file
  // just made gets its first page written even without a record), and
  // should the commit fail as it writes it, the change is made again
  // without the history.
  storing_ = Unrecorded{std::move(changeset), std::move(written), size, counter_};
  if (!roomFor(size)) {
    // The commit would fail as it wrote the record, taking the change
    // with it.
    notRecorded(Error("no room for the history file: the disk is full"));
    dropIfUnused();
    return {};
  }
  if (auto st = store(storing_); !st) {
    if (sqlite3_get_autocommit(conn_) != 0) return st;
    dropIfUnused();
    breakOff(st.error());
    notRecorded(st.error());
  }
  return {};
}

std::optional<Recorder::Unrecorded> Recorder::TakeUnrecorded(Error why) {
  if (storing_.size == 0) return std::nullopt;
  Unrecorded change = std::exchange(storing_, Unrecorded{});
  const bool wasEmpty = state_ == FileState::Empty;
  // Detached whatever the state says: a history given up inside the failed
  // transaction is still attached, and would be in the next commit.
  if (sqlite3_db_filename(conn_, "history") != nullptr) DetachHistory(stmts_);
  detach();
  breakOff(std::move(why));
  // A file this run created for the record holds nothing now.
  struct stat st {};
  if (created_ && wasEmpty && ::stat(historyFile_.c_str(), &st) == 0 && st.st_size == 0) {
    ::unlink(historyFile_.c_str());
  }
  return change;
}

void Recorder::BeforeRollback() { dropIfUnused(); }

bool Recorder::roomFor(int size) const {
  struct statvfs fs {};
  if (fd_ < 0 || ::fstatvfs(fd_, &fs) != 0) return true;
  // The record goes into the journal and into the file, with pages of the
  // index and of the runs around it.
  const uint64_t needed = 3 * static_cast<uint64_t>(size) + kRoomBeyond;
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize >= needed;
}

void Recorder::Committed() {
  storing_ = Unrecorded{};
  hints_ = {};
  run_ = pendingRun_;
  if (pendingTables_) state_ = FileState::Ready;
  pendingTables_ = false;
  restarts_ = 0;
  if (std::exchange(dropped_, false)) {
    detach();
    state_ = FileState::NotAttached;
    created_ = false;
  }
}

void Recorder::Abandoned() {
  hints_ = {};
  session_.reset();
  written_.clear();
  pendingRun_ = run_;
  pendingTables_ = false;
  if (std::exchange(dropped_, false)) {
    detach();
    state_ = FileState::NotAttached;
    created_ = false;
  }
}

Status Recorder::Unwatched(const std::function<Status(ChangesetWriter*)>& write) {
  if (!session_) return write(nullptr);
  ChangesetWriter record;
  sqlite3session_enable(session_.get(), 0);
  Status written = write(&record);
  sqlite3session_enable(session_.get(), 1);
  if (written && !record.Empty()) {
    // Small records (a row at a time) join the last piece.
    if (!written_.empty() && written_.back().size() < kRecordPiece) {
      written_.back() += record.Bytes();
    } else {
      written_.push_back(record.Take());
    }
  }
  return written;
}

const void* Recorder::Unrecorded::Data() {
  if (changeset) return changeset.get();
  if (pieces.size() > 1) {
    std::string whole;
    whole.reserve(static_cast<size_t>(size));
    for (const std::string& piece : pieces) whole += piece;
    pieces.assign(1, std::move(whole));
  }
  return pieces.empty() ? nullptr : pieces.front().data();
}

Status Recorder::store(Unrecorded& record) {
  ARBO_TRY(stmts_.Exec("SAVEPOINT record"));
  auto st = storeParts(record);
  if (!st) {
    pendingRun_ = run_;
    pendingTables_ = false;
    if (sqlite3_get_autocommit(conn_) == 0) {
      (void)stmts_.Exec("ROLLBACK TO record");
      (void)stmts_.Exec("RELEASE record");
    }
    return st;
  }
  return stmts_.Exec("RELEASE record");
}

Status Recorder::storeParts(Unrecorded& record) {
  const int size = record.size;
  if (state_ == FileState::Empty && !pendingTables_) {
    ARBO_TRY(CreateHistoryTables(stmts_));
    pendingTables_ = true;
  }
  ARBO_TRY_ASSIGN(auto run, runForPart());

  // The row is made with room for the changeset, which is then written
  // into it: bound as a value, the whole changeset would be copied once
  // more into the row's record before it went to the pages.
  ARBO_TRY(stmts_.Exec("INSERT INTO history.parts (run_id, part_changeset) VALUES (?, zeroblob(?))",
                       {run, static_cast<int64_t>(size)}));
  sqlite3_blob* raw = nullptr;
  int rc = sqlite3_blob_open(conn_, "history", "parts", "part_changeset", stmts_.LastInsertID(), 1,
                             &raw);
  std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> blob(raw, sqlite3_blob_close);
  if (record.changeset) {
    const auto* bytes = static_cast<const char*>(record.changeset.get());
    for (int at = 0; rc == SQLITE_OK && at < size; at += kBlobPiece) {
      rc = sqlite3_blob_write(blob.get(), bytes + at, std::min(kBlobPiece, size - at), at);
    }
  } else {
    int at = 0;
    for (const std::string& piece : record.pieces) {
      if (rc != SQLITE_OK) break;
      const int n = static_cast<int>(piece.size());
      rc = sqlite3_blob_write(blob.get(), piece.data(), n, at);
      at += n;
    }
  }
  if (rc == SQLITE_OK) rc = sqlite3_blob_close(blob.release());
  if (rc != SQLITE_OK) return std::unexpected(Error::FromSqlite(conn_, rc));
  // The commit raises graph.db's counter by one: the history belongs to
  // the file as this transaction leaves it.
  ARBO_TRY_ASSIGN(auto anchor, ReadAnchor(stmts_));
  ARBO_TRY(StoreBinding(stmts_, GraphMark{(counter_ + 1) & 0xffffffff, std::move(anchor)}));
  // Read whole by sync only (the pieces are joined for it then).
  ARBO_TRY_ASSIGN(const bool joined, SyncJoined(stmts_));
  if (joined) {
    ARBO_TRY(RecordIntents(stmts_, record.Data(), size, hints_, (counter_ + 1) & 0xffffffff));
  }
  pendingRun_ = run;
  return {};
}

Result<int64_t> Recorder::runForPart() {
  if (pendingRun_ != 0) {
    // A run undone (or dropped, or begun to be undone) while this one went
    // on gets no more parts: what follows is a run of its own.
    ARBO_TRY_ASSIGN(auto query,
                    stmts_.Run("SELECT 1 FROM history.runs WHERE run_id = ? AND run_undone IS "
                               "NULL AND NOT EXISTS (SELECT 1 FROM history.parts WHERE run_id = ? "
                               "AND part_undone IS NOT NULL)",
                               {pendingRun_, pendingRun_}));
    ARBO_TRY_ASSIGN(auto row, query.Next());
    if (row) return pendingRun_;
  }
  ARBO_TRY(stmts_.Exec("INSERT INTO history.runs (run_time, run_command) VALUES (?, ?)",
                       {nowSeconds(), command_}));
  const int64_t run = stmts_.LastInsertID();
  // Run numbers follow each other without gaps (AUTOINCREMENT, and a
  // rolled-back insert takes its number back), so these are the oldest.
  const int64_t dropped = run - kKeptRuns;
  if (dropped > 0) ARBO_TRY(dropOldRuns(dropped));
  return run;
}

Status Recorder::dropOldRuns(int64_t last) {
  // A run that is still going on (a large import, say, while other commands
  // record runs by the thousand) is older by its number than the runs kept,
  // yet has parts newer than theirs: it is spared, or its first parts would
  // go and undo would take back only the rest of it. Spared is a run with a
  // part newer than the newest part of some run kept.
  ARBO_TRY_ASSIGN(auto newest, stmts_.Run("SELECT min(last) FROM (SELECT max(part_id) AS last FROM "
                                          "history.parts WHERE run_id > ? GROUP BY run_id)",
                                          {last}));
  ARBO_TRY_ASSIGN(auto row, newest.Next());
  const int64_t spareAfter = row && newest.Type(0) != SQLITE_NULL ? newest.Int64(0) : INT64_MAX;
  ARBO_TRY(stmts_.Exec(
      "DELETE FROM history.parts WHERE run_id <= ? AND run_id NOT IN (SELECT run_id FROM "
      "history.parts WHERE run_id <= ? AND part_id > ?)",
      {last, last, spareAfter}));
  return stmts_.Exec(
      "DELETE FROM history.runs WHERE run_id <= ? AND run_id NOT IN (SELECT run_id FROM "
      "history.parts WHERE run_id <= ?)",
      {last, last});
}

}  // namespace db

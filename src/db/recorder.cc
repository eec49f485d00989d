#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "db/recorder.h"

#include <sqlite3.h>

#include <chrono>
#include <utility>

#include "base/try.h"
#include "db/history_file.h"
#include "db/statement.h"

namespace db {

namespace {

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void Recorder::SessionDeleter::operator()(sqlite3_session* s) const { sqlite3session_delete(s); }

Recorder::Recorder(sqlite3* conn, StatementCache& stmts, std::string historyFile,
                   std::string command, NotRecordedFunc notRecorded)
    : conn_(conn),
      stmts_(stmts),
      historyFile_(std::move(historyFile)),
      command_(std::move(command)),
      notRecorded_(std::move(notRecorded)) {}

Recorder::~Recorder() = default;

void Recorder::notRecorded(const Error& why) {
  if (told_) return;
  told_ = true;
  if (notRecorded_) notRecorded_(why);
}

void Recorder::BeforeBegin() {
  if (state_ != FileState::NotAttached) return;
  auto attached = AttachHistory(conn_, stmts_, historyFile_, true);
  if (!attached) {
    state_ = FileState::Broken;
    broken_ = attached.error();
    return;
  }
  state_ = *attached == HistoryState::Ready ? FileState::Ready : FileState::Empty;
}

void Recorder::Began() {
  sqlite3_session* s = nullptr;
  int rc = sqlite3session_create(conn_, "main", &s);
  session_.reset(s);
  if (rc == SQLITE_OK) rc = sqlite3session_attach(s, "nodes");
  if (rc == SQLITE_OK) rc = sqlite3session_attach(s, "links");
  if (rc != SQLITE_OK) {
    session_.reset();
    notRecorded(Error::FromSqlite(conn_, rc));
  }
}

Status Recorder::BeforeCommit() {
  if (!session_) return {};
  int size = 0;
  void* data = nullptr;
  int rc = sqlite3session_changeset(session_.get(), &size, &data);
  SqliteBuffer changeset(data);
  session_.reset();
  if (rc != SQLITE_OK) {
    notRecorded(Error::FromSqlite(conn_, rc));
    return {};
  }
  if (size == 0) return {};  // nothing changed
  if (state_ == FileState::Broken) {
    notRecorded(*broken_);
    return {};
  }
  if (auto st = store(changeset.get(), size); !st) {
    if (sqlite3_get_autocommit(conn_) != 0) return st;
    state_ = FileState::Broken;
    broken_ = st.error();
    notRecorded(st.error());
  }
  return {};
}

void Recorder::Committed() {
  run_ = pendingRun_;
  if (pendingTables_) state_ = FileState::Ready;
  pendingTables_ = false;
}

void Recorder::Abandoned() {
  session_.reset();
  pendingRun_ = run_;
  pendingTables_ = false;
}

Status Recorder::store(const void* changeset, int size) {
  ARBO_TRY(stmts_.Exec("SAVEPOINT record"));
  auto st = storeParts(changeset, size);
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

Status Recorder::storeParts(const void* changeset, int size) {
  if (state_ == FileState::Empty && !pendingTables_) {
    ARBO_TRY(CreateHistoryTables(stmts_));
    pendingTables_ = true;
  }
  ARBO_TRY_ASSIGN(auto run, runForPart());

  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(
      conn_, "INSERT INTO history.parts (run_id, part_changeset) VALUES (?, ?)", -1, &raw, nullptr);
  Statement insert(raw);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(raw, 1, run);
  if (rc == SQLITE_OK) rc = sqlite3_bind_blob(raw, 2, changeset, size, SQLITE_STATIC);
  if (rc == SQLITE_OK) rc = sqlite3_step(raw);
  if (rc != SQLITE_DONE) return std::unexpected(Error::FromSqlite(conn_, rc));
  pendingRun_ = run;
  return {};
}

Result<int64_t> Recorder::runForPart() {
  if (pendingRun_ != 0) {
    // A run undone (or dropped) while this one went on gets no more parts:
    // what follows is a run of its own.
    ARBO_TRY_ASSIGN(auto query, stmts_.Run("SELECT 1 FROM history.runs WHERE run_id = ? AND "
                                           "run_undone IS NULL",
                                           {pendingRun_}));
    ARBO_TRY_ASSIGN(auto row, query.Next());
    if (row) return pendingRun_;
  }
  ARBO_TRY(stmts_.Exec("INSERT INTO history.runs (run_time, run_command) VALUES (?, ?)",
                       {nowSeconds(), command_}));
  const int64_t run = stmts_.LastInsertID();
  // Run numbers follow each other without gaps (AUTOINCREMENT, and a
  // rolled-back insert takes its number back), so these are the oldest.
  const int64_t dropped = run - kKeptRuns;
  if (dropped > 0) {
    ARBO_TRY(stmts_.Exec("DELETE FROM history.parts WHERE run_id <= ?", {dropped}));
    ARBO_TRY(stmts_.Exec("DELETE FROM history.runs WHERE run_id <= ?", {dropped}));
  }
  return run;
}

}  // namespace db

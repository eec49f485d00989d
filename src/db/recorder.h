// Records the changes of a run's write transactions in the history file
// (history.h). The transaction functions of the handle (db.cc) call it at
// four points, so that every operation that writes in a transaction is
// recorded, however it is written:
//
//   BeforeBegin  outside a transaction, before BEGIN: attaches the history
//                file the first time (SQLite attaches only between
//                transactions).
//   Began        after BEGIN: starts a session on nodes and links.
//   BeforeCommit before COMMIT: stores the session's changeset, when not
//                empty, as the next part of the run; so the change and its
//                record commit together.
//   Committed / Abandoned  after COMMIT, or after the rollback.
//
// A history file that cannot be attached, read or written never stops the
// change: it is stored without its record, and notRecorded hears why, once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/error.h"
#include "db/history.h"

struct sqlite3;
struct sqlite3_session;

namespace db {

class StatementCache;

class Recorder {
 public:
  Recorder(sqlite3* conn, StatementCache& stmts, std::string historyFile, std::string command,
           NotRecordedFunc notRecorded);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void BeforeBegin();
  void Began();
  // Fails only when SQLite ended the transaction while the record was being
  // stored: then the change is gone too, and the failure is the caller's.
  [[nodiscard]] Status BeforeCommit();
  void Committed();
  void Abandoned();

 private:
  enum class FileState { NotAttached, Empty, Ready, Broken };

  // Stores the changeset as a part of the run, in a savepoint of the open
  // transaction: on failure nothing of the record is left in it.
  [[nodiscard]] Status store(const void* changeset, int size);
  [[nodiscard]] Status storeParts(const void* changeset, int size);
  // The run this part belongs to: the run's own when it is still kept and
  // not undone, else a new one.
  [[nodiscard]] Result<int64_t> runForPart();
  void notRecorded(const Error& why);

  struct SessionDeleter {
    void operator()(sqlite3_session* s) const;
  };

  sqlite3* conn_;
  StatementCache& stmts_;
  std::string historyFile_;
  std::string command_;
  NotRecordedFunc notRecorded_;
  bool told_ = false;  // notRecorded_ called already

  FileState state_ = FileState::NotAttached;
  std::optional<Error> broken_;  // why, when Broken
  std::unique_ptr<sqlite3_session, SessionDeleter> session_;
  int64_t run_ = 0;             // the run's number once a part is committed
  int64_t pendingRun_ = 0;      // the run of the part in the open transaction
  bool pendingTables_ = false;  // the open transaction created the tables
};

}  // namespace db

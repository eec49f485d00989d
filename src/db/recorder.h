// Records the changes of a run's write transactions in the history file
// (history.h). The transaction functions of the handle (db.cc) call it at
// these points, so that every operation that writes in a transaction is
// recorded, however it is written:
//
//   BeforeBegin  outside a transaction, before BEGIN: attaches the history
//                file when it is not (SQLite attaches only between
//                transactions).
//   Began        after BEGIN, with both files' write locks: checks that the
//                file attached is still the one of that name, that no other
//                program reads it (a reader would hold up the commit), and
//                that it belongs to this graph.db (binding.h); then starts a
//                session on nodes and links. When it answers Restart, the
//                transaction is rolled back and Restart called, outside it,
//                to do what the check asked (attach anew, keep the file
//                aside, go on without it), and the transaction begins anew.
//   BeforeCommit before COMMIT: stores the session's changeset, when not
//                empty, as the next part of the run, and the binding; so
//                the change and its record commit together.
//   BeforeRollback before ROLLBACK.
//   Committed / Abandoned  after COMMIT, or after the rollback.
//
// A history file that cannot be attached, read or written, or that another
// program holds locked, never stops the change: it is stored without its
// record, and notRecorded hears why, once. The lock of the history is never
// waited for behind: a BEGIN that finds it locked (HistoryLocked) goes on
// without it, and a reader is waited for a moment only.
//
// The file is created only when a record is stored in it: SQLite creates
// it when it is attached, and a transaction that stores nothing in a file
// it created deletes it again, while it holds its locks (another process
// that attached it meanwhile sees at Began that the name names no longer
// the file it has, and attaches anew).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/error.h"
#include "db/history.h"
#include "db/history_file.h"
#include "db/intents.h"

struct sqlite3;
struct sqlite3_session;

namespace db {

class ChangesetWriter;
class StatementCache;

class Recorder {
 public:
  Recorder(sqlite3* conn, StatementCache& stmts, std::string historyFile, std::string command,
           NotRecordedFunc notRecorded, SetAsideFunc setAside);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  enum class Next { Go, Restart };

  void BeforeBegin();
  [[nodiscard]] Next Began();
  void Restart();
  // The BEGIN failed while the history's lock was held by another program:
  // the run goes on without the history. Outside a transaction.
  void HistoryLocked();
  // The history is in WAL mode: set back, or the run goes on without it.
  // Outside a transaction.
  void LeaveWal();
  // Whether the history is attached to the connection.
  bool Attached() const;
  // Whether another process holds a lock on the history now: during a
  // commit, a reader that the commit waits for.
  bool LockedByOthers() const;
  const std::string& File() const { return historyFile_; }
  // Fails only when SQLite ended the transaction while the record was being
  // stored: then the change is gone too, and the failure is the caller's
  // (see TakeUnrecorded).
  [[nodiscard]] Status BeforeCommit();
  void BeforeRollback();
  void Committed();
  void Abandoned();
  // The open transaction checks (time) or unchecks (none) the node as such:
  // sync records it as an intent (intents.h).
  void NoteCheck(int64_t id, std::optional<int64_t> time) { hints_.checks.emplace_back(id, time); }

  // A change whose transaction failed with its record, to be made again
  // without it: its changeset, and graph.db's change counter when the
  // transaction began (the change may be made again only onto the file as
  // it was then).
  struct Unrecorded {
    SqliteBuffer changeset;           // SQLite's, or else
    std::vector<std::string> pieces;  // the record of rows written Unwatched alone
    int size = 0;
    int64_t counter = 0;
    // The changeset in one piece (the pieces joined for it).
    const void* Data();
  };
  // After a transaction that stored a record failed to store it or to
  // commit (and is over): the change, and the history is given up for the
  // rest of the run, for the reason given. Nothing when the transaction
  // stored no record. Outside a transaction.
  [[nodiscard]] std::optional<Unrecorded> TakeUnrecorded(Error why);

  // Rows that their writer records itself (PutRows): while write runs, the
  // session does not watch the changes, and what write put in the
  // ChangesetWriter joins the transaction's record, ahead of the session's
  // changes, once it succeeded. A writer that may change rows the session
  // saw earlier in the transaction must not be run so. Without a session
  // (nothing is recorded) write gets none.
  [[nodiscard]] Status Unwatched(const std::function<Status(ChangesetWriter*)>& write);

 private:
  enum class FileState { NotAttached, Empty, Ready, Broken };
  // What Restart does.
  enum class Action { None, Reattach, Drop, SetAside };

  // Stores the changeset as a part of the run, in a savepoint of the open
  // transaction: on failure nothing of the record is left in it.
  [[nodiscard]] Status store(Unrecorded& record);
  [[nodiscard]] Status storeParts(Unrecorded& record);
  // The run this part belongs to: the run's own when it is still kept and
  // no part of it undone, else a new one.
  [[nodiscard]] Result<int64_t> runForPart();
  // Drops the runs numbered up to last, but for those still recorded into.
  [[nodiscard]] Status dropOldRuns(int64_t last);
  void notRecorded(const Error& why);
  // Detaches the file and closes the descriptor kept on it.
  void detach();
  // Goes on without the history, for the reason given.
  void breakOff(Error why);
  // Deletes the file when this run created it and nothing is stored in it.
  void dropIfUnused();
  // Whether another process holds a lock on the history that a commit
  // would wait for; waits a moment for readers to go.
  bool readByOthers() const;
  bool sameFile() const;
  // Whether the history's file system has room for a record of the size.
  bool roomFor(int size) const;

  struct SessionDeleter {
    void operator()(sqlite3_session* s) const;
  };

  sqlite3* conn_;
  StatementCache& stmts_;
  std::string historyFile_;
  std::string command_;
  NotRecordedFunc notRecorded_;
  SetAsideFunc setAside_;
  bool told_ = false;  // notRecorded_ called already

  FileState state_ = FileState::NotAttached;
  std::optional<Error> broken_;  // why, when Broken
  Action action_ = Action::None;
  int fd_ = -1;           // the attached file, for its identity and its locks
  bool created_ = false;  // this run created the file when it attached it
  bool dropped_ = false;  // the open transaction deleted the file unused
  int restarts_ = 0;      // transactions begun anew for the history
  int64_t counter_ = 0;   // graph.db's change counter when the transaction began
  std::unique_ptr<sqlite3_session, SessionDeleter> session_;
  int64_t run_ = 0;             // the run's number once a part is committed
  Unrecorded storing_;          // the change of the part in the open transaction
  int64_t pendingRun_ = 0;      // the run of the part in the open transaction
  bool pendingTables_ = false;  // the open transaction created the tables
  IntentHints hints_;           // the open transaction's, for sync
  // The record of the rows written Unwatched, a piece for each write: a
  // restore writes megabytes of it in one transaction, which one string
  // would hold twice over as it grew.
  std::vector<std::string> written_;
};

}  // namespace db

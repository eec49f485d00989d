// The handle itself: opening with the connection settings, closing, and the
// transaction discipline of every multi-statement operation.
#include "db/db_impl.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include <fmt/format.h>

#include "base/try.h"
#include "db/journal.h"
#include "db/read_route.h"
#include "db/recorder.h"
#include "db/row_cache.h"
#include "db/statement.h"
#include "db/sync_vfs.h"

namespace db {

namespace {

// Pauses between tries. The first comes soon, for a lock held only for a
// moment (a reader's short transaction, a commit). After it the pauses start
// at kFirstPause and halve with every kHalving of waiting, down to
// kLastPause: the longer a connection has waited, the more often it tries.
constexpr std::chrono::milliseconds kQuickPause{1};
constexpr std::chrono::microseconds kFirstPause{20000};
constexpr std::chrono::microseconds kLastPause{1000};
constexpr std::chrono::milliseconds kHalving{700};

// How long a BEGIN that holds graph.db's lock waits for the history's.
constexpr std::chrono::milliseconds kHistoryWait{100};

}  // namespace

DatabaseImpl::DatabaseImpl(sqlite3* conn)
    : DB(conn),
      stmts_(std::make_unique<StatementCache>(conn)),
      rows_(std::make_unique<RowCache>(*stmts_)),
      route_(std::make_unique<ReadRoute>(*rows_)) {}

void DatabaseImpl::LastLoad() { route_->LastLoad(); }

DatabaseImpl::~DatabaseImpl() {
  if (DB == nullptr) return;
  recorder_.reset();
  inserters_.reset();
  stmts_->Clear();
  sqlite3_close_v2(DB);
}

Result<std::unique_ptr<Database>> Database::New(const std::string& filename) {
  return DatabaseImpl::Open(filename);
}

Result<std::unique_ptr<DatabaseImpl>> DatabaseImpl::Open(const std::string& filename) {
  sqlite3* conn = nullptr;
  // The program has one thread, so the connection goes without SQLite's
  // per-call mutex, which would otherwise be taken at every column read.
  int rc = sqlite3_open_v2(filename.c_str(), &conn,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           SyncSavingVfs());
  if (rc != SQLITE_OK) {
    Error err = Error::FromSqlite(conn, rc);
    sqlite3_close(conn);
    return std::unexpected(std::move(err));
  }
  // From here on the handle owns the connection and closes it on failure.
  std::unique_ptr<DatabaseImpl> db(new DatabaseImpl(conn));
  sqlite3_extended_result_codes(conn, 1);

  rc = sqlite3_busy_handler(conn, &DatabaseImpl::waitForLock, db.get());
  if (rc != SQLITE_OK) return std::unexpected(Error::FromSqlite(conn, rc));
  ARBO_TRY(db->stmts_->Exec("PRAGMA locking_mode = NORMAL;"));
  // A command reads each table about once, from the snapshot on: a small
  // page cache serves it as well and touches less memory (row_cache.h).
  ARBO_TRY(db->stmts_->Exec(fmt::format("PRAGMA cache_size = -{}", kReadingPageCacheKiB)));
  ARBO_TRY(db->stmts_->Exec("PRAGMA synchronous = NORMAL;"));
  ARBO_TRY(db->init());

  return db;
}

// SQLite's own timeout handler pauses longer and longer between tries (up
// to 100 ms), so under steady contention a process that had waited a while
// kept losing the lock to newcomers, which try again within a millisecond,
// and failed after its 5 s although every transaction was short. Here the
// pause shrinks as the wait grows instead, so the longest waiters try most
// often and take the lock first, much as in a queue.
int DatabaseImpl::waitForLock(void* self, int tries) {
  using std::chrono::milliseconds;
  auto* db = static_cast<DatabaseImpl*>(self);
  auto& since = db->busySince_;
  // A BEGIN that holds graph.db's lock and waits for the history's waits
  // behind another program (an arbo writer takes both, graph.db first), or
  // behind an arbo writer that has let go of graph.db's lock and not yet of
  // the history's: it waits a moment for that, then goes on without the
  // history. So does the first look at the history, when it is attached.
  if (tries == 0) db->historyReadSince_.reset();
  if (db->attaching_ || (db->beginning_ && sqlite3_txn_state(db->DB, "main") == SQLITE_TXN_WRITE &&
                         sqlite3_txn_state(db->DB, "history") != SQLITE_TXN_WRITE)) {
    const auto now = std::chrono::steady_clock::now();
    if (!db->historyHeldUp_) {
      db->historyHeldUp_ = true;
      db->historyWaitSince_ = now;
    }
    if (now - db->historyWaitSince_ >= kHistoryWait) return 0;
    std::this_thread::sleep_for(kQuickPause);
    return 1;
  }
  const auto timeout = db->lockTimeout_;
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) since = now;
  // A commit that another program's reader of the history holds up (a lock
  // of another process on the history at every try, the same moment long)
  // gives up then, and the change is made again without its record. Others
  // look at the history for a millisecond now and then (attaching it): a
  // lock seen once is no reader in the way.
  if (db->committing_ && db->recorder_->LockedByOthers()) {
    if (!db->historyReadSince_) db->historyReadSince_ = now;
    if (now - *db->historyReadSince_ >= kHistoryWait) {
      db->historyHeldUp_ = true;
      return 0;
    }
  } else {
    db->historyReadSince_.reset();
  }
  const auto waited = std::chrono::duration_cast<milliseconds>(now - since);
  if (waited >= timeout) return 0;  // the statement fails as busy

  std::chrono::microseconds pause = kQuickPause;
  if (tries > 0) {
    const double halvings = static_cast<double>(waited.count()) / kHalving.count();
    pause = std::max(kLastPause, std::chrono::microseconds(static_cast<int64_t>(
                                     kFirstPause.count() * std::exp2(-halvings))));
  }
  pause = std::min<std::chrono::microseconds>(pause, timeout - waited);
  std::this_thread::sleep_for(pause);
  return 1;
}

DatabaseImpl::Stats DatabaseImpl::TEST_Stats() const {
  int misses = 0;
  int highest = 0;
  sqlite3_db_status(DB, SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 0);
  return Stats{.statementsRun = stmts_->StatementsRun(),
               .nodesLoaded = nodesLoaded_,
               .snapshotsRead = static_cast<int64_t>(rows_->Reads()),
               .pagesRead = misses,
               .writeTransactions = writeTransactions_,
               .propagated = propagated_};
}

Status DatabaseImpl::Close() {
  if (DB == nullptr) return {};
  recorder_.reset();
  inserters_.reset();
  stmts_->Clear();
  int rc = sqlite3_close(DB);
  if (rc != SQLITE_OK) return std::unexpected(Error::FromSqlite(DB, rc));
  DB = nullptr;
  return {};
}

Status DatabaseImpl::init() {
  ARBO_TRY(stmts_->Exec("PRAGMA foreign_keys = ON"));
  return migrate();
}

// Every write transaction begins here and ends in commitTx or abandonTx:
// the places where a recording run's changes are captured and stored.
//
// A write also sees to it that both files commit together (journal.h):
// one found in WAL mode is set back first (graph.db: or the write is
// refused), and the super-journals of killed commits are cleared once a
// run, under the write lock.
Result<DatabaseImpl::Tx> DatabaseImpl::beginTx(TxMode mode) {
  const bool write = mode == TxMode::Write;
  const bool recorded = write && recorder_;
  const char* begin = write ? "BEGIN IMMEDIATE" : "BEGIN";
  auto rollBack = [&] {
    if (sqlite3_get_autocommit(DB) == 0) (void)stmts_->Exec("ROLLBACK");
  };
  while (true) {
    if (recorded) {
      attaching_ = true;
      historyHeldUp_ = false;
      recorder_->BeforeBegin();
      attaching_ = false;
    }
    historyHeldUp_ = false;
    beginning_ = recorded && recorder_->Attached();
    auto begun = stmts_->Exec(begin);
    beginning_ = false;
    if (!begun) {
      rollBack();
      if (historyHeldUp_ && (begun.error().code == SQLITE_BUSY)) {
        recorder_->HistoryLocked();
        continue;
      }
      return std::unexpected(begun.error());
    }
    if (write) {
      auto mainWal = InWal(*stmts_, "main");
      if (!mainWal) {
        rollBack();
        return std::unexpected(mainWal.error());
      }
      if (*mainWal) {
        rollBack();
        ARBO_TRY(LeaveWal(*stmts_, "main", "graph.db"));
        continue;
      }
      if (sqlite3_db_filename(DB, "history") != nullptr) {
        auto historyWal = InWal(*stmts_, "history");
        if (!historyWal) {
          rollBack();
          return std::unexpected(historyWal.error());
        }
        if (*historyWal) {
          rollBack();
          if (recorded) {
            recorder_->LeaveWal();
          } else {
            ARBO_TRY(LeaveWal(*stmts_, "history", "history.db"));
          }
          continue;
        }
      }
      if (!superJournalsSeen_) {
        superJournalsSeen_ = true;
        const char* history = sqlite3_db_filename(DB, "history");
        RemoveOrphanSuperJournals(sqlite3_db_filename(DB, "main"), history != nullptr ? history
                                                                   : recorder_ ? recorder_->File()
                                                                               : std::string());
      }
    }
    if (recorded && recorder_->Began() == Recorder::Next::Restart) {
      rollBack();
      recorder_->Restart();
      continue;
    }
    break;
  }
  if (write) ++writeTransactions_;
  txChanges_ = stmts_->TotalChanges();
  return Tx();
}

void DatabaseImpl::abandonTx() {
  // The rollback undoes writes the snapshot mirrors; one that wrote nothing
  // leaves it standing. A transaction may be over already: SQLite rolls some
  // failures back itself.
  rows_->RollingBack(txChanges_);
  if (recorder_) recorder_->BeforeRollback();
  if (sqlite3_get_autocommit(DB) == 0) (void)stmts_->Exec("ROLLBACK");
  rows_->TransactionOver();
  if (recorder_) recorder_->Abandoned();
}

Status DatabaseImpl::commitTx() {
  // The record is stored in the transaction it records.
  if (recorder_) {
    // The record's rows are no change to the snapshot of nodes and links.
    if (auto st = rows_->Aside([&] { return recorder_->BeforeCommit(); }); !st) {
      abandonTx();
      return remakeUnrecorded(st.error(), st.error());
    }
  }
  historyHeldUp_ = false;
  committing_ = recorder_ && recorder_->Attached();
  auto committed = stmts_->Exec("COMMIT");
  committing_ = false;
  if (!committed) {
    // A busy commit leaves the transaction open; so can other failures.
    // Roll back so that the connection is never left inside a transaction.
    abandonTx();
    // A commit that failed as it wrote the history (its disk full, say), or
    // that another program's reader of the history held up, must not take
    // the change with it. A commit busy for graph.db's sake is no such
    // failure: making the change again would wait again. Nor is any but a
    // failure to write a file: a constraint, say, is the change's own.
    const int code = committed.error().code & 0xff;
    if (recorder_ && code == SQLITE_BUSY && historyHeldUp_) {
      return remakeUnrecorded(committed.error(), Error(kHistoryInUse));
    }
    if (recorder_ && (code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_CANTOPEN ||
                      code == SQLITE_READONLY || code == SQLITE_NOMEM)) {
      return remakeUnrecorded(committed.error(), committed.error());
    }
    return committed;
  }
  rows_->TransactionOver();
  if (recorder_) recorder_->Committed();
  return {};
}

Status DatabaseImpl::execTxFunc(const TxFunc& body, TxMode mode) {
  if (inOneTx_) return execSavepoint(body);
  ARBO_TRY_ASSIGN(auto tx, beginTx(mode));

  // A snapshot kept from an earlier transaction must be checked against
  // what other connections committed since, before it is used in this one.
  rows_->Began();
  if (auto st = body(tx); !st) {
    // The body's failure is what the caller needs; a failing rollback adds
    // nothing to it.
    abandonTx();
    return st;
  }
  ARBO_TRY(commitTx());
  if (mode == TxMode::Read) rows_->Ended();
  return {};
}

Status DatabaseImpl::execSavepoint(const TxFunc& body) {
  if (oneTxFailure_) return std::unexpected(*oneTxFailure_);
  ARBO_TRY(stmts_->Exec("SAVEPOINT operation"));
  rows_->Began();
  const int64_t changes = stmts_->TotalChanges();
  Tx tx;
  if (auto st = body(tx); !st) {
    if (sqlite3_get_autocommit(DB) != 0) {
      // SQLite rolled the whole transaction back: what the operations
      // before this one wrote is gone too.
      rows_->RollingBack(txChanges_);
      oneTxFailure_ = st.error();
      return st;
    }
    rows_->RollingBack(changes);
    (void)stmts_->Exec("ROLLBACK TO operation");
    (void)stmts_->Exec("RELEASE operation");
    return st;
  }
  if (auto st = stmts_->Exec("RELEASE operation"); !st) {
    rows_->Forget();
    oneTxFailure_ = st.error();
    return st;
  }
  return {};
}

Status DatabaseImpl::InOneTransaction(const std::function<void()>& body) {
  ARBO_TRY(BeginTransaction());
  body();
  return EndTransaction();
}

void DatabaseImpl::yieldLock() {
  // waitForLock pauses kFirstPause at most between two tries.
  std::this_thread::sleep_for(kFirstPause + kQuickPause);
}

Status DatabaseImpl::BeginTransaction(const TxOptions& options) {
  if (options.yieldFirst) yieldLock();
  if (options.manyRows) {
    ARBO_TRY(beginManyRows(options.ownRows));
  } else {
    ARBO_TRY(beginTx(TxMode::Write));
  }
  inOneTx_ = true;
  oneTxFailure_.reset();
  return {};
}

Status DatabaseImpl::EndTransaction() {
  inOneTx_ = false;
  Status ended;
  if (oneTxFailure_) {
    abandonTx();
    ended = std::unexpected(*std::exchange(oneTxFailure_, std::nullopt));
  } else {
    ended = commitTx();
  }
  if (auto over = manyRowsOver(); !over && ended) return over;
  return ended;
}

// Both settings are the connection's and change only between
// transactions: they are set before the BEGIN, and back after the end.
Status DatabaseImpl::beginManyRows(OwnRows* own) {
  auto fail = [&](Error e) -> Status {
    (void)manyRowsOver();
    return std::unexpected(std::move(e));
  };
  manyRows_ = true;
  if (auto st = stmts_->Exec("PRAGMA temp_store = MEMORY"); !st) return fail(st.error());
  const bool unchecked = own != nullptr && !own->othersWrote;
  if (unchecked) {
    foreignKeys_ = false;
    if (auto st = stmts_->Exec("PRAGMA foreign_keys = OFF"); !st) return fail(st.error());
  }
  if (auto begun = beginTx(TxMode::Write); !begun) return fail(begun.error());
  if (!unchecked) return {};
  auto version = [&]() -> Result<int64_t> {
    ARBO_TRY_ASSIGN(auto query, stmts_->Run("PRAGMA main.data_version"));
    ARBO_TRY_ASSIGN(const bool row, query.Next());
    if (!row) return Fail("PRAGMA data_version returned no row");
    return query.Int64(0);
  }();
  if (!version) {
    abandonTx();
    return fail(version.error());
  }
  if (!own->since) own->since = *version;
  if (*version == *own->since) return {};
  // Another connection committed since the run began, and may have removed
  // nodes of it: the keys are checked from here on.
  own->othersWrote = true;
  abandonTx();
  foreignKeys_ = true;
  if (auto st = stmts_->Exec("PRAGMA foreign_keys = ON"); !st) return fail(st.error());
  if (auto begun = beginTx(TxMode::Write); !begun) return fail(begun.error());
  return {};
}

Status DatabaseImpl::manyRowsOver() {
  if (!manyRows_) return {};
  manyRows_ = false;
  Status over = stmts_->Exec("PRAGMA temp_store = DEFAULT");
  if (!foreignKeys_) {
    if (auto st = stmts_->Exec("PRAGMA foreign_keys = ON"); !st) {
      over = st;
    } else {
      foreignKeys_ = true;
    }
  }
  return over;
}

}  // namespace db

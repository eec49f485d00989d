// The handle itself: opening with the connection settings, closing, and the
// transaction discipline of every multi-statement operation.
#include "db/db.h"

#include <sqlite3.h>

#include "db/snapshot.h"
#include "db/statement.h"

namespace db {

Database::Database(sqlite3* conn) : DB(conn), stmts_(std::make_unique<StatementCache>(conn)) {}

Database::~Database() {
  if (DB == nullptr) return;
  stmts_->Clear();
  sqlite3_close_v2(DB);
}

Result<std::unique_ptr<Database>> Database::New(const std::string& filename) {
  sqlite3* conn = nullptr;
  // The program has one thread, so the connection goes without SQLite's
  // per-call mutex, which would otherwise be taken at every column read.
  int rc =
      sqlite3_open_v2(filename.c_str(), &conn,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Error err = Error::FromSqlite(conn, rc);
    sqlite3_close(conn);
    return std::unexpected(std::move(err));
  }
  // From here on the handle owns the connection and closes it on failure.
  std::unique_ptr<Database> db(new Database(conn));
  sqlite3_extended_result_codes(conn, 1);

  rc = sqlite3_busy_timeout(conn, 5000);
  if (rc != SQLITE_OK) return std::unexpected(Error::FromSqlite(conn, rc));
  if (auto st = db->stmts_->Exec("PRAGMA locking_mode = NORMAL;"); !st) {
    return std::unexpected(st.error());
  }
  if (auto st = db->stmts_->Exec("PRAGMA synchronous = NORMAL;"); !st) {
    return std::unexpected(st.error());
  }
  if (auto st = db->init(); !st) return std::unexpected(st.error());

  db->Filename = filename;
  return db;
}

int64_t Database::StatementsRun() const { return stmts_->StatementsRun(); }

Status Database::Close() {
  if (DB == nullptr) return {};
  stmts_->Clear();
  int rc = sqlite3_close(DB);
  if (rc != SQLITE_OK) return std::unexpected(Error::FromSqlite(DB, rc));
  DB = nullptr;
  return {};
}

Status Database::init() {
  if (auto st = stmts_->Exec("PRAGMA foreign_keys = ON"); !st) return st;
  return migrate();
}

Result<Database::Tx> Database::beginTx() {
  if (auto st = stmts_->Exec("BEGIN"); !st) return std::unexpected(st.error());
  return Tx();
}

Status Database::execTxFunc(const TxFunc& body) {
  auto tx = beginTx();
  if (!tx) return std::unexpected(tx.error());

  // A snapshot belongs to one transaction: others may write between two.
  snapshot_.reset();
  Status result = body(*tx);
  snapshot_.reset();
  if (auto st = std::move(result); !st) {
    // The body's failure is what the caller needs; a failing rollback adds
    // nothing to it.
    (void)stmts_->Exec("ROLLBACK");
    return st;
  }

  if (auto st = stmts_->Exec("COMMIT"); !st) {
    // A busy commit leaves the transaction open; so can other failures.
    // Roll back so that the connection is never left inside a transaction.
    if (sqlite3_get_autocommit(DB) == 0) (void)stmts_->Exec("ROLLBACK");
    return st;
  }
  return {};
}

}  // namespace db

/*
 * Runs SQL text on one SQLite connection, compiling it once and reusing the compiled statement. A
 * run looks the text up in the cache, claims the entry or prepares a private statement when that
 * entry is busy, binds the values and returns a Query to step. The Query's destructor gives the
 * claim back through the entry's flag. SQLite failures come back as error values built from the
 * connection and the result code.
 */
#include "db/statement.h"
#include "base/try.h"

#include <sqlite3.h>

namespace db {

namespace {

Status bind(sqlite3* conn, sqlite3_stmt* stmt, std::initializer_list<Value> params) {
  int index = 1;
  for (const Value& v : params) {
    int rc = SQLITE_OK;
    if (const auto* i = std::get_if<int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, index, *i);
    } else if (const auto* s = std::get_if<std::string_view>(&v)) {
      // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's view may die
      // before the first step.
      rc = sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
      rc = sqlite3_bind_null(stmt, index);
    }
    if (rc != SQLITE_OK) return std::unexpected(Error::FromSqlite(conn, rc));
    // SQLite numbers parameters from 1, so {7, Null} binds 7 to the first '?' and NULL to the
    // second.
    ++index;
  }
  return {};
}

}  // namespace

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Query::Query(sqlite3* conn, sqlite3_stmt* stmt, bool* in_use, Statement owned)
    : conn_(conn), stmt_(stmt), in_use_(in_use), owned_(std::move(owned)) {}

Query::Query(Query&& other) noexcept
    : conn_(other.conn_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      in_use_(std::exchange(other.in_use_, nullptr)),
      owned_(std::move(other.owned_)) {}

Query::~Query() {
  // A moved-from Query has no statement and must not release the entry that its successor now
  // holds.
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps bindings, so they need clearing separately.
  sqlite3_clear_bindings(stmt_);
  if (in_use_ != nullptr) *in_use_ = false;
}

Result<bool> Query::Next() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(Error::FromSqlite(conn_, rc));
}

int64_t Query::TakeScanSteps() {
  // The final 1 sets SQLite's counter back to zero, so each call reports only the steps since the
  // previous one.
  return sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
}

Status Query::Exec() {
  while (true) {
    ARBO_TRY_ASSIGN(auto row, Next());
    if (!row) return {};
  }
}

int Query::Type(int col) const { return sqlite3_column_type(stmt_, col); }

int64_t Query::Int64(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string Query::Text(int col) const { return std::string(TextView(col)); }

std::string_view Query::TextView(int col) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (text == nullptr) return {};
  // The size is asked for after sqlite3_column_text, which may convert the value to UTF-8 and so
  // change its byte count.
  return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

Result<Statement> StatementCache::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(conn_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(Error::FromSqlite(conn_, rc));
  return Statement(stmt);
}

Result<Query> StatementCache::Run(std::string_view sql, std::initializer_list<Value> params) {
  ++runs_;
  auto it = entries_.find(sql);
  if (it == entries_.end()) {
    ARBO_TRY_ASSIGN(auto stmt, prepare(sql));
    auto entry = std::make_unique<Entry>();
    entry->stmt = std::move(stmt);
    it = entries_.emplace(std::string(sql), std::move(entry)).first;
  }

  Entry& entry = *it->second;
  if (!entry.in_use) {
    entry.in_use = true;
    // Built before binding: if bind fails, the early return destroys this Query, which resets the
    // statement and clears in_use.
    Query query(conn_, entry.stmt.get(), &entry.in_use, Statement());
    ARBO_TRY(bind(conn_, query.stmt_, params));
    return query;
  }

  // The cached statement is busy with an earlier Query: use a private one.
  ARBO_TRY_ASSIGN(auto stmt, prepare(sql));
  // Taken before the move below, which leaves stmt empty.
  sqlite3_stmt* raw = stmt.get();
  Query query(conn_, raw, nullptr, std::move(stmt));
  ARBO_TRY(bind(conn_, query.stmt_, params));
  return query;
}

Status StatementCache::Exec(std::string_view sql, std::initializer_list<Value> params) {
  ARBO_TRY_ASSIGN(auto query, Run(sql, params));
  return query.Exec();
}

int64_t StatementCache::Changes() const { return sqlite3_changes64(conn_); }

int64_t StatementCache::LastInsertID() const { return sqlite3_last_insert_rowid(conn_); }

int64_t StatementCache::TotalChanges() const { return sqlite3_total_changes64(conn_); }

}  // namespace db

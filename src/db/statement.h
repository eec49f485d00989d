// Prepared statements on one SQLite connection.
//
// Statement owns one prepared statement and finalizes it when destroyed.
// StatementCache prepares each statement text once per connection and hands
// it out as a Query: the statement with its parameters bound, ready to step.
// When the Query ends, the statement is reset and its bindings cleared, so
// the next Query of the same text starts clean. Every value reaches SQLite as
// a bound parameter; no statement text is ever built from values.
//
// A Query must not outlive the cache that made it. When a statement text is
// asked for while an earlier Query of the same text is still alive, the new
// Query gets a statement of its own, finalized when it ends.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "db/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// A parameter value: NULL, a 64-bit integer or a text (copied by SQLite when
// bound).
using Value = std::variant<std::monostate, int64_t, std::string_view>;

inline constexpr std::monostate Null{};

// An optional integer as a parameter: NULL when absent.
inline Value OrNull(std::optional<int64_t> v) { return v ? Value(*v) : Value(Null); }

// Owns one prepared statement.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Statement();
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// One use of a prepared statement: bound, stepped, then reset on destruction.
class Query {
 public:
  Query(Query&& other) noexcept;
  Query& operator=(Query&&) = delete;
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  ~Query();

  // Steps to the next row: true when a row is available, false when the
  // statement has finished; SQLite's error record on failure.
  [[nodiscard]] Result<bool> Next();

  // Steps until the statement has finished, ignoring any rows.
  [[nodiscard]] Status Exec();

  // Columns of the current row, numbered from 0.
  int Type(int col) const;  // SQLITE_INTEGER, SQLITE_TEXT, SQLITE_NULL, ...
  int64_t Int64(int col) const;
  std::string Text(int col) const;
  // The text of the column, valid until the query steps again or ends.
  std::string_view TextView(int col) const;

  // The rows SQLite stepped over in full scans of a table for this
  // statement since the last call (or since it was prepared): the work a
  // query without an index to lead it does.
  int64_t TakeScanSteps();

 private:
  friend class StatementCache;
  Query(sqlite3* conn, sqlite3_stmt* stmt, bool* in_use, Statement owned);

  sqlite3* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool* in_use_ = nullptr;  // the cache entry's flag, when the statement is cached
  Statement owned_;         // the statement, when it is not cached
};

// The prepared statements of one connection, keyed by their text.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* conn) : conn_(conn) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The statement for sql (prepared on first use) with params bound to its
  // '?' places in order.
  [[nodiscard]] Result<Query> Run(std::string_view sql, std::initializer_list<Value> params = {});

  // Runs the statement to its end, ignoring any rows.
  [[nodiscard]] Status Exec(std::string_view sql, std::initializer_list<Value> params = {});

  // The number of rows changed by the last finished INSERT, UPDATE or DELETE.
  int64_t Changes() const;
  // The row identifier of the last successful INSERT.
  int64_t LastInsertID() const;
  // The number of rows inserted, changed or deleted on the connection since
  // it was opened: it changes with every write.
  int64_t TotalChanges() const;

  // The number of statements handed out by Run so far.
  int64_t StatementsRun() const { return runs_; }

  // Finalizes every cached statement; required before closing the connection.
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    Statement stmt;
    bool in_use = false;
  };

  [[nodiscard]] Result<Statement> prepare(std::string_view sql);

  sqlite3* conn_;
  int64_t runs_ = 0;
  // Entries are held by pointer so that the in_use flag a Query points to
  // stays put when the map grows.
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
};

}  // namespace db

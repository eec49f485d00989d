#include "db/history_file.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "base/try.h"
#include "db/statement.h"

namespace db {

void SqliteFree::operator()(void* p) const { sqlite3_free(p); }

namespace {

constexpr int64_t kHistoryVersion = 2;

constexpr std::string_view kCreateRuns =
    "CREATE TABLE IF NOT EXISTS history.runs (\n"
    "\trun_id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "\trun_time INTEGER NOT NULL,\n"
    "\trun_command TEXT NOT NULL,\n"
    "\trun_undone INTEGER DEFAULT NULL\n"
    ")";

constexpr std::string_view kCreateParts =
    "CREATE TABLE IF NOT EXISTS history.parts (\n"
    "\tpart_id INTEGER PRIMARY KEY,\n"
    "\trun_id INTEGER NOT NULL,\n"
    "\tpart_changeset BLOB NOT NULL,\n"
    "\tpart_undone INTEGER DEFAULT NULL\n"
    ")";

constexpr std::string_view kCreateBinding =
    "CREATE TABLE IF NOT EXISTS history.graph (\n"
    "\tgraph_counter INTEGER NOT NULL,\n"
    "\tgraph_anchor BLOB NOT NULL\n"
    ")";

constexpr std::string_view kCreatePartsIndex =
    "CREATE INDEX IF NOT EXISTS history.parts_of_run ON parts (run_id, part_id)";

Result<int64_t> single(StatementCache& stmts, std::string_view sql) {
  ARBO_TRY_ASSIGN(auto query, stmts.Run(sql));
  ARBO_TRY_ASSIGN(auto row, query.Next());
  if (!row) return Fail("no row");
  return query.Int64(0);
}

// The file's state from its version and tables.
Result<HistoryState> readState(StatementCache& stmts) {
  ARBO_TRY_ASSIGN(auto version, single(stmts, "PRAGMA history.user_version"));
  ARBO_TRY_ASSIGN(auto tables, single(stmts, "SELECT count(*) FROM history.sqlite_master"));
  ARBO_TRY_ASSIGN(auto ours, single(stmts,
                                    "SELECT count(*) FROM history.sqlite_master WHERE type = "
                                    "'table' AND name IN ('runs', 'parts')"));
  if (version == 0 && tables == 0) return HistoryState::Empty;
  if (version > kHistoryVersion) return Fail("the history file is of a later version");
  if (version == kHistoryVersion && ours == 2) return HistoryState::Ready;
  if (version == 1 && ours == 2) return HistoryState::Old;
  return Fail("the history file holds something else");
}

Result<HistoryState> check(sqlite3* conn, StatementCache& stmts, bool writable) {
  if (writable && sqlite3_db_readonly(conn, "history") == 1) {
    return Fail("the history file cannot be written");
  }
  // The reads in one read transaction, so that they see the file as it
  // stood at one moment: another process that creates the tables could
  // commit them between two reads made on their own, and a version read
  // before with the tables read after would look like another program's
  // file.
  const bool own = sqlite3_get_autocommit(conn) != 0;
  if (own) ARBO_TRY(stmts.Exec("BEGIN"));
  auto state = readState(stmts);
  if (own && sqlite3_get_autocommit(conn) == 0) (void)stmts.Exec("ROLLBACK");
  return state;
}

// Brings a history of version 1 (no part marked undone, no binding to its
// graph.db) to the current version, in a transaction of its own; another
// process may have done it since it was read.
Result<HistoryState> upgrade(sqlite3* conn, StatementCache& stmts) {
  ARBO_TRY(stmts.Exec("BEGIN IMMEDIATE"));
  Status st = [&]() -> Status {
    ARBO_TRY_ASSIGN(auto version, single(stmts, "PRAGMA history.user_version"));
    if (version != 1) return {};
    ARBO_TRY(stmts.Exec("ALTER TABLE history.parts ADD COLUMN part_undone INTEGER DEFAULT NULL"));
    ARBO_TRY(stmts.Exec(kCreateBinding));
    return stmts.Exec(fmt::format("PRAGMA history.user_version = {}", kHistoryVersion));
  }();
  if (st) st = stmts.Exec("COMMIT");
  if (!st) {
    if (sqlite3_get_autocommit(conn) == 0) (void)stmts.Exec("ROLLBACK");
    return std::unexpected(st.error());
  }
  return check(conn, stmts, true);
}

}  // namespace

Result<HistoryState> AttachHistory(sqlite3* conn, StatementCache& stmts, const std::string& file,
                                   bool writable) {
  ARBO_TRY(stmts.Exec("ATTACH ? AS history", {file}));
  // The same care as the database's own (a setting of the connection, not
  // of the file): one sync fewer at each commit than SQLite's default.
  if (auto st = stmts.Exec("PRAGMA history.synchronous = NORMAL"); !st) {
    DetachHistory(stmts);
    return std::unexpected(st.error());
  }
  auto state = check(conn, stmts, writable);
  if (state && *state == HistoryState::Old && writable) state = upgrade(conn, stmts);
  if (!state) DetachHistory(stmts);
  return state;
}

void DetachHistory(StatementCache& stmts) { (void)stmts.Exec("DETACH history"); }

Status CreateHistoryTables(StatementCache& stmts) {
  for (std::string_view sql : {kCreateRuns, kCreateParts, kCreatePartsIndex, kCreateBinding}) {
    ARBO_TRY(stmts.Exec(sql));
  }
  return stmts.Exec(fmt::format("PRAGMA history.user_version = {}", kHistoryVersion));
}

}  // namespace db

// The history file attached to the connection as schema "history": its
// tables, their version, and the check that a file is one.
//
// Tables (history.db, user_version 1):
//   runs  (run_id, run_time, run_command, run_undone): one row per run;
//          run_undone is when it was undone, NULL while it stands.
//   parts (part_id, run_id, part_changeset): one changeset per committed
//          transaction of a run, in the order committed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "db/error.h"

struct sqlite3;

namespace db {

// Frees a buffer that SQLite allocated (a changeset, say).
struct SqliteFree {
  void operator()(void* p) const;
};
using SqliteBuffer = std::unique_ptr<void, SqliteFree>;

class StatementCache;

enum class HistoryState {
  Empty,  // no table yet: a new file (CreateHistoryTables makes them)
  Ready,  // the tables at the current version
};

// Attaches file as "history", outside any transaction; SQLite creates an
// empty file when it is missing. A file that is no database, has tables of
// something else or of a later version, or (with writable) cannot be
// written, fails with the reason and is detached again.
[[nodiscard]] Result<HistoryState> AttachHistory(sqlite3* conn, StatementCache& stmts,
                                                 const std::string& file, bool writable);

// Detaches the history file; failures are ignored.
void DetachHistory(StatementCache& stmts);

// Creates the tables of an empty history file, inside the open transaction.
// Another process may have created them since the file was found empty:
// then they stay as they are.
[[nodiscard]] Status CreateHistoryTables(StatementCache& stmts);

}  // namespace db

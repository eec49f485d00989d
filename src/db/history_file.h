// The history file attached to the connection as schema "history": its
// tables, their version, and the check that a file is one.
//
// Tables (history.db, user_version 2):
//   runs  (run_id, run_time, run_command, run_undone): one row per run;
//          run_undone is when its last part was undone, NULL while any
//          part stands.
//   parts (part_id, run_id, part_changeset, part_undone): one changeset per
//          committed transaction of a run, in the order committed;
//          part_undone is when it was undone (undo takes a run back part
//          by part, newest first, one transaction each).
//   graph (graph_counter, graph_anchor): at most one row, the graph.db
//          this history belongs to (binding.h), as the last recorded
//          transaction left it.
// A file of version 1 (no part_undone, no graph) is brought to version 2
// when it is attached for writing.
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
  Old,    // version 1: readable; attached for writing, it is upgraded first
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

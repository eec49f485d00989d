// Which graph.db a history belongs to.
//
// graph.db keeps its format, so the history cannot mark it; it is known by
// two things of the file as it stands instead, stored in the history's
// table graph by every recorded transaction, in the transaction itself:
//
//   the counter  SQLite's file change counter (bytes 24 to 27 of the
//                header), which every commit that changes the file in
//                rollback-journal mode raises by one: the value the
//                transaction's commit gives it (the value when the write
//                lock was taken, plus one).
//   the anchor   the identifiers and creation times of the first
//                kAnchorRows nodes by identifier, as the transaction
//                leaves them: another person's file, or any other file,
//                shares them only by chance; a copy of this one does.
//
// A history belongs to the graph.db that holds at least half of the
// anchor's nodes (all, when the anchor is of none: the file must still be
// empty, unless the counter is the one stored) and whose counter is not
// below the one stored. A lower counter is a copy
// from before the last recorded change (a backup put back): the history
// holds changes that file never saw. A higher counter means something
// changed the file without recording (another program, a change whose
// record failed): the history still belongs, and undo's own checks (rows
// unchanged since, the multitree rules) keep it from taking back what no
// longer stands. A history without a row (version 1, before this binding)
// is bound by its next recorded transaction.
#pragma once

#include <cstdint>
#include <string>

#include "db/error.h"

struct sqlite3;

namespace db {

class StatementCache;

inline constexpr int kAnchorRows = 8;

// graph.db as a history knows it.
struct GraphMark {
  int64_t counter = 0;
  std::string anchor;
};

// The change counter of the main database as its file holds it: the value
// of the last commit. Meant for inside a transaction that holds the write
// lock, before it writes.
[[nodiscard]] Result<int64_t> ReadChangeCounter(sqlite3* conn);

// The anchor of the main database, as the open transaction sees it.
[[nodiscard]] Result<std::string> ReadAnchor(StatementCache& stmts);

enum class Belonging {
  Unbound,  // the history has no binding yet
  Belongs,  // the counter is the one stored: nothing unrecorded since
  Changed,  // the counter is higher: changed since without a record
  Foreign,  // another file, or an older copy of this one
};

// Compares the history attached as "history" (at the current version) with
// the main database, whose change counter is `counter`.
[[nodiscard]] Result<Belonging> CheckBinding(StatementCache& stmts, int64_t counter);

// Stores the mark in the history, inside the open transaction.
[[nodiscard]] Status StoreBinding(StatementCache& stmts, const GraphMark& mark);

}  // namespace db

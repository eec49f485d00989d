// Keeping graph.db and history.db committing together.
//
// SQLite commits a transaction on several files at once, all or none, with
// a super-journal, but only when every file uses a rollback journal. The
// journal mode of a file is the connection's, except for WAL, which is
// stored in the file: another program can switch either file to it, and
// the two would then commit each on its own. Both files are arbo's own and
// their format is the rollback journal, so a write that finds one in WAL
// sets it back before it writes; when that cannot be done (another
// program has the file open in WAL mode), it refuses to write.
//
// A commit killed at the wrong moment leaves its super-journal behind
// (graph.db-mj followed by hex digits), which no one ever deletes.
#pragma once

#include <string>
#include <string_view>

#include "db/error.h"

namespace db {

class StatementCache;

// Whether the attached database `schema` ("main", "history") is in WAL mode,
// as the open transaction sees it.
[[nodiscard]] Result<bool> InWal(StatementCache& stmts, std::string_view schema);

// Outside a transaction: sets `schema`, found in WAL mode, back to the
// rollback journal; `name` is the file's name for the message.
[[nodiscard]] Status LeaveWal(StatementCache& stmts, std::string_view schema,
                              std::string_view name);

// Deletes the super-journals of graph.db's commits left in its folder.
// Meant for inside a transaction that holds graph.db's write lock, so that
// no commit of this file is under way. A super-journal that the journal of
// either file names still tells that journal whether its transaction
// committed: it is kept.
void RemoveOrphanSuperJournals(const std::string& database, const std::string& history);

}  // namespace db

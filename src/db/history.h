// The history of changes, kept in its own file history.db beside graph.db.
//
// Every write transaction of a run that records (Database::RecordChanges)
// stores what it changed in nodes and links as one SQLite changeset, in the
// same transaction as the change: the history file is attached to the
// connection, so a change and its record commit together (SQLite's
// super-journal makes the commit of both files atomic) or not at all.
// graph.db itself gains nothing: no table, no index, no persistent pragma.
//
// A run is one command line; a run that commits several transactions keeps
// one part per transaction, and Undo takes back all of a run's parts, the
// newest first, in one transaction. The last kKeptRuns runs are kept.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "db/error.h"
#include "db/values.h"

namespace db {

// The number of runs kept; older ones are dropped as new ones come.
inline constexpr int64_t kKeptRuns = 1000;

// Called with the reason when a change is stored without its record (the
// history file cannot be read or written): once per run.
using NotRecordedFunc = std::function<void(const Error&)>;

}  // namespace db

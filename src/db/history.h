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
// one part per transaction. Undo takes a run back part by part, the newest
// first, each part in a transaction of its own (so that no undo holds the
// write lock longer than the part's own transaction did), and each judged
// before it commits: the rows it puts back must hold what the part left in
// them, and the graphs it touches must keep the multitree rules. A run
// stands, and history lists it, until its last part is undone; an undo that
// stopped half-way (killed, say) is finished by the next undo, unless a
// newer run came since, which is then taken back first. When a later part
// is refused, the parts this undo took back are put back again, newest
// last, so that a refused undo changes nothing. The last kKeptRuns runs are
// kept.
//
// The history belongs to one graph.db (binding.h) and is never applied to
// another: a recording run that finds it foreign keeps it aside, beside
// itself as history.db.N, and starts a new one.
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

// Called with the name the old file was kept under when a history that
// did not belong to its graph.db was kept aside for a new one.
using SetAsideFunc = std::function<void(const std::string& keptAs)>;

}  // namespace db

// Joining again with the sync state that a history kept aside took along.
//
// When graph.db is replaced, or restored from an older copy, its history no
// longer belongs to it and is kept aside as history.db.N (db/recorder.h),
// and the sync tables go with it: the device forgets its replica, the
// operations it holds and which of its rows are which task. Joining as a
// new device would send every task again: a second copy of each on every
// device. Joining again from the state kept aside (Engine::Rejoin) goes on
// as the same replica, with every operation it held, and tells the rows of
// the file apart:
//   - a row that the kept map names, with that task's creation time and one
//     of the names the task has had, is that task (a day: its date); so is a
//     row the map does not name (the entry of a task removed goes with it)
//     when exactly one living task (else, exactly one removed task) has its
//     creation time and name, among those no other row stands for. It takes the
//     state that the operations give (an older copy's values are not sent
//     as edits), and goes if the task was removed;
//   - any other row is new to the folder, and is sent as a new task, with
//     its links.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/error.h"
#include "sync/local_graph.h"
#include "sync/replay.h"

namespace syncing {

// A history kept aside that holds the sync tables of a device.
struct KeptAside {
  std::string path;
  std::string folder;  // the folder it synced with
  std::string where;   // where it joined (session.h's Where)
};

// The newest history kept aside in configDir (history.db.N, by the time it
// was last written) that holds sync tables naming a folder, and that no
// device joined again from; none when there is none. Files that are not
// such histories are passed over.
[[nodiscard]] db::Result<std::optional<KeptAside>> FindKeptAside(const std::string& configDir);

// The graph as it stands once the merged state is written into it, for
// Compare(state, ...) to find only what the file holds that is new: the
// rows that stand for tasks of the state (the rule above) with the state's
// values, without the rows of removed tasks (their map entries stay, so
// that the merge removes them), the state's other living nodes under
// numbers below zero, the state's links among all these, and the file's
// links that touch a new row. `map` gets the changes of the map: the rows
// whose entry names another task lose it, and the rows that stand for a node
// of the state, removed or not, get its identifier (the merge writes or
// removes them by it).
[[nodiscard]] LocalGraph AsRejoined(const State& state, std::span<const HeldOp> ops,
                                    const LocalGraph& graph, CatchUp& map);

}  // namespace syncing

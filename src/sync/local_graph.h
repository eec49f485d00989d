// graph.db as sync sees it: its rows, its links and the map of its local
// numbers to global identifiers; what it holds beyond the merged state
// (a change stored without its record) as operations, and the merged
// state written into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/error.h"
#include "db/intents.h"
#include "sync/replay.h"

namespace db {
class StatementCache;
}

namespace syncing {

struct LocalGraph {
  struct Row {
    int64_t id = 0;
    std::string name;
    std::string alias;  // empty: none
    int64_t created = 0;
    std::optional<int64_t> completed;
  };
  std::vector<Row> rows;                           // by ascending identifier
  std::vector<std::pair<int64_t, int64_t>> links;  // origin, destination
  std::unordered_map<int64_t, std::string> gidOf;  // the map, for the rows there are
};

// Reads graph.db and the map, in the open transaction.
[[nodiscard]] db::Result<LocalGraph> ReadLocal(db::StatementCache& stmts);

// What the file holds beyond the state, as operations (without sequence
// numbers and times), and the map brought in line (rows unknown to the
// state, or another node under a number given again, get new identifiers:
// a task REPLICA.N counting from nextNode, a day its date). `graph.gidOf`
// is updated; the changes of the map are in mapSet / mapDrop.
struct CatchUp {
  std::vector<db::SyncOp> ops;
  std::vector<std::pair<int64_t, std::string>> mapSet;
  std::vector<int64_t> mapDrop;
};
CatchUp Compare(const State& state, LocalGraph& graph, const std::string& replica,
                int64_t& nextNode);

// Writes the state into graph.db and the map, in the open transaction;
// whether graph.db changed. Rows the map does not know are left alone.
[[nodiscard]] db::Result<bool> WriteState(db::StatementCache& stmts, const State& state,
                                          const LocalGraph& graph);

// Stores the map changes, in the open transaction.
[[nodiscard]] db::Status StoreMap(db::StatementCache& stmts, const CatchUp& changes);

}  // namespace syncing

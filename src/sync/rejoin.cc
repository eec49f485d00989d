/*
 * Finds the newest history kept aside that a device can still join again from, and lines the rows
 * of the present graph up with the state that history's operations give. FindKeptAside picks the
 * file by its time and readKept decides whether it qualifies. AsRejoined then claims a task for
 * each row it can, by the map first and by creation time and name second, and builds the expected
 * graph from the claims. Its passes share taskOf, claimed and localOf, so their order matters. Map
 * changes are only collected in `map`; nothing is written here.
 */
#include "sync/rejoin.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/try.h"
#include "db/statement.h"
#include "multitree/validate.h"

namespace syncing {

namespace {

using Kind = db::SyncOp::Kind;

struct Closer {
  void operator()(sqlite3* c) const { sqlite3_close(c); }
};

// The sync state of one history file, when it holds one to join again from.
std::optional<KeptAside> readKept(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // SQLite can hand back a connection even when opening fails, so conn takes it before rc is
  // looked at and closes it on every return.
  std::unique_ptr<sqlite3, Closer> conn(raw);
  if (rc != SQLITE_OK) return std::nullopt;
  sqlite3_busy_timeout(raw, 5000);
  db::StatementCache stmts(raw);
  auto setting = [&](const char* key) -> std::optional<std::string> {
    auto q = stmts.Run("SELECT value FROM sync_meta WHERE key = ?", {std::string_view(key)});
    if (!q) return std::nullopt;
    auto row = q->Next();
    // No value comes back both when the query fails, as in a history without sync_meta, and when
    // the key has no row, so such files are passed over.
    if (!row || !*row) return std::nullopt;
    return q->Text(0);
  };
  std::optional<KeptAside> kept;
  if (auto folder = setting("setting:folder"); folder && !folder->empty() && !setting("rejoined")) {
    kept = KeptAside{path, *folder, setting("setting:where").value_or("")};
  }
  // sqlite3_close refuses a connection that still has unfinalized statements, so the cache is
  // emptied while conn is open.
  stmts.Clear();
  return kept;
}

}  // namespace

db::Result<std::optional<KeptAside>> FindKeptAside(const std::string& configDir) {
  std::optional<KeptAside> newest;
  DIR* dir = opendir(configDir.c_str());
  // A directory that cannot be opened gives none, not an error.
  if (dir == nullptr) return newest;
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    std::string_view name = e->d_name;
    if (!name.starts_with("history.db.")) continue;
    // The prefix is 11 characters long and only digits may follow: "history.db.2" passes,
    // "history.db.2-wal" and "history.db." do not.
    const std::string_view n = name.substr(11);
    if (n.empty() || n.find_first_not_of("0123456789") != std::string_view::npos) continue;
    names.emplace_back(name);
  }
  closedir(dir);
  struct timespec newestTime {};
  for (const std::string& name : names) {
    const std::string path = configDir + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Comparing times first spares opening files that cannot win. On equal times the one read
    // earlier stays.
    if (newest &&
        (st.st_mtim.tv_sec < newestTime.tv_sec ||
         (st.st_mtim.tv_sec == newestTime.tv_sec && st.st_mtim.tv_nsec <= newestTime.tv_nsec))) {
      continue;
    }
    // newestTime moves only with a file that qualifies, so a newer history without sync tables
    // does not hide an older one that has them.
    if (auto kept = readKept(path)) {
      newest = std::move(kept);
      newestTime = st.st_mtim;
    }
  }
  return newest;
}

LocalGraph AsRejoined(const State& state, std::span<const HeldOp> ops, const LocalGraph& graph,
                      CatchUp& map) {
  // Every name each task has had.
  std::unordered_map<std::string, std::set<std::string>> names;
  // Names come from the operations and not from the state, which holds just the last one: a row
  // from an older copy may still carry an earlier name.
  for (const HeldOp& h : ops) {
    if (h.op.kind == Kind::New || h.op.kind == Kind::Name) names[h.op.node].insert(h.op.text);
  }
  auto same = [&](const LocalGraph::Row& row, int n) {
    const State::Node& node = state.nodes[n];
    const auto had = names.find(node.gid);
    return node.created == row.created && had != names.end() && had->second.contains(row.name);
  };
  // The task each row stands for: first by the map, then, for a row the map
  // does not name (a task removed since, whose entry went with it), the one
  // task with its creation time and name, when there is exactly one.
  std::vector<int> taskOf(graph.rows.size(), -1);
  // A node is claimed by one row at most, so two rows with the same time and name cannot both
  // become the same task.
  std::vector<bool> claimed(state.nodes.size(), false);
  std::unordered_map<int64_t, std::vector<int>> byCreated;
  for (size_t n = 0; n < state.nodes.size(); ++n) {
    const State::Node& node = state.nodes[n];
    // An identifier removed and made again has several nodes. Only its latest is a candidate, or
    // one task would count as two below and spoil the exactly-one test.
    if (state.Latest(node.gid) == static_cast<int>(n) && !multitree::IsDateName(node.gid)) {
      byCreated[node.created].push_back(static_cast<int>(n));
    }
  }
  // All rows the map vouches for claim first; in a single pass, a row matched by time and name
  // could take a task that a later row holds by the map.
  for (size_t i = 0; i < graph.rows.size(); ++i) {
    const auto& row = graph.rows[i];
    const auto known = graph.gidOf.find(row.id);
    if (multitree::IsDateName(row.name) || known == graph.gidOf.end()) continue;
    const int latest = state.Latest(known->second);
    if (latest >= 0 && !claimed[latest] && same(row, latest)) {
      taskOf[i] = latest;
      claimed[latest] = true;
    }
  }
  for (size_t i = 0; i < graph.rows.size(); ++i) {
    const auto& row = graph.rows[i];
    if (taskOf[i] >= 0 || multitree::IsDateName(row.name)) continue;
    // One living task not claimed yet, else one removed task; any other
    // count leaves the row new.
    int alive = -1, dead = -1, alives = 0, deads = 0;
    if (auto c = byCreated.find(row.created); c != byCreated.end()) {
      for (int n : c->second) {
        if (claimed[n] || !same(row, n)) continue;
        if (state.nodes[n].alive) {
          alive = n;
          ++alives;
        } else {
          dead = n;
          ++deads;
        }
      }
    }
    // With one living and three removed matches the living one is taken; with none living and one
    // removed, the removed one; with two living, neither, whatever the removed ones are.
    const int found = alives == 1 ? alive : alives == 0 && deads == 1 ? dead : -1;
    if (found >= 0) {
      taskOf[i] = found;
      claimed[found] = true;
    }
  }

  LocalGraph out;
  // 0 means that no row stands for the node yet; the last pass over the nodes gives the rest
  // numbers below zero.
  std::vector<int64_t> localOf(state.nodes.size(), 0);
  std::unordered_set<int64_t> fresh, gone;
  for (size_t i = 0; i < graph.rows.size(); ++i) {
    const auto& row = graph.rows[i];
    const auto known = graph.gidOf.find(row.id);
    int n = taskOf[i];
    bool removed = n >= 0 && !state.nodes[n].alive;
    if (multitree::IsDateName(row.name)) {
      n = state.Find(row.name);  // days merge by date
      // A removed day counts as removed here only if the map already named this row by its date.
      // Otherwise the row is treated as new, and the day is sent again with its links.
      removed = n < 0 && known != graph.gidOf.end() && known->second == row.name &&
                state.Latest(row.name) >= 0;
    }
    if (removed) {
      gone.insert(row.id);
      const std::string& gid = taskOf[i] >= 0 ? state.nodes[taskOf[i]].gid : row.name;
      if (known == graph.gidOf.end() || known->second != gid) {
        map.mapSet.emplace_back(row.id, gid);  // the merge removes it
      }
      continue;
    }
    // A second row for a node that already has one falls through and is treated as new.
    if (n >= 0 && localOf[n] == 0) {
      const State::Node& node = state.nodes[n];
      // The map names the row so (a day, or a task known by its time and
      // name, may have stood under another number in the other file).
      if (known == graph.gidOf.end() || known->second != node.gid) {
        map.mapSet.emplace_back(row.id, node.gid);
      }
      localOf[n] = row.id;
      out.rows.push_back({row.id, node.name, node.alias, node.created, node.completed});
      out.gidOf.emplace(row.id, node.gid);
      continue;
    }
    // The entry names something this row is not. Dropping it, and leaving the row out of
    // out.gidOf, makes the row one without an identifier.
    if (known != graph.gidOf.end()) map.mapDrop.push_back(row.id);
    fresh.insert(row.id);
    out.rows.push_back(row);
  }
  int64_t virtualId = 0;
  for (size_t n = 0; n < state.nodes.size(); ++n) {
    const State::Node& node = state.nodes[n];
    if (!node.alive || localOf[n] != 0) continue;
    // Two living nodes without a row get -1 and -2, so their links can be listed without meeting a
    // row's own number.
    localOf[n] = --virtualId;
    out.rows.push_back({localOf[n], node.name, node.alias, node.created, node.completed});
    out.gidOf.emplace(localOf[n], node.gid);
  }
  for (size_t n = 0; n < state.nodes.size(); ++n) {
    if (!state.nodes[n].alive) continue;
    for (int c : state.nodes[n].children) {
      if (state.nodes[c].alive) out.links.emplace_back(localOf[n], localOf[c]);
    }
  }
  // A link between two rows that both stand for nodes of the state is left out: the state's own
  // links were added above, and one that only an older copy has must not come back as an edit.
  for (const auto& [origin, dest] : graph.links) {
    if (gone.contains(origin) || gone.contains(dest)) continue;
    if (fresh.contains(origin) || fresh.contains(dest)) out.links.emplace_back(origin, dest);
  }
  return out;
}

}  // namespace syncing

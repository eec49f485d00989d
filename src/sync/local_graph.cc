/*
 * Carries changes both ways between the database's nodes and links and the graph of a sync State.
 * ReadLocal loads the tables, Compare turns their differences from the state into operations,
 * StoreMap saves the id changes Compare found, and WriteState makes the tables match a state. What
 * ties the sides together is gidOf, from a row's local id to the node's gid: Compare updates it in
 * memory, and WriteState leaves alone the rows it does not list.
 */
#include "sync/local_graph.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "base/try.h"
#include "db/statement.h"
#include "multitree/validate.h"

namespace syncing {

using db::SyncOp;
using Kind = SyncOp::Kind;

namespace {

// The type is checked first so that a NULL completion stays apart from a stored number.
std::optional<int64_t> optionalColumn(db::Query& q, int col) {
  if (q.Type(col) == 5 /* SQLITE_NULL */) return std::nullopt;
  return q.Int64(col);
}

}  // namespace

db::Result<LocalGraph> ReadLocal(db::StatementCache& stmts) {
  LocalGraph g;
  {
    // The order by id makes Compare number new nodes, and choose between rows that claim one node,
    // the same way each time.
    ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT node_id, node_name, node_alias, node_created, "
                                      "node_completed FROM nodes ORDER BY node_id"));
    while (true) {
      ARBO_TRY_ASSIGN(auto row, q.Next());
      if (!row) break;
      g.rows.push_back(
          LocalGraph::Row{q.Int64(0), q.Text(1), q.Text(2), q.Int64(3), optionalColumn(q, 4)});
    }
  }
  {
    ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT origin_id, dest_id FROM links ORDER BY link_id"));
    while (true) {
      ARBO_TRY_ASSIGN(auto row, q.Next());
      if (!row) break;
      g.links.emplace_back(q.Int64(0), q.Int64(1));
    }
  }
  {
    ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT local_id, gid FROM history.sync_ids"));
    while (true) {
      ARBO_TRY_ASSIGN(auto row, q.Next());
      if (!row) break;
      g.gidOf.emplace(q.Int64(0), q.Text(1));
    }
  }
  return g;
}

// Pairs each row with a node of the state, by its gid or, for a day, by its date, and emits an
// operation for each difference. Rows without a partner become new nodes, and living nodes without
// a row are removed.
CatchUp Compare(const State& state, LocalGraph& graph, const std::string& replica,
                int64_t& nextNode) {
  CatchUp out;
  std::vector<SyncOp> created, unlinked, named, unaliased, aliased, linked, states;
  std::unordered_set<int> matched;  // nodes of the state that a row stands for
  std::unordered_map<int64_t, std::string> gids;

  for (const auto& row : graph.rows) {
    const bool day = multitree::IsDateName(row.name);
    auto known = graph.gidOf.find(row.id);
    int n = -1;
    if (known != graph.gidOf.end()) {
      n = state.Find(known->second);
      // SQLite may give a deleted row's id to a new row. If row 7 stood for a node created at 100
      // and now says 200, it is treated as new, and the old node, left unmatched, is removed
      // below.
      if (n >= 0 && !day && state.nodes[n].created != row.created) n = -1;  // a number given again
    }
    if (n < 0 && day) n = state.Find(row.name);  // days merge by date
    // A node can stand for one row only; a second row claiming it goes on as unmatched.
    if (n >= 0 && !matched.insert(n).second) n = -1;
    std::string gid;
    if (n >= 0) {
      const auto& node = state.nodes[n];
      gid = node.gid;
      if (node.name != row.name && !day) {
        named.push_back(db::MakeOp(Kind::Name, gid, {}, row.name));
      }
      if (node.alias != row.alias) {
        if (row.alias.empty()) {
          unaliased.push_back(db::MakeOp(Kind::Unalias, gid));
        } else {
          aliased.push_back(db::MakeOp(Kind::Alias, gid, {}, row.alias));
        }
      }
      if (node.completed != row.completed) {
        states.push_back(db::MakeOp(Kind::State, gid, {}, {}, row.completed));
      }
    } else if (day) {
      // A day's gid is its date, so a date the state already holds gets no second node: this row
      // stays without a gid.
      if (state.Find(row.name) < 0) {
        gid = row.name;
        created.push_back(db::MakeOp(Kind::Day, gid, {}, {}, row.created));
      }
    } else if (multitree::ValidateNodeName(row.name)) {
      // nextNode holds the last number used: with replica "aa" and 4 this gives "aa.5" and leaves
      // 5 for the caller to keep.
      gid = fmt::format("{}.{}", replica, ++nextNode);
      created.push_back(db::MakeOp(Kind::New, gid, {}, row.name, row.created));
    }
    // The creating operation carries only the name and creation time, so a new node's alias and
    // completion follow as operations of their own.
    if (n < 0 && !gid.empty()) {
      if (!row.alias.empty()) {
        aliased.push_back(db::MakeOp(Kind::Alias, gid, {}, row.alias));
      }
      if (row.completed) {
        states.push_back(db::MakeOp(Kind::State, gid, {}, {}, row.completed));
      }
    }
    // No gid means the row is not synced (a name that failed validation, or a second row for a
    // day), so an old mapping must go. Otherwise only a new or changed gid is recorded.
    if (gid.empty()) {
      if (known != graph.gidOf.end()) out.mapDrop.push_back(row.id);
    } else if (known == graph.gidOf.end() || known->second != gid) {
      out.mapSet.emplace_back(row.id, gid);
    }
    if (!gid.empty()) gids[row.id] = gid;
  }

  SyncOp removal = db::MakeOp(Kind::Remove, {});
  for (size_t i = 0; i < state.nodes.size(); ++i) {
    const int n = static_cast<int>(i);
    if (state.nodes[i].alive && matched.count(n) == 0) removal.set.push_back(state.nodes[i].gid);
  }

  // Starts as the state's links between matched nodes; each one found in the file is erased, and
  // what remains was unlinked locally. With A-B and A-C here and A-B and A-D in the file, A-D is
  // linked and A-C unlinked. Links to removed nodes are left out, as the removal covers them.
  std::set<std::pair<std::string, std::string>> stateLinks;
  for (int n : matched) {
    for (int c : state.nodes[n].children) {
      if (matched.count(c) != 0) stateLinks.emplace(state.nodes[n].gid, state.nodes[c].gid);
    }
  }
  for (const auto& [origin, dest] : graph.links) {
    auto o = gids.find(origin);
    auto d = gids.find(dest);
    // A link to a row without a gid cannot be named to other replicas.
    if (o == gids.end() || d == gids.end()) continue;
    if (stateLinks.erase({o->second, d->second}) == 0) {
      linked.push_back(db::MakeOp(Kind::Link, o->second, d->second));
    }
  }
  for (const auto& [origin, dest] : stateLinks) {
    unlinked.push_back(db::MakeOp(Kind::Unlink, origin, dest));
  }

  // The order matters: nodes are created before anything refers to them, old links and nodes go
  // before new links come, and an alias one row cleared is given up before another takes it.
  for (auto* group : {&created, &unlinked}) {
    out.ops.insert(out.ops.end(), group->begin(), group->end());
  }
  if (!removal.set.empty()) out.ops.push_back(std::move(removal));
  for (auto* group : {&named, &unaliased, &aliased, &linked, &states}) {
    out.ops.insert(out.ops.end(), group->begin(), group->end());
  }
  // Done only now because known, in the loop over the rows, points into gidOf.
  for (const auto& id : out.mapDrop) graph.gidOf.erase(id);
  for (const auto& [id, gid] : out.mapSet) graph.gidOf[id] = gid;
  return out;
}

// Makes the same changes to the stored map that Compare made to graph.gidOf, so that the next
// ReadLocal finds them.
db::Status StoreMap(db::StatementCache& stmts, const CatchUp& changes) {
  for (int64_t id : changes.mapDrop) {
    ARBO_TRY(stmts.Exec("DELETE FROM history.sync_ids WHERE local_id = ?", {id}));
  }
  for (const auto& [id, gid] : changes.mapSet) {
    ARBO_TRY(stmts.Exec("INSERT OR REPLACE INTO history.sync_ids (local_id, gid) VALUES (?, ?)",
                        {id, std::string_view(gid)}));
  }
  return {};
}

// Works in an order that keeps the tables valid between statements: old links, old nodes, freed
// aliases, changed rows, new rows, new links. The result tells whether nodes or links were
// written; changes to sync_ids go straight to stmts.Exec and do not count.
db::Result<bool> WriteState(db::StatementCache& stmts, const State& state,
                            const LocalGraph& graph) {
  bool wrote = false;
  auto exec = [&](std::string_view sql, std::initializer_list<db::Value> params) -> db::Status {
    wrote = true;
    return stmts.Exec(sql, params);
  };
  auto text = [](const std::string& s) { return std::string_view(s); };
  // The state marks a missing alias by an empty string, the table by NULL.
  auto alias = [](const std::string& s) -> db::Value {
    if (s.empty()) return db::Null;
    return std::string_view(s);
  };

  // 0 stands for "no row yet"; the ids SQLite assigns by itself start at 1.
  std::vector<int64_t> localOf(state.nodes.size(), 0);
  std::vector<const LocalGraph::Row*> rowOf(state.nodes.size(), nullptr);
  std::vector<int64_t> gone;
  for (const auto& row : graph.rows) {
    auto known = graph.gidOf.find(row.id);
    if (known == graph.gidOf.end()) continue;  // not ours to change
    const int n = state.Find(known->second);
    // The row goes when its gid is not found in the state, or when an earlier row already stands
    // for the node.
    if (n < 0 || localOf[n] != 0) {
      gone.push_back(row.id);
      continue;
    }
    localOf[n] = row.id;
    rowOf[n] = &row;
  }

  // Links first, so that what stays never breaks the rules on the way.
  // Both sides as sorted lists of (origin, destination): the state's links
  // between nodes that have rows, and the file's links that are ours.
  using Link = std::pair<int64_t, int64_t>;
  std::vector<Link> wanted;
  for (size_t n = 0; n < state.nodes.size(); ++n) {
    if (!state.nodes[n].alive || localOf[n] == 0) continue;
    for (int c : state.nodes[n].children) {
      if (localOf[c] != 0) wanted.emplace_back(localOf[n], localOf[c]);
    }
  }
  std::sort(wanted.begin(), wanted.end());
  std::unordered_set<int64_t> goneSet(gone.begin(), gone.end());
  std::vector<Link> stored;
  for (const auto& [origin, dest] : graph.links) {
    // A link with an end that is not synced is the file's own and is never deleted here.
    if (!graph.gidOf.count(origin) || !graph.gidOf.count(dest)) continue;
    if (goneSet.count(origin) || goneSet.count(dest)) continue;  // with the node
    stored.emplace_back(origin, dest);
  }
  std::sort(stored.begin(), stored.end());
  std::vector<Link> toAdd;
  // Walks both sorted lists at once. Wanted (1,2), (1,4) against stored (1,2), (1,3): the equal
  // pair is passed over, (1,3) is deleted, and (1,4) goes to toAdd. Additions wait until the new
  // nodes have rows.
  for (size_t w = 0, h = 0; w < wanted.size() || h < stored.size();) {
    if (h == stored.size() || (w < wanted.size() && wanted[w] < stored[h])) {
      toAdd.push_back(wanted[w++]);
    } else if (w == wanted.size() || stored[h] < wanted[w]) {
      ARBO_TRY(exec("DELETE FROM links WHERE origin_id = ? AND dest_id = ?",
                    {stored[h].first, stored[h].second}));
      ++h;
    } else {
      ++w;
      ++h;
    }
  }
  for (int64_t id : gone) {
    ARBO_TRY(exec("DELETE FROM nodes WHERE node_id = ?", {id}));
    ARBO_TRY(stmts.Exec("DELETE FROM history.sync_ids WHERE local_id = ?", {id}));
  }
  // Aliases given up before any is taken.
  for (size_t n = 0; n < state.nodes.size(); ++n) {
    // If two rows swap aliases x and y, both are cleared here and set in the next loop, so at no
    // point do two rows hold the same one.
    const auto* row = rowOf[n];
    if (row != nullptr && !row->alias.empty() && row->alias != state.nodes[n].alias) {
      ARBO_TRY(exec("UPDATE nodes SET node_alias = NULL WHERE node_id = ?", {row->id}));
    }
  }
  for (size_t n = 0; n < state.nodes.size(); ++n) {
    const auto& node = state.nodes[n];
    const auto* row = rowOf[n];
    if (row == nullptr) continue;
    // Unchanged rows are not written, which keeps the result false when the file already matches.
    if (row->name != node.name || row->created != node.created ||
        row->completed != node.completed) {
      ARBO_TRY(exec(
          "UPDATE nodes SET node_name = ?, node_created = ?, node_completed = ? WHERE node_id = ?",
          {text(node.name), node.created, db::OrNull(node.completed), row->id}));
    }
    // A node that lost its alias needs nothing more: the loop above has cleared it.
    if (row->alias != node.alias && !node.alias.empty()) {
      ARBO_TRY(
          exec("UPDATE nodes SET node_alias = ? WHERE node_id = ?", {text(node.alias), row->id}));
    }
  }
  std::vector<size_t> added;
  for (size_t n = 0; n < state.nodes.size(); ++n) {
    const auto& node = state.nodes[n];
    if (!node.alive || localOf[n] != 0) continue;
    ARBO_TRY(
        exec("INSERT INTO nodes (node_name, node_alias, node_created, node_completed) "
             "VALUES (?, ?, ?, ?)",
             {text(node.name), alias(node.alias), node.created, db::OrNull(node.completed)}));
    // Read before the insert into sync_ids below, which would replace the last inserted id.
    localOf[n] = stmts.LastInsertID();
    added.push_back(n);
    ARBO_TRY(stmts.Exec("INSERT OR REPLACE INTO history.sync_ids (local_id, gid) VALUES (?, ?)",
                        {localOf[n], text(node.gid)}));
  }
  // Runs after all inserts so that links between two new nodes find both ids; wanted missed these
  // links because localOf was still 0.
  for (size_t n : added) {
    for (int p : state.nodes[n].parents) toAdd.emplace_back(localOf[p], localOf[n]);
    for (int c : state.nodes[n].children) toAdd.emplace_back(localOf[n], localOf[c]);
  }
  // A link between new nodes 8 and 9 was added twice, from the parent's side and from the child's.
  // unique drops only neighbours, so the list is sorted first.
  std::sort(toAdd.begin(), toAdd.end());
  toAdd.erase(std::unique(toAdd.begin(), toAdd.end()), toAdd.end());
  for (const auto& [origin, dest] : toAdd) {
    ARBO_TRY(exec("INSERT INTO links (origin_id, dest_id) VALUES (?, ?)", {origin, dest}));
  }
  return wrote;
}

}  // namespace syncing

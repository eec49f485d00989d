// The database file and the targets file of a plan.
#include "bench/store.h"

#include <sqlite3.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "base/try.h"
#include "db/db.h"

namespace bench {

namespace {

// sqlite3_close_v2 accepts a connection that still has unfinalized statements and frees it once
// they are gone.
struct CloseConnection {
  void operator()(sqlite3* conn) const { sqlite3_close_v2(conn); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// sqlite3_errmsg describes the latest call on the connection, so this must run before another call
// replaces the message. The text is copied into the result.
std::unexpected<std::string> sqliteFailure(sqlite3* conn, std::string_view what) {
  return std::unexpected(fmt::format("{}: {}", what, sqlite3_errmsg(conn)));
}

Status exec(sqlite3* conn, const char* sql) {
  if (sqlite3_exec(conn, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return sqliteFailure(conn, sql);
  }
  return {};
}

// The caller owns the statement through the returned pointer, which must not be used once the
// connection is closed.
Result<Statement> prepare(sqlite3* conn, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    return sqliteFailure(conn, sql);
  }
  return Statement(stmt);
}

// Steps a bound insert to its end and resets it for the next row.
Status insert(sqlite3* conn, sqlite3_stmt* stmt) {
  // The result is kept and tested after the reset, so the statement is cleared for reuse on
  // failure too. An insert that succeeds returns SQLITE_DONE, not SQLITE_OK.
  int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (rc != SQLITE_DONE) return sqliteFailure(conn, "insert");
  return {};
}

// Nodes go in before links, so that both ends of a link exist when it is inserted with foreign
// keys enforced. The caller holds the transaction; without one, SQLite would commit each row by
// itself.
Status insertRows(sqlite3* conn, const Plan& plan) {
  ARBO_TRY_ASSIGN(const Statement nodes,
                  prepare(conn,
                          "INSERT INTO nodes (node_id, node_name, node_alias, node_created, "
                          "node_completed) VALUES (?, ?, ?, ?, ?)"));
  ARBO_TRY_ASSIGN(
      const Statement links,
      prepare(conn, "INSERT INTO links (link_id, origin_id, dest_id) VALUES (?, ?, ?)"));

  for (const NodeRow& n : plan.nodes) {
    sqlite3_stmt* s = nodes.get();
    sqlite3_bind_int64(s, 1, n.id);
    // SQLITE_STATIC makes SQLite keep the pointer without copying. That holds here because the
    // plan's strings outlive the step, and insert clears the bindings before the next row.
    sqlite3_bind_text(s, 2, n.name.data(), static_cast<int>(n.name.size()), SQLITE_STATIC);
    // A node without an alias is stored with NULL, not with an empty text.
    if (n.alias.empty()) {
      sqlite3_bind_null(s, 3);
    } else {
      sqlite3_bind_text(s, 3, n.alias.data(), static_cast<int>(n.alias.size()), SQLITE_STATIC);
    }
    sqlite3_bind_int64(s, 4, n.created);
    if (n.completed) {
      sqlite3_bind_int64(s, 5, *n.completed);
    } else {
      sqlite3_bind_null(s, 5);
    }
    ARBO_TRY(insert(conn, s));
  }
  for (const LinkRow& l : plan.links) {
    sqlite3_stmt* s = links.get();
    sqlite3_bind_int64(s, 1, l.id);
    sqlite3_bind_int64(s, 2, l.origin);
    sqlite3_bind_int64(s, 3, l.dest);
    ARBO_TRY(insert(conn, s));
  }
  return {};
}

}  // namespace

Status WriteDatabase(const std::string& path, const Plan& plan) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  // A journal left from an earlier file of this name could otherwise be taken for the new one's
  // and rolled back into it.
  std::filesystem::remove(path + "-journal", ec);

  // The program's own open creates the file with its schema and version.
  {
    auto created = db::Database::New(path);
    if (!created) return std::unexpected("creating " + path + ": " + created.error().Message());
    // The program's handle is closed before the second connection below opens the file.
    if (auto st = (*created)->Close(); !st) return std::unexpected(st.error().Message());
  }

  sqlite3* raw = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database without the
  // schema.
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // Owned before the result is tested, since SQLite usually hands back a connection even when
  // opening fails, and it must still be closed.
  Connection conn(raw);
  if (rc != SQLITE_OK) return sqliteFailure(raw, "opening " + path);
  ARBO_TRY(exec(raw, "PRAGMA foreign_keys = ON"));
  ARBO_TRY(exec(raw, "BEGIN"));
  // The failure's text is already held in st, so the rollback cannot replace the message.
  if (auto st = insertRows(raw, plan); !st) {
    (void)exec(raw, "ROLLBACK");
    return st;
  }
  return exec(raw, "COMMIT");
}

// "a/big.db" gives "a/big.targets", and "a/big" gives the same.
std::string TargetsPath(const std::string& db_path) {
  std::string base = db_path;
  if (base.ends_with(".db")) base.resize(base.size() - 3);
  return base + ".targets";
}

Status WriteTargets(const std::string& path, const Targets& t) {
  std::ofstream out(path, std::ios::trunc);
  out << fmt::format(
      "tasks {}\ntoday {}\nproject {}\narea {}\ntask {}\ndone_task {}\naliased_task {}\n"
      "two_day_task {}\nsecond_day {}\nfree_day {}\nlast_open_task {}\nother_project {}\nnext_id "
      "{}\n",
      t.tasks, t.today, t.project, t.area, t.task, t.done_task, t.aliased_task, t.two_day_task,
      t.second_day, t.free_day, t.last_open_task, t.other_project, t.next_id);
  // Written only when set, because ReadTargets looks for the key and ignores its value.
  if (t.small) out << "small 1\n";
  out.close();
  if (!out) return std::unexpected("cannot write " + path);
  return {};
}

Result<std::map<std::string, std::string>> ReadKeyValues(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::unexpected("cannot read " + path);
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    // Only the first space divides, so "key a b" gives the value "a b". When a key comes twice,
    // the later line wins.
    auto space = line.find(' ');
    if (space == std::string::npos) continue;
    values[line.substr(0, space)] = line.substr(space + 1);
  }
  return values;
}

// Bad keys are gathered in missing as the fields are read, so one failure names them all instead
// of stopping at the first.
Result<Targets> ReadTargets(const std::string& path) {
  auto read = ReadKeyValues(path);
  if (!read) return std::unexpected(read.error());
  std::map<std::string, std::string>& values = *read;

  Targets t;
  std::string missing;
  auto text = [&](const char* key, std::string& field) {
    auto it = values.find(key);
    if (it == values.end() || it->second.empty()) {
      missing += fmt::format(" {}", key);
      return;
    }
    field = it->second;
  };
  auto id = [&](const char* key, int64_t& field) {
    std::string v;
    text(key, v);
    // text has already listed the key in this case; going on would list it twice.
    if (v.empty()) return;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), field);
    // The whole value must be a positive number: "12x", "0" and "-3" are all refused.
    if (ec != std::errc() || end != v.data() + v.size() || field <= 0) {
      missing += fmt::format(" {}", key);
    }
  };
  id("tasks", t.tasks);
  text("today", t.today);
  id("project", t.project);
  id("area", t.area);
  id("task", t.task);
  id("done_task", t.done_task);
  id("aliased_task", t.aliased_task);
  id("two_day_task", t.two_day_task);
  text("second_day", t.second_day);
  text("free_day", t.free_day);
  id("next_id", t.next_id);
  t.small = values.contains("small");
  // Optional: none in a small file.
  for (auto [key, field] : {std::pair{"last_open_task", &t.last_open_task},
                            std::pair{"other_project", &t.other_project}}) {
    // An absent key and "0", which WriteTargets writes for a target of zero, both leave the field
    // as it was. Other values go through id, so a malformed one is still reported.
    if (auto it = values.find(key); it != values.end() && it->second != "0") id(key, *field);
  }
  if (!missing.empty()) return std::unexpected(path + ": missing or invalid:" + missing);
  return t;
}

}  // namespace bench

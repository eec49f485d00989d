// Rows put in as they are, and taken out again: the storage side of an
// import of an export, which judges the graph itself before it stores it.
//
// The rows go in by INSERT statements of many rows each, bound straight to
// the prepared statement, and a row without an identifier gets the one
// SQLite would give it (one more than the largest stored), so that every
// row is written with its own. Their record in the history is written here
// as they go in (ChangesetWriter): the session does not watch them.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/try.h"
#include "db/changeset_writer.h"
#include "db/db_impl.h"
#include "db/recorder.h"
#include "db/row_cache.h"
#include "db/statement.h"

namespace db {

namespace {

// Rows per statement: a statement's own work (its start, its statement
// journal, its end) is shared by that many rows.
constexpr size_t kRowsPerStatement = 64;

// "INSERT INTO table (columns) VALUES (?, ...), ..." for `rows` rows.
std::string insertText(std::string_view head, int columns, size_t rows) {
  std::string row = "(?";
  for (int i = 1; i < columns; ++i) row += ", ?";
  row += ")";
  std::string sql(head);
  sql += " VALUES ";
  for (size_t r = 0; r < rows; ++r) {
    if (r > 0) sql += ", ";
    sql += row;
  }
  return sql;
}

// INSERT statements of one table, of kRowsPerStatement rows and of one.
class Inserter {
 public:
  Inserter(sqlite3* conn, std::string_view head, int columns)
      : conn_(conn), head_(head), columns_(columns) {}

  // The statement for `rows` rows (kRowsPerStatement or 1), prepared on
  // first use; its parameters are then bound from 1 on.
  Result<sqlite3_stmt*> For(size_t rows) {
    Statement& s = rows == 1 ? one_ : many_;
    if (s.get() == nullptr) {
      const std::string sql = insertText(head_, columns_, rows);
      sqlite3_stmt* raw = nullptr;
      const int rc =
          sqlite3_prepare_v2(conn_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
      s = Statement(raw);
      if (rc != SQLITE_OK) return std::unexpected(Error::FromSqlite(conn_, rc));
    }
    return s.get();
  }

  Status Run(sqlite3_stmt* stmt, int bindRc) {
    int rc = bindRc == SQLITE_OK ? sqlite3_step(stmt) : bindRc;
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) return std::unexpected(Error::FromSqlite(conn_, rc));
    return {};
  }

 private:
  sqlite3* conn_;
  std::string_view head_;
  int columns_;
  Statement one_, many_;
};

}  // namespace

// The INSERT statements of both tables, for rows with their identifier and
// for rows that SQLite gives one.
struct DatabaseImpl::RowInserters {
  explicit RowInserters(sqlite3* conn)
      : nodes(conn,
              "INSERT INTO nodes (node_id, node_name, node_alias, node_created, node_completed)",
              5),
        nodesGiven(conn, "INSERT INTO nodes (node_name, node_alias, node_created, node_completed)",
                   4),
        links(conn, "INSERT INTO links (link_id, origin_id, dest_id)", 3),
        linksGiven(conn, "INSERT INTO links (origin_id, dest_id)", 2) {}
  Inserter nodes, nodesGiven, links, linksGiven;
};

void DatabaseImpl::RowInsertersDelete::operator()(RowInserters* r) const { delete r; }

namespace {

int bindText(sqlite3_stmt* s, int at, std::string_view text) {
  return sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

int bindOptional(sqlite3_stmt* s, int at, std::optional<int64_t> v) {
  return v ? sqlite3_bind_int64(s, at, *v) : sqlite3_bind_null(s, at);
}

// One more than the largest identifier of the table; none when the rows
// would not fit below the largest one SQLite allows (SQLite then picks
// free ones at random: such rows go in one by one, for it to choose).
Result<std::optional<int64_t>> nextID(StatementCache& stmts, std::string_view sql, size_t rows) {
  ARBO_TRY_ASSIGN(auto query, stmts.Run(sql));
  ARBO_TRY_ASSIGN(const bool row, query.Next());
  const int64_t largest = row ? query.Int64(0) : 0;
  if (largest > std::numeric_limits<int64_t>::max() - static_cast<int64_t>(rows)) {
    return std::nullopt;
  }
  return largest + 1;
}

// Inserts the rows: those with an identifier in statements of
// kRowsPerStatement rows while that many follow each other, the others one
// by one; a row whose identifier is 0 gets the one SQLite picks.
// `bind(stmt, first parameter, row)` binds a numbered row, `bindAuto` one
// without its identifier.
template <typename Row, typename Bind, typename BindAuto>
Status insertAll(sqlite3* conn, std::span<Row> rows, Inserter& numbered, Inserter& byItself,
                 int columns, int64_t Row::*id, Bind bind, BindAuto bindAuto) {
  size_t at = 0;
  while (at < rows.size()) {
    if (rows[at].*id == 0) {
      ARBO_TRY_ASSIGN(sqlite3_stmt * s, byItself.For(1));
      ARBO_TRY(byItself.Run(s, bindAuto(s, rows[at])));
      rows[at].*id = sqlite3_last_insert_rowid(conn);
      ++at;
      continue;
    }
    size_t n = 0;
    while (n < kRowsPerStatement && at + n < rows.size() && rows[at + n].*id != 0) ++n;
    if (n < kRowsPerStatement) n = 1;
    ARBO_TRY_ASSIGN(sqlite3_stmt * s, numbered.For(n));
    int rc = SQLITE_OK;
    for (size_t i = 0; i < n && rc == SQLITE_OK; ++i) {
      rc = bind(s, static_cast<int>(i) * columns + 1, rows[at + i]);
    }
    ARBO_TRY(numbered.Run(s, rc));
    at += n;
  }
  return {};
}

}  // namespace

Status DatabaseImpl::PutRows(std::span<multitree::NodeRecord> nodes, std::span<LinkRow> links) {
  return execTxFunc([&](Tx&) -> Status {
    return rows_->Unmirrored([&]() -> Status {
      auto write = [&](ChangesetWriter* record) -> Status {
        ARBO_TRY(putNodes(nodes, record));
        return putLinks(links, record);
      };
      return recorder_ ? recorder_->Unwatched(write) : write(nullptr);
    });
  });
}

Status DatabaseImpl::putNodes(std::span<multitree::NodeRecord> nodes, ChangesetWriter* record) {
  if (nodes.empty()) return {};
  if (std::any_of(nodes.begin(), nodes.end(), [](const auto& n) { return n.ID == 0; })) {
    ARBO_TRY_ASSIGN(auto next, nextID(*stmts_, "SELECT max(node_id) FROM nodes", nodes.size()));
    if (next) {
      for (multitree::NodeRecord& n : nodes) {
        if (n.ID == 0) n.ID = (*next)++;
      }
    }
  }
  // The columns after the identifier, from the parameter `p` on.
  auto bindRest = [](sqlite3_stmt* s, int p, const multitree::NodeRecord& r) {
    int rc = bindText(s, p, r.Name.view());
    if (rc == SQLITE_OK) {
      rc = r.Alias.empty() ? sqlite3_bind_null(s, p + 1) : bindText(s, p + 1, r.Alias.view());
    }
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(s, p + 2, r.Created);
    if (rc == SQLITE_OK) rc = bindOptional(s, p + 3, r.Completed);
    return rc;
  };
  if (!inserters_) inserters_.reset(new RowInserters(DB));
  ARBO_TRY(insertAll(
      DB, nodes, inserters_->nodes, inserters_->nodesGiven, 5, &multitree::NodeRecord::ID,
      [&](sqlite3_stmt* s, int p, const multitree::NodeRecord& r) {
        const int rc = sqlite3_bind_int64(s, p, r.ID);
        return rc == SQLITE_OK ? bindRest(s, p + 1, r) : rc;
      },
      [&](sqlite3_stmt* s, const multitree::NodeRecord& r) { return bindRest(s, 1, r); }));
  if (record != nullptr) {
    for (const multitree::NodeRecord& r : nodes) {
      record->InsertNode(r.ID, r.Name.view(),
                         r.Alias.empty() ? std::nullopt : std::optional(r.Alias.view()), r.Created,
                         r.Completed);
    }
  }
  return {};
}

Status DatabaseImpl::putLinks(std::span<LinkRow> links, ChangesetWriter* record) {
  if (links.empty()) return {};
  if (std::any_of(links.begin(), links.end(), [](const auto& l) { return l.id == 0; })) {
    ARBO_TRY_ASSIGN(auto next, nextID(*stmts_, "SELECT max(link_id) FROM links", links.size()));
    if (next) {
      for (LinkRow& l : links) {
        if (l.id == 0) l.id = (*next)++;
      }
    }
  }
  if (!inserters_) inserters_.reset(new RowInserters(DB));
  ARBO_TRY(insertAll(
      DB, links, inserters_->links, inserters_->linksGiven, 3, &LinkRow::id,
      [](sqlite3_stmt* s, int p, const LinkRow& l) {
        int rc = sqlite3_bind_int64(s, p, l.id);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int64(s, p + 1, l.origin);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int64(s, p + 2, l.dest);
        return rc;
      },
      [](sqlite3_stmt* s, const LinkRow& l) {
        const int rc = sqlite3_bind_int64(s, 1, l.origin);
        return rc == SQLITE_OK ? sqlite3_bind_int64(s, 2, l.dest) : rc;
      }));
  if (record != nullptr) {
    for (const LinkRow& l : links) record->InsertLink(l.id, l.origin, l.dest);
  }
  return {};
}

Status DatabaseImpl::DeleteRows(std::span<const int64_t> nodes, std::span<const int64_t> links) {
  return execTxFunc([&](Tx&) -> Status {
    return rows_->Unmirrored([&]() -> Status {
      for (const int64_t id : links) {
        ARBO_TRY(stmts_->Exec("DELETE FROM links WHERE link_id = ?", {id}));
      }
      for (const int64_t id : nodes) {
        ARBO_TRY(stmts_->Exec("DELETE FROM nodes WHERE node_id = ?", {id}));
      }
      return {};
    });
  });
}

}  // namespace db

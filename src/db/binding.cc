#include "db/binding.h"

#include <sqlite3.h>

#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "base/try.h"
#include "db/statement.h"

namespace db {

Result<int64_t> ReadChangeCounter(sqlite3* conn) {
  // Read through SQLite's own file handle: a second descriptor of the file,
  // once closed, would drop the locks the connection holds on it.
  sqlite3_file* file = nullptr;
  int rc = sqlite3_file_control(conn, "main", SQLITE_FCNTL_FILE_POINTER, &file);
  if (rc != SQLITE_OK || file == nullptr || file->pMethods == nullptr) {
    return Fail("cannot read the header of the database");
  }
  unsigned char bytes[4] = {};
  rc = file->pMethods->xRead(file, bytes, sizeof bytes, 24);
  if (rc == SQLITE_IOERR_SHORT_READ) return 0;  // an empty file
  if (rc != SQLITE_OK) return Fail("cannot read the header of the database");
  return (int64_t{bytes[0]} << 24) | (int64_t{bytes[1]} << 16) | (int64_t{bytes[2]} << 8) |
         int64_t{bytes[3]};
}

Result<std::string> ReadAnchor(StatementCache& stmts) {
  ARBO_TRY_ASSIGN(auto query,
                  stmts.Run("SELECT node_id, node_created FROM main.nodes ORDER BY node_id LIMIT ?",
                            {int64_t{kAnchorRows}}));
  std::string anchor;
  while (true) {
    ARBO_TRY_ASSIGN(auto row, query.Next());
    if (!row) return anchor;
    anchor += fmt::format("{}:{};", query.Int64(0), query.TextView(1));
  }
}

namespace {

// How many of the anchor's nodes the main database still holds, with the
// same creation time, and how many the anchor names.
Result<std::pair<int, int>> anchorKept(StatementCache& stmts, std::string_view anchor) {
  int kept = 0;
  int named = 0;
  while (!anchor.empty()) {
    const size_t end = anchor.find(';');
    const std::string_view pair = anchor.substr(0, end);
    anchor = end == std::string_view::npos ? std::string_view() : anchor.substr(end + 1);
    const size_t colon = pair.find(':');
    int64_t id = 0;
    int64_t created = 0;
    const std::string_view idText = pair.substr(0, colon);
    const std::string_view createdText =
        colon == std::string_view::npos ? std::string_view() : pair.substr(colon + 1);
    if (std::from_chars(idText.begin(), idText.end(), id).ec != std::errc() ||
        std::from_chars(createdText.begin(), createdText.end(), created).ec != std::errc()) {
      continue;
    }
    ++named;
    ARBO_TRY_ASSIGN(auto query,
                    stmts.Run("SELECT 1 FROM main.nodes WHERE node_id = ? AND node_created = ?",
                              {id, created}));
    ARBO_TRY_ASSIGN(auto row, query.Next());
    if (row) ++kept;
  }
  return std::pair(kept, named);
}

}  // namespace

Result<Belonging> CheckBinding(StatementCache& stmts, int64_t counter) {
  GraphMark stored;
  {
    ARBO_TRY_ASSIGN(auto query,
                    stmts.Run("SELECT graph_counter, graph_anchor FROM history.graph LIMIT 1"));
    ARBO_TRY_ASSIGN(auto row, query.Next());
    if (!row) return Belonging::Unbound;
    stored.counter = query.Int64(0);
    stored.anchor = query.Text(1);
  }
  if (counter < stored.counter) return Belonging::Foreign;
  // The anchor's nodes may have been removed or added to since without a
  // record: most of them must still be there. An anchor of no node (the
  // history last left the file empty) wants a file still empty.
  ARBO_TRY_ASSIGN(auto kept, anchorKept(stmts, stored.anchor));
  const auto [found, named] = kept;
  if (named == 0) {
    ARBO_TRY_ASSIGN(auto anchor, ReadAnchor(stmts));
    if (!anchor.empty() && counter != stored.counter) return Belonging::Foreign;
  } else if (found * 2 < named) {
    return Belonging::Foreign;
  }
  return counter == stored.counter ? Belonging::Belongs : Belonging::Changed;
}

Status StoreBinding(StatementCache& stmts, const GraphMark& mark) {
  ARBO_TRY(stmts.Exec("DELETE FROM history.graph"));
  return stmts.Exec("INSERT INTO history.graph (graph_counter, graph_anchor) VALUES (?, ?)",
                    {mark.counter, std::string_view(mark.anchor)});
}

}  // namespace db

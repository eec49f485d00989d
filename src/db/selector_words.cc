#include "db/selector_words.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include "base/try.h"
#include "db/statement.h"
#include "multitree/validate.h"

namespace db {

namespace {

// How long the read waits for a writer's lock before it gives up; short,
// since a shell waits for the answer.
constexpr int kBusyTimeoutMs = 1000;

// The only schema version whose tables this reader knows.
constexpr int64_t kSchemaVersion = 1;

struct CloseConnection {
  void operator()(sqlite3* conn) const { sqlite3_close_v2(conn); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

// Every root's name (tagged 0) and every alias (tagged 1), read in one
// statement so that both come from the same state of the file.
constexpr const char* kWordsQuery =
    "SELECT node_name, 0 FROM nodes"
    " WHERE NOT EXISTS (SELECT 1 FROM links WHERE dest_id = node_id)"
    " UNION ALL SELECT node_alias, 1 FROM nodes WHERE node_alias IS NOT NULL";

Result<int64_t> userVersion(StatementCache& stmts) {
  ARBO_TRY_ASSIGN(auto query, stmts.Run("PRAGMA user_version"));
  ARBO_TRY_ASSIGN(auto row, query.Next());
  if (!row) return Fail("PRAGMA user_version returned no row");
  return query.Int64(0);
}

Result<SelectorWords> readWords(StatementCache& stmts) {
  ARBO_TRY_ASSIGN(auto version, userVersion(stmts));
  if (version != kSchemaVersion) return Fail("unsupported database version");

  ARBO_TRY_ASSIGN(auto query, stmts.Run(kWordsQuery));
  SelectorWords words;
  for (;;) {
    ARBO_TRY_ASSIGN(auto row, query.Next());
    if (!row) break;
    std::string word = query.Text(0);
    if (query.Int64(1) == 1) {
      words.aliases.push_back(std::move(word));
    } else if (multitree::IsDateName(word)) {
      words.dates.push_back(std::move(word));
    }
  }
  std::sort(words.dates.begin(), words.dates.end());
  std::sort(words.aliases.begin(), words.aliases.end());
  return words;
}

}  // namespace

Result<SelectorWords> ReadSelectorWords(const std::string& filename) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(filename.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  Connection conn(raw);
  if (rc != SQLITE_OK) return std::unexpected(Error::FromSqlite(conn.get(), rc));
  sqlite3_extended_result_codes(conn.get(), 1);
  rc = sqlite3_busy_timeout(conn.get(), kBusyTimeoutMs);
  if (rc != SQLITE_OK) return std::unexpected(Error::FromSqlite(conn.get(), rc));

  // The statements must be finalized before the connection closes: the
  // cache is declared after the connection, so it goes first.
  StatementCache stmts(conn.get());
  return readWords(stmts);
}

}  // namespace db

#include "db/journal.h"

#include <dirent.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/try.h"
#include "db/statement.h"

namespace db {

Result<bool> InWal(StatementCache& stmts, std::string_view schema) {
  ARBO_TRY_ASSIGN(auto query, stmts.Run(fmt::format("PRAGMA {}.journal_mode", schema)));
  ARBO_TRY_ASSIGN(auto row, query.Next());
  return row && query.TextView(0) == "wal";
}

Status LeaveWal(StatementCache& stmts, std::string_view schema, std::string_view name) {
  auto refused = [&](const std::string& why) {
    return Fail(
        fmt::format("{} was switched to WAL mode by another program and cannot be set back: "
                    "{}",
                    name, why));
  };
  auto query = stmts.Run(fmt::format("PRAGMA {}.journal_mode = DELETE", schema));
  if (!query) return refused(query.error().Message());
  auto row = query->Next();
  if (!row) return refused(row.error().Message());
  if (!*row || query->TextView(0) != "delete") return refused("it is in use");
  return {};
}

namespace {

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

void RemoveOrphanSuperJournals(const std::string& database, const std::string& history) {
  if (database.empty() || exists(database + "-journal") ||
      (!history.empty() && exists(history + "-journal"))) {
    return;
  }
  const size_t slash = database.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : database.substr(0, slash);
  const std::string prefix =
      (slash == std::string::npos ? database : database.substr(slash + 1)) + "-mj";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    // SQLite names them with hex digits after the prefix.
    if (name.substr(prefix.size()).find_first_not_of("0123456789ABCDEFabcdef") !=
        std::string_view::npos) {
      continue;
    }
    (void)::unlink((folder + "/" + std::string(name)).c_str());
  }
  ::closedir(dir);
}

}  // namespace db

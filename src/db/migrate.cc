// The schema and its version. user_version 0 is a new file; each migration
// step brings the file up by one version, in one transaction with its version
// update, so that a failing step leaves the file as it was.
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "db/db.h"
#include "db/schema.h"
#include "db/statement.h"

namespace db {

namespace {

// Version 0 to 1: the two tables.
Status migrateFrom0(StatementCache& conn) {
  if (auto st = conn.Exec(kCreateNodes); !st) return st;
  return conn.Exec(kCreateLinks);
}

using Migration = Status (*)(StatementCache&);

// Step i brings a file from version i to i + 1; the count is the current
// version.
constexpr std::array<Migration, 1> kMigrations = {migrateFrom0};

constexpr int64_t kVersion = static_cast<int64_t>(kMigrations.size());

}  // namespace

Result<int64_t> Database::getUserVersion() {
  auto query = stmts_->Run("PRAGMA user_version");
  if (!query) return std::unexpected(query.error());
  auto row = query->Next();
  if (!row) return std::unexpected(row.error());
  if (!*row) return Fail("PRAGMA user_version returned no row");
  return query->Int64(0);
}

Status Database::setUserVersion(int64_t version) {
  return stmts_->Exec(fmt::format("PRAGMA user_version = {}", version));
}

Status Database::migrate() {
  auto version = getUserVersion();
  if (!version) return std::unexpected(version.error());
  if (*version < 0) return Fail("Corrupted database (negative user_version).");
  if (*version > kVersion) {
    return Fail(
        "Database version is not supported by this version of Arbo -- try upgrading to the "
        "latest release.");
  }

  for (int64_t v = *version; v < kVersion; ++v) {
    auto st = execTxFunc([&](Tx&) -> Status {
      if (auto step = kMigrations[static_cast<size_t>(v)](*stmts_); !step) return step;
      return setUserVersion(v + 1);
    });
    if (!st) return st;
  }
  return {};
}

}  // namespace db

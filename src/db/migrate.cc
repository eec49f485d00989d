// The schema and its version. user_version 0 is a new file; each migration
// step brings the file up by one version, in one transaction with its version
// update, so that a failing step leaves the file as it was.
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "base/try.h"
#include "db/db_impl.h"
#include "db/schema.h"
#include "db/statement.h"

namespace db {

namespace {

// Version 0 to 1: the two tables.
Status migrateFrom0(StatementCache& conn) {
  ARBO_TRY(conn.Exec(kCreateNodes));
  return conn.Exec(kCreateLinks);
}

using Migration = Status (*)(StatementCache&);

// Step i brings a file from version i to i + 1; the count is the current
// version.
constexpr std::array<Migration, 1> kMigrations = {migrateFrom0};

constexpr int64_t kVersion = static_cast<int64_t>(kMigrations.size());

}  // namespace

Result<int64_t> DatabaseImpl::getUserVersion() {
  ARBO_TRY_ASSIGN(auto query, stmts_->Run("PRAGMA user_version"));
  ARBO_TRY_ASSIGN(auto row, query.Next());
  if (!row) return Fail("PRAGMA user_version returned no row");
  return query.Int64(0);
}

Status DatabaseImpl::setUserVersion(int64_t version) {
  return stmts_->Exec(fmt::format("PRAGMA user_version = {}", version));
}

Status DatabaseImpl::migrate() {
  // The version, refused when negative or newer than this build knows.
  auto readVersion = [this]() -> Result<int64_t> {
    ARBO_TRY_ASSIGN(const int64_t version, getUserVersion());
    if (version < 0) return Fail("Corrupted database (negative user_version).");
    if (version > kVersion) {
      return Fail(
          "Database version is not supported by this version of Arbo -- try upgrading to the "
          "latest release.");
    }
    return version;
  };

  ARBO_TRY_ASSIGN(auto version, readVersion());
  int64_t v = version;
  while (v < kVersion) {
    // Another process that opened the same new file at the same moment may
    // have brought it up since the read above. The step's transaction holds
    // the write lock, so the version read again inside it decides.
    ARBO_TRY(execTxFunc([&](Tx&) -> Status {
      ARBO_TRY_ASSIGN(v, readVersion());
      if (v == kVersion) return {};
      ARBO_TRY(kMigrations[static_cast<size_t>(v)](*stmts_));
      ARBO_TRY(setUserVersion(v + 1));
      ++v;
      return {};
    }));
  }
  return {};
}

}  // namespace db

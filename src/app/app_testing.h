// Test helpers of the application layer: a temporary folder, environment
// changes undone at the end of a test, an App opened on a fresh database in
// a temporary configuration folder, and checks of failures.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "db/db_impl.h"
#include "db/temp_dir_testing.h"

namespace app::testing {

using db::testing::TempDir;

// Sets and unsets environment variables, restoring each one's earlier state
// on destruction.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
  }

 private:
  void save(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Runs one query returning a single integer on a separate connection to the
// database file.
// The work the handle's storage has done so far (db::DatabaseImpl::Stats).
inline db::DatabaseImpl::Stats StorageStats(const App& app) {
  return static_cast<const db::DatabaseImpl&>(*app.Database).TEST_Stats();
}

inline int64_t QueryInt(const std::string& file, const std::string& sql) {
  sqlite3* conn = nullptr;
  int64_t value = -1;
  if (sqlite3_open_v2(file.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      value = sqlite3_column_int64(stmt, 0);
    } else {
      ADD_FAILURE() << "query failed: " << sql << ": " << sqlite3_errmsg(conn);
    }
    sqlite3_finalize(stmt);
  } else {
    ADD_FAILURE() << "cannot open " << file;
  }
  sqlite3_close(conn);
  return value;
}

// Runs SQL statements on a separate connection to the database file.
inline void ExecSql(const std::string& file, const std::string& sql) {
  sqlite3* conn = nullptr;
  if (sqlite3_open_v2(file.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    char* err = nullptr;
    if (sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      ADD_FAILURE() << "statement failed: " << sql << ": " << (err ? err : "");
    }
    sqlite3_free(err);
  } else {
    ADD_FAILURE() << "cannot open " << file;
  }
  sqlite3_close(conn);
}

// An App on a fresh database in a temporary configuration folder.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("XDG_CONFIG_HOME", dir_.path());
    auto opened = App::New();
    ASSERT_TRUE(opened) << opened.error().Message();
    app_ = std::move(*opened);
  }
  void TearDown() override {
    if (app_) app_->Close();
  }

  std::string DbFile() const { return dir_.path() + "/arbo/graph.db"; }
  int64_t Count(const std::string& table) const {
    return QueryInt(DbFile(), "SELECT count(*) FROM " + table);
  }

  // A new root task; its identifier.
  int64_t Root(const std::string& name) {
    auto node = app_->AddRoot(name);
    EXPECT_TRUE(node) << node.error().Message();
    return node && *node ? (*node)->ID : 0;
  }
  // A new task under the predecessor; its identifier.
  int64_t Child(const std::string& name, const Selector& predecessor) {
    auto node = app_->AddChild(name, predecessor);
    EXPECT_TRUE(node) << node.error().Message();
    return node && *node ? (*node)->ID : 0;
  }

  TempDir dir_;
  ScopedEnv env_;
  std::unique_ptr<App> app_;
};

// Whether the result failed with a refusal of this layer, of this message
// and class.
template <typename T>
::testing::AssertionResult FailsWith(const Result<T>& r, std::string_view msg, ErrCode code) {
  if (r) return ::testing::AssertionFailure() << "succeeded";
  const Error& e = r.error();
  if (e.Code() == ErrOther) {
    return ::testing::AssertionFailure() << "passed up unchanged: " << e.Message();
  }
  if (e.Message() != msg || e.Code() != code) {
    return ::testing::AssertionFailure() << "refused \"" << e.Message() << "\" code " << e.Code();
  }
  return ::testing::AssertionSuccess();
}

// Whether the result failed with a failure passed up unchanged (ErrOther)
// of this message.
template <typename T>
::testing::AssertionResult PassesUp(const Result<T>& r, std::string_view msg) {
  if (r) return ::testing::AssertionFailure() << "succeeded";
  if (r.error().Code() != ErrOther) {
    return ::testing::AssertionFailure() << "refused with code " << r.error().Code();
  }
  if (r.error().Message() != msg) {
    return ::testing::AssertionFailure() << "message \"" << r.error().Message() << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace app::testing

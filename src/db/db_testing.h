// Test helpers of the storage layer: a database file in a temporary folder,
// opened through Database::New, with a second plain SQLite connection for
// what the tests must see or do behind the handle's back (dumps of both
// tables, completion times set directly, damaged rows).
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/db.h"
#include "db/db_impl.h"
#include "db/temp_dir_testing.h"
#include "multitree/node.h"

namespace db::testing {

// The whole content of a file, byte for byte.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// A plain SQLite connection, closed on destruction.
class RawConn {
 public:
  explicit RawConn(const std::string& path) {
    if (sqlite3_open(path.c_str(), &conn_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
  }
  ~RawConn() { sqlite3_close(conn_); }
  RawConn(const RawConn&) = delete;
  RawConn& operator=(const RawConn&) = delete;

  // Runs statements; a failure is a test failure.
  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(conn_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (err ? err : "?");
    }
    sqlite3_free(err);
  }

  // Every row of the query, columns joined by '|' (NULL as "NULL"), rows by
  // newlines.
  std::string Rows(const std::string& sql) {
    std::string out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(conn_);
      return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) out += '|';
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        out += text ? text : "NULL";
      }
      out += '\n';
    }
    sqlite3_finalize(stmt);
    return out;
  }

  sqlite3* get() const { return conn_; }

 private:
  sqlite3* conn_ = nullptr;
};

// A fresh database file opened with Database::New, and a raw connection to
// the same file.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("graph.db");
    auto opened = DatabaseImpl::Open(path_);
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    db_ = std::move(*opened);
    raw_ = std::make_unique<RawConn>(path_);
  }

  // Makes db_ give up waiting for a lock after a moment instead of 5 s, for
  // a test that holds a lock on purpose until db_ fails as busy.
  void WaitBrieflyForLocks() {
    static_cast<DatabaseImpl&>(*db_).SetLockTimeout(std::chrono::milliseconds(100));
  }

  // Both tables, every row in identifier order.
  std::string Dump() {
    return raw_->Rows("SELECT * FROM nodes ORDER BY node_id") + "--\n" +
           raw_->Rows("SELECT * FROM links ORDER BY link_id");
  }

  // The links as "origin>dest" in link order.
  std::string Links() {
    std::string out;
    for (const std::string& row :
         Lines(raw_->Rows("SELECT origin_id || '>' || dest_id FROM links ORDER BY link_id"))) {
      if (!out.empty()) out += ' ';
      out += row;
    }
    return out;
  }

  // The stored completion time of a node; absent when NULL.
  std::optional<int64_t> Completed(int64_t id) {
    std::string v =
        raw_->Rows("SELECT node_completed FROM nodes WHERE node_id = " + std::to_string(id));
    if (v.empty() || v == "NULL\n") return std::nullopt;
    return std::stoll(v);
  }

  void SetCompleted(int64_t id, std::optional<int64_t> time) {
    raw_->Exec("UPDATE nodes SET node_completed = " + (time ? std::to_string(*time) : "NULL") +
               " WHERE node_id = " + std::to_string(id));
  }

  // A new node under parent (0: a root); its identifier.
  int64_t Add(const std::string& name, int64_t parent = 0) {
    auto id = db_->CreateNode(name, parent);
    EXPECT_TRUE(id.has_value()) << name << ": " << id.error().Message();
    return id.value_or(0);
  }

  // A new node under the date node of date.
  int64_t AddToDay(const std::string& date, const std::string& name) {
    auto id = db_->CreateChildOfDateNode(date, name);
    EXPECT_TRUE(id.has_value()) << name << ": " << id.error().Message();
    return id.value_or(0);
  }

  void Link(int64_t origin, int64_t dest) {
    auto id = db_->CreateLink(origin, dest);
    EXPECT_TRUE(id.has_value()) << origin << ">" << dest << ": " << id.error().Message();
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
      size_t nl = text.find('\n', start);
      out.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  }

  TempDir dir_;
  std::string path_;
  std::unique_ptr<DatabaseImpl> db_;
  std::unique_ptr<RawConn> raw_;
};

// The message of a failed result, or "ok".
template <typename T>
std::string ErrorOf(const std::expected<T, Error>& r) {
  return r ? "ok" : r.error().Message();
}

// The identifiers of a list of node handles, in order.
inline std::vector<int64_t> IDsOf(const std::vector<multitree::NodeRef>& nodes) {
  std::vector<int64_t> ids;
  for (const auto& n : nodes) ids.push_back(n->ID);
  return ids;
}

}  // namespace db::testing

// Checks ChangesetWriter against SQLite itself. The same rows go into an in-memory database
// watched by a session and into the writer, and both changesets are decoded by SQLite's iterator
// into sorted lines and compared, so the order of changes doesn't matter. The defines must stand
// before sqlite3.h, which declares the session functions only when they are set.
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "db/changeset_writer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/changeset_check.h"

namespace db {
namespace {

// Every change of a changeset, one line each (table, operation and each
// new value with its type), sorted: a session orders its changes by hash.
std::vector<std::string> Changes(const std::string& bytes) {
  std::vector<std::string> out;
  // sqlite3changeset_start takes a pointer to non-const data, and the iterator reads from this
  // buffer until it is finalized.
  std::string copy = bytes;
  sqlite3_changeset_iter* it = nullptr;
  EXPECT_EQ(sqlite3changeset_start(&it, static_cast<int>(copy.size()), copy.data()), SQLITE_OK);
  while (sqlite3changeset_next(it) == SQLITE_ROW) {
    const char* table = nullptr;
    int columns = 0, op = 0, indirect = 0;
    EXPECT_EQ(sqlite3changeset_op(it, &table, &columns, &op, &indirect), SQLITE_OK);
    std::string line =
        std::string(table) + " " + std::to_string(op) + " " + std::to_string(indirect);
    for (int c = 0; c < columns; ++c) {
      sqlite3_value* v = nullptr;
      // New values exist for inserts and updates only; a delete would fail this expectation.
      EXPECT_EQ(sqlite3changeset_new(it, c, &v), SQLITE_OK);
      const int type = sqlite3_value_type(v);
      // The type goes in front so that NULL, an integer and a text can't look alike. The first
      // node below becomes "nodes 18 0 1:1 3:a 5: 1:0 5:".
      line += " " + std::to_string(type) + ":";
      if (type == SQLITE_INTEGER) line += std::to_string(sqlite3_value_int64(v));
      if (type == SQLITE_TEXT) {
        line += std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                            static_cast<size_t>(sqlite3_value_bytes(v)));
      }
    }
    out.push_back(line);
  }
  // The loop ends on an error just as it does at the end of the changes; finalize returns that
  // error, so damaged bytes fail here.
  EXPECT_EQ(sqlite3changeset_finalize(it), SQLITE_OK);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ChangesetWriter, WritesWhatASessionRecordsOfTheSameInserts) {
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &conn), SQLITE_OK);
  // The columns stand in the order in which InsertNode writes them, since a changeset matches
  // values to columns by position alone.
  ASSERT_EQ(sqlite3_exec(conn,
                         "CREATE TABLE nodes (node_id INTEGER PRIMARY KEY, node_name VARCHAR(100) "
                         "NOT NULL, node_alias VARCHAR(100) DEFAULT NULL, node_created INTEGER NOT "
                         "NULL, node_completed INTEGER DEFAULT NULL, UNIQUE(node_alias));"
                         "CREATE TABLE links (link_id INTEGER PRIMARY KEY, origin_id INTEGER NOT "
                         "NULL, dest_id INTEGER NOT NULL, UNIQUE(origin_id, dest_id))",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Attached while the tables are still empty, so that every row inserted below is recorded.
  sqlite3_session* session = nullptr;
  ASSERT_EQ(sqlite3session_create(conn, "main", &session), SQLITE_OK);
  ASSERT_EQ(sqlite3session_attach(session, nullptr), SQLITE_OK);

  struct Node {
    int64_t id;
    std::string name;
    std::optional<std::string> alias;
    int64_t created;
    std::optional<int64_t> completed;
  };
  // Long texts (a two-byte length), bytes that are no UTF-8, the extremes.
  const std::vector<Node> nodes = {
      {1, "a", std::nullopt, 0, std::nullopt},
      {7, std::string(100, 'x'), std::string(100, 'y'), -1, INT64_MIN},
      {INT64_MAX, "\xff\x0a\t\"", "al", INT64_MAX, 1798899713},
  };
  ChangesetWriter w;
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(conn, "INSERT INTO nodes VALUES (?, ?, ?, ?, ?)", -1, &s, nullptr),
            SQLITE_OK);
  for (const Node& n : nodes) {
    sqlite3_bind_int64(s, 1, n.id);
    // SQLITE_STATIC makes no copy: the text must stay in place until the step is done, which it
    // does, as n refers into nodes.
    sqlite3_bind_text(s, 2, n.name.data(), static_cast<int>(n.name.size()), SQLITE_STATIC);
    if (n.alias) {
      sqlite3_bind_text(s, 3, n.alias->data(), static_cast<int>(n.alias->size()), SQLITE_STATIC);
    } else {
      // Bindings outlive sqlite3_reset, so without this a row with no alias would take the alias
      // of the row before.
      sqlite3_bind_null(s, 3);
    }
    sqlite3_bind_int64(s, 4, n.created);
    if (n.completed) {
      sqlite3_bind_int64(s, 5, *n.completed);
    } else {
      sqlite3_bind_null(s, 5);
    }
    ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_reset(s);
    w.InsertNode(n.id, n.name, n.alias ? std::optional<std::string_view>(*n.alias) : std::nullopt,
                 n.created, n.completed);
  }
  sqlite3_finalize(s);
  ASSERT_EQ(sqlite3_exec(conn, "INSERT INTO links VALUES (3, 1, 7), (200, 7, 9223372036854775807)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The same two rows as in the SQL above; INT64_MAX is the 9223372036854775807 written there.
  w.InsertLink(3, 1, 7);
  w.InsertLink(200, 7, INT64_MAX);

  int size = 0;
  void* data = nullptr;
  ASSERT_EQ(sqlite3session_changeset(session, &size, &data), SQLITE_OK);
  const std::string session_bytes(static_cast<const char*>(data), static_cast<size_t>(size));
  sqlite3_free(data);
  sqlite3session_delete(session);
  sqlite3_close(conn);

  EXPECT_TRUE(WellFormedChangeset(w.Bytes()));
  EXPECT_EQ(Changes(w.Bytes()), Changes(session_bytes));
  // Three nodes and two links. The count also rules out two empty lists comparing equal.
  EXPECT_EQ(Changes(w.Bytes()).size(), 5u);
  // Handed over, it starts again with a table's header.
  const std::string first = w.Take();
  EXPECT_TRUE(w.Empty());
  w.InsertLink(4, 1, 7);
  // A second header for the same table is allowed midway, so changesets can be joined end to end:
  // the five changes and the new link make the six below.
  EXPECT_TRUE(WellFormedChangeset(first + w.Bytes()));
  EXPECT_EQ(Changes(first + w.Take()).size(), 6u);
}

}  // namespace
}  // namespace db

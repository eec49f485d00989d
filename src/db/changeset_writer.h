// Writes a changeset of inserted rows of nodes and links in SQLite's
// changeset format (the one sqlite3session_changeset gives and
// changeset_check.h reads), for rows put in without a session watching
// them: a session would read each inserted row back at the commit, which
// costs more than the insert itself.
//
// Each table's section begins with its header ('T', the number of columns,
// one byte per column, 1 for the primary key, and the table's name), and
// each row is SQLITE_INSERT, the indirect flag 0 and every column's value:
// 1 and eight bytes big-endian for an integer, 3 with the length as a
// varint and the bytes for a text, 5 for NULL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace db {

class ChangesetWriter {
 public:
  void InsertNode(int64_t id, std::string_view name, std::optional<std::string_view> alias,
                  int64_t created, std::optional<int64_t> completed);
  void InsertLink(int64_t id, int64_t origin, int64_t dest);

  bool Empty() const { return bytes_.empty(); }
  const std::string& Bytes() const { return bytes_; }
  // Hands the bytes over and starts again empty.
  std::string Take();

 private:
  enum class Table { None, Nodes, Links };
  void table(Table t);
  void integer(int64_t v);
  void text(std::string_view s);
  void null() { bytes_ += '\x05'; }

  std::string bytes_;
  Table current_ = Table::None;
};

}  // namespace db

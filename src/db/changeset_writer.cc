#include "db/changeset_writer.h"

#include <utility>

namespace db {

namespace {

constexpr char kInsert = 18;  // SQLITE_INSERT

// SQLite's variable-length integer, for values below 2^56: seven bits a
// byte, the most significant first, every byte but the last with its top
// bit set.
void varint(std::string& out, uint64_t v) {
  char buf[10];
  int n = 0;
  do {
    buf[n++] = static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  } while (v != 0);
  buf[0] = static_cast<char>(buf[0] & 0x7f);
  while (n > 0) out += buf[--n];
}

}  // namespace

void ChangesetWriter::table(Table t) {
  if (current_ == t) return;
  current_ = t;
  if (t == Table::Nodes) {
    bytes_ += std::string_view("T\x05\x01\x00\x00\x00\x00nodes\x00", 13);
  } else {
    bytes_ += std::string_view("T\x03\x01\x00\x00links\x00", 11);
  }
}

void ChangesetWriter::integer(int64_t v) {
  // The type byte, then the value's eight bytes, the most significant first.
  char buf[9];
  buf[0] = '\x01';
  const auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) buf[1 + i] = static_cast<char>((u >> (56 - 8 * i)) & 0xff);
  bytes_.append(buf, sizeof buf);
}

void ChangesetWriter::text(std::string_view s) {
  bytes_ += '\x03';
  varint(bytes_, s.size());
  bytes_ += s;
}

void ChangesetWriter::InsertNode(int64_t id, std::string_view name,
                                 std::optional<std::string_view> alias, int64_t created,
                                 std::optional<int64_t> completed) {
  table(Table::Nodes);
  bytes_ += kInsert;
  bytes_ += '\0';
  integer(id);
  text(name);
  if (alias) {
    text(*alias);
  } else {
    null();
  }
  integer(created);
  if (completed) {
    integer(*completed);
  } else {
    null();
  }
}

void ChangesetWriter::InsertLink(int64_t id, int64_t origin, int64_t dest) {
  table(Table::Links);
  bytes_ += kInsert;
  bytes_ += '\0';
  integer(id);
  integer(origin);
  integer(dest);
}

std::string ChangesetWriter::Take() {
  current_ = Table::None;
  return std::exchange(bytes_, {});
}

}  // namespace db

/*
 * Walks a recorded changeset byte by byte and answers only whether its structure holds.
 * WellFormedChangeset takes one operation byte at a time: a table header sets the column count,
 * and the changes after it are read with that count through record and value. They share one
 * Reader whose position only moves forward, so the walk ends with the bytes at the latest.
 */
#include "db/changeset_check.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace db {

namespace {

// A reader of the bytes that fails, and stays failed, past their end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool AtEnd() const { return pos_ >= bytes_.size(); }

  std::optional<uint8_t> Byte() {
    if (AtEnd()) return std::nullopt;
    return static_cast<uint8_t>(bytes_[pos_++]);
  }

  bool Skip(uint64_t n) {
    // Compared with what is left, not as pos_ + n, which could wrap: n may come from a varint near
    // 2^64. The subtraction can't wrap, as pos_ never passes the size.
    if (n > bytes_.size() - pos_) return false;
    pos_ += static_cast<size_t>(n);
    return true;
  }

  // SQLite's variable-length integer: up to 9 bytes, 7 bits each, the
  // ninth with all 8.
  std::optional<uint64_t> Varint() {
    uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {
      auto b = Byte();
      if (!b) return std::nullopt;
      // Eight bytes gave 56 bits, so a whole ninth byte fills the 64.
      if (i == 8) return (v << 8) | *b;
      // The bytes 0x81 0x00 give 1, then (1 << 7) | 0 = 128.
      v = (v << 7) | (*b & 0x7f);
      if ((*b & 0x80) == 0) return v;
    }
    return std::nullopt;
  }

  // A NUL-terminated text.
  std::optional<std::string_view> Name() {
    const size_t end = bytes_.find('\0', pos_);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view name = bytes_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return name;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// One value; `undefined` allowed (the unchanged columns of an update).
bool value(Reader& r, bool undefinedAllowed) {
  auto type = r.Byte();
  if (!type) return false;
  switch (*type) {
    case 0:
      return undefinedAllowed;
    case 1:
    case 2:
      return r.Skip(8);
    case 3:
    case 4: {
      auto n = r.Varint();
      return n && r.Skip(*n);
    }
    case 5:
      return true;
    default:
      return false;
  }
}

bool record(Reader& r, uint64_t columns, bool undefinedAllowed) {
  for (uint64_t i = 0; i < columns; ++i) {
    if (!value(r, undefinedAllowed)) return false;
  }
  return true;
}

constexpr uint8_t kTable = 'T';
constexpr uint8_t kInsert = 18;  // SQLITE_INSERT
constexpr uint8_t kDelete = 9;   // SQLITE_DELETE
constexpr uint8_t kUpdate = 23;  // SQLITE_UPDATE

}  // namespace

bool WellFormedChangeset(std::string_view bytes) {
  Reader r(bytes);
  if (r.AtEnd()) return false;
  uint64_t columns = 0;
  bool inTable = false;
  while (!r.AtEnd()) {
    auto op = r.Byte();
    if (!op) return false;
    if (*op == kTable) {
      auto n = r.Varint();
      // One primary-key byte per column, passed over unread.
      if (!n || !r.Skip(*n)) return false;
      auto name = r.Name();
      if (!name) return false;
      // Name and count must agree, as the count decides how many values each later change is read
      // with.
      if (!((*name == "nodes" && *n == 5) || (*name == "links" && *n == 3))) return false;
      columns = *n;
      inTable = true;
      continue;
    }
    if (!inTable) return false;
    // Tests that a byte is there, not its value: a flag of 0 passes.
    if (!r.Byte()) return false;  // the indirect flag
    switch (*op) {
      case kInsert:
      case kDelete:
        if (!record(r, columns, false)) return false;
        break;
      case kUpdate:
        // The old values, then the new.
        if (!record(r, columns, true) || !record(r, columns, true)) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace db

/*
 * Turns an OpsFile into the text of a sync file and back. Encode writes the head, the operation
 * lines and a checksum over all of them. Decode walks the same layout line by line with a shared
 * position, checking each part before it relies on it, and returns at the first rule broken. The
 * operation lines themselves are written and parsed by the db functions.
 */
#include "sync/encoding.h"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "base/try.h"

namespace syncing {

namespace {

using db::Fail;
using db::Result;

// Entry i is the byte value i after eight shift steps, low bit first, so crc32 can take a byte per
// lookup instead of a bit per step.
std::array<uint32_t, 256> crcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

// CRC-32 (the polynomial of zlib and PNG).
uint32_t crc32(std::string_view bytes) {
  static const auto table = crcTable();
  uint32_t c = 0xffffffffu;
  for (char ch : bytes) c = table[(c ^ static_cast<unsigned char>(ch)) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

// Accepts one spelling per number: "0", "007", "+7", "-7" and "12x" are all refused. The empty
// check comes before text[0] is read.
Result<int64_t> positive(std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || text[0] == '0' || ec != std::errc() || end != text.data() + text.size() ||
      v < 1) {
    return Fail("a bad number");
  }
  return v;
}

// The next line of the text from pos (without its newline); false at the
// end or when the last line has no newline.
bool nextLine(std::string_view text, size_t& pos, std::string_view& line) {
  // On false, pos and line keep their old values.
  const size_t nl = text.find('\n', pos);
  if (nl == std::string_view::npos) return false;
  line = text.substr(pos, nl - pos);
  pos = nl + 1;
  return true;
}

Result<OpsFile> decode(std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes) return Fail("the file is too large");
  size_t pos = 0;
  std::string_view line;
  if (!nextLine(bytes, pos, line) || line != fmt::format("{} {}", kFormat, kVersion)) {
    // If no line was read, line is still empty and the file counts as no sync file; "arbo-sync-ops
    // 2" lands here.
    if (line.starts_with(kFormat)) return Fail("the file is of another version");
    return Fail("the file is no sync file");
  }
  OpsFile file;
  if (!nextLine(bytes, pos, line) || !line.starts_with("replica ") ||
      !db::IsReplicaId(line.substr(8))) {
    return Fail("the file names no replica");
  }
  file.replica = std::string(line.substr(8));
  if (!nextLine(bytes, pos, line) || !line.starts_with("range ")) {
    return Fail("the file gives no range");
  }
  {
    const auto rest = line.substr(6);
    const size_t space = rest.find(' ');
    if (space == std::string_view::npos) return Fail("the file gives no range");
    auto first = positive(rest.substr(0, space));
    auto last = positive(rest.substr(space + 1));
    if (!first || !last || *last < *first) return Fail("the file gives a bad range");
    // Both ends are at least 1 and in order by now, so the subtraction cannot overflow. "range 1
    // 200000" just passes.
    if (*last - *first + 1 > kMaxOps) return Fail("the file holds too many operations");
    file.first = *first;
    file.last = *last;
  }
  int64_t lamport = 0;
  for (int64_t seq = file.first;; ++seq) {
    // The checksum covers the bytes up to the start of the end line, so that place is kept before
    // the line is read.
    const size_t lineStart = pos;
    if (!nextLine(bytes, pos, line)) return Fail("the file is cut short");
    if (line.starts_with("end ")) {
      // seq is the number expected next: after the twelve operations of "range 1 12" it is 13.
      if (seq != file.last + 1) return Fail("the file is cut short");
      if (pos != bytes.size()) return Fail("the file goes on after its end");
      const auto sum = line.substr(4);
      if (sum != fmt::format("{:08x}", crc32(bytes.substr(0, lineStart)))) {
        return Fail("the file's checksum does not match");
      }
      return file;
    }
    // Stops before decoding the surplus line, so ops cannot outgrow the checked range.
    if (seq > file.last) return Fail("the file holds more operations than its range");
    auto op = db::DecodeOpLine(line);
    if (!op) {
      return Fail(fmt::format("operation {} is damaged: {}", seq, op.error().msg));
    }
    if (op->seq != seq) return Fail("the file's operations are out of sequence");
    // lamport starts at 0, so the first operation needs a time of at least 1.
    if (op->lamport <= lamport) return Fail("the file's times do not rise");
    lamport = op->lamport;
    file.ops.push_back(std::move(*op));
  }
}

}  // namespace

std::string Encode(const OpsFile& file) {
  std::string out = fmt::format("{} {}\nreplica {}\nrange {} {}\n", kFormat, kVersion, file.replica,
                                file.first, file.last);
  for (const auto& op : file.ops) {
    out += db::EncodeOpLine(op);
    out += '\n';
  }
  // The checksum is computed before the end line is appended, so it covers what Decode will sum.
  // The range is written as given and must match ops, or Decode refuses the result.
  out += fmt::format("end {:08x}\n", crc32(out));
  return out;
}

db::Result<OpsFile> Decode(std::string_view bytes) { return decode(bytes); }

}  // namespace syncing

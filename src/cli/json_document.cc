/*
 * Reads a JSON export of nodes and links in one pass over a stream, without building a tree of
 * JSON values, and checks it against the rules of the graph. ReadJsonDocument runs one Reader:
 * Read() goes through the top-level fields with object() and array(), whose callbacks node() and
 * link() take bytes from the same buffer and cursor. Nodes must come before links, since a link is
 * stored as two positions in the list of nodes. Nodes go to the sink if there is one, else into
 * the document, and check() judges the links together at the end.
 */
#include "cli/json_document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "alnumcmp/utf8.h"
#include "multitree/validate.h"

namespace cli {

namespace {

// The longest text of a field once read: a name or alias of 100 bytes as
// hex is 200 bytes, a time about 30.
constexpr size_t kMaxText = 1024;

using Fail = std::unexpected<std::string>;

// The bytes a text takes as they are: printable ASCII but for '"' and '\\'.
constexpr auto kPlain = [] {
  // Filled at compile time. Control characters, DEL and the bytes from 0x80 up stay false, which
  // sends them to the slower path of Reader::text(), where they are judged one by one.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Takes an int so that the result of peek() can be passed as it is: the end-of-input value is none
// of the four, which ends the loop in Reader::next().
bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Gives -1 for anything but a hex digit of either case; callers test for a negative value before
// they use the result.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text as the export writes it in "name": each byte outside
// well-formed UTF-8 replaced by U+FFFD.
std::string replaced(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const alnumcmp::Rune r = alnumcmp::DecodeRune(s.substr(i));
    if (r.valid) {
      out.append(s.data() + i, r.len);
    } else {
      out += "\xEF\xBF\xBD";
    }
    // A length of 0 counts as one byte, so the loop moves on whatever the decoder reports.
    i += r.len == 0 ? 1 : r.len;
  }
  return out;
}

// Division in C++ rounds toward zero, which is wrong for years before 0: -1 / 400 is 0, but the
// year -1 belongs to era -1. The quotient is lowered by one when there is a remainder and the
// signs differ.
int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March here, so January and February belong to the year before and a
  // leap day is the last day of its year. An era is 400 such years, or 146097 days, after which
  // the calendar repeats.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year becomes 1969, so era is 4, yoe 369 and doy 306; doe is 134685 + 92 - 3
  // + 306 = 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Works for negative years too, since it just compares remainders with 0. 1900 is no leap year,
// 2000 is one.
bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be in 1 to 12, as it is used as an index; ParseRfc3339 tests it first.
int64_t monthDays(int64_t y, int64_t m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// The reader of one document: a cursor on the input with its line.
class Reader {
 public:
  // Reads from the stream's buffer directly, so the state flags of the istream are not updated.
  // The sink is kept by reference and must outlive the reader.
  Reader(std::istream& in, const NodeSink& sink) : in_(*in.rdbuf()), sink_(sink) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  std::expected<JsonDocument, std::string> Read();

 private:
  using Status = std::expected<void, std::string>;

  // Names the line the cursor is at now. node() and link() report what they find after the closing
  // brace with the line their object began on instead.
  std::unexpected<std::string> fail(std::string_view what) const {
    return Fail(fmt::format("line {}: {}", line_, what));
  }
  int peek() {
    if (at_ == end_ && !fill()) return std::char_traits<char>::eof();
    // The cast keeps byte 0xFF apart from the end-of-input value, which a plain signed char could
    // equal.
    return static_cast<unsigned char>(*at_);
  }
  int take() {
    const int c = peek();
    if (c == std::char_traits<char>::eof()) return c;
    ++at_;
    // Lines are counted when the feed is taken, not when it is peeked at, so line_ belongs to the
    // next byte to be read.
    if (c == '\n') ++line_;
    return c;
  }
  // Moves the bytes the input holds now (or, when it holds none, those of
  // its next read, which may wait as a byte-wise reader would) into buf_;
  // false at the end of the input.
  bool fill();
  // The next byte after white space, not taken; EOF at the end.
  int next() {
    while (isSpace(peek())) take();
    return peek();
  }
  Status expect(char c);
  std::unexpected<std::string> unexpected();
  std::expected<std::string, std::string> text();
  std::expected<int64_t, std::string> integer();
  // null (true) or something else (false, nothing taken).
  bool null();
  std::expected<bool, std::string> boolean();
  // Reads the fields of an object, calling field(key) at each value.
  template <typename F>
  Status object(F&& field);
  template <typename F>
  Status array(F&& element);

  Status node();
  Status link();
  Status check();

  std::streambuf& in_;
  // The bytes taken from in_ and not yet read: at_ to end_ in buf_.
  static constexpr size_t kBuffer = 65536;
  std::unique_ptr<char[]> buf_ = std::make_unique<char[]>(kBuffer);
  // Both pointers are equal at the start, so the first peek() calls fill().
  const char* at_ = nullptr;
  const char* end_ = nullptr;
  const NodeSink& sink_;
  uint32_t line_ = 1;
  JsonDocument doc_;
  // The position of a node by its identifier: found by halving while the
  // identifiers ascend (as an export writes them), else in index_.
  std::optional<uint32_t> position(int64_t id) const;
  // Goes from true to false at most once, at the first identifier not above the one before it;
  // from then on index_ holds every node.
  bool ascending_ = true;
  std::unordered_map<int64_t, uint32_t> index_;  // identifier -> position, once not ascending
  // Aliases met so far, to refuse a second use of one.
  std::unordered_set<std::string> aliases_;
  std::vector<uint32_t> linkLines_;  // the line each link began on, for check
};

// Overwrites buf_, so it may be called just when at_ has reached end_.
bool Reader::fill() {
  std::streamsize n = in_.in_avail();
  if (n <= 0) {
    // With nothing at hand, sgetc() makes the source read once, which may wait. It does not take
    // the byte, so at least one is then available, even if in_avail() gives no count.
    if (in_.sgetc() == std::char_traits<char>::eof()) return false;
    n = std::max<std::streamsize>(in_.in_avail(), 1);
  }
  // Asks for no more than is at hand: sgetn() would otherwise wait on a pipe until the whole 64
  // KiB had come.
  n = in_.sgetn(buf_.get(), std::min<std::streamsize>(n, kBuffer));
  at_ = buf_.get();
  end_ = at_ + std::max<std::streamsize>(n, 0);
  return n > 0;
}

// Skips white space and describes the byte found there without taking it; bytes that do not print
// are shown in hex.
std::unexpected<std::string> Reader::unexpected() {
  const int c = next();
  if (c == std::char_traits<char>::eof()) return fail("the document breaks off");
  if (c >= 0x20 && c < 0x7F) return fail(fmt::format("unexpected '{}'", static_cast<char>(c)));
  return fail(fmt::format("unexpected byte 0x{:02x}", c));
}

Reader::Status Reader::expect(char c) {
  if (next() != static_cast<unsigned char>(c)) return unexpected();
  take();
  return {};
}

// Returns the decoded text. Each turn of the loop adds a run of plain bytes, one escape or one
// character, and the closing quote ends it.
std::expected<std::string, std::string> Reader::text() {
  if (next() != '"') return unexpected();
  take();
  std::string out;
  const auto eof = std::char_traits<char>::eof();
  while (true) {
    if (out.size() > kMaxText) return fail("text too long");
    // A run of plain printable ASCII goes in at once.
    {
      // The run ends at the buffer's end at the latest; take() below then refills it and the next
      // turn goes on. It also ends one byte past kMaxText, so a text of 1024 bytes passes, while a
      // 1025th is appended and refused at the top of the loop.
      const char* p = at_;
      const char* stop =
          p + std::min<size_t>(static_cast<size_t>(end_ - p), kMaxText + 1 - out.size());
      while (p < stop && kPlain[static_cast<unsigned char>(*p)]) ++p;
      if (p != at_) {
        out.append(at_, p);
        at_ = p;
        continue;
      }
    }
    int c = take();
    if (c == eof) return fail("the document breaks off");
    if (c == '"') break;
    if (c < 0x20) return fail("control character in a text");
    if (c == '\\') {
      c = take();
      switch (c) {
        case '"':
          out += '"';
          continue;
        case '\\':
          out += '\\';
          continue;
        case '/':
          out += '/';
          continue;
        case 'b':
          out += '\b';
          continue;
        case 'f':
          out += '\f';
          continue;
        case 'n':
          out += '\n';
          continue;
        case 'r':
          out += '\r';
          continue;
        case 't':
          out += '\t';
          continue;
        case 'u':
          break;
        default:
          return fail("invalid escape in a text");
      }
      auto unit = [&]() -> std::optional<uint32_t> {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
          const int h = hexValue(static_cast<char>(take()));
          if (h < 0) return std::nullopt;
          v = v * 16 + static_cast<uint32_t>(h);
        }
        return v;
      };
      auto u = unit();
      if (!u) return fail("invalid escape in a text");
      char32_t cp = *u;
      // A character above U+FFFF comes as two escapes, a high half and then a low one; either half
      // on its own is refused.
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (take() != '\\' || take() != 'u') return fail("invalid escape in a text");
        auto low = unit();
        if (!low || *low < 0xDC00 || *low > 0xDFFF) return fail("invalid escape in a text");
        // Each half carries ten bits: d83d and de00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
      } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        return fail("invalid escape in a text");
      }
      alnumcmp::AppendRune(out, cp);
      continue;
    }
    out += static_cast<char>(c);
    if (c >= 0x80) {
      // The rest of the character, which must be well-formed UTF-8.
      const size_t at = out.size() - 1;
      // The first byte tells how many should follow. A stray continuation byte falls under 2 here
      // and is refused by the decoder below.
      const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      for (size_t k = 1; k < len; ++k) {
        const int b = peek();
        if (b == eof || (b & 0xC0) != 0x80) break;
        out += static_cast<char>(take());
      }
      const alnumcmp::Rune r = alnumcmp::DecodeRune(std::string_view(out).substr(at));
      // The decoded length must cover all the bytes just added; a shorter one would mean that some
      // of them belong to no character.
      if (!r.valid || r.len != out.size() - at) return fail("invalid UTF-8 in a text");
    }
  }
  return out;
}

std::expected<int64_t, std::string> Reader::integer() {
  char buf[24];
  size_t size = 0;
  if (next() == '-') buf[size++] = static_cast<char>(take());
  // Stops when buf is full; digits still waiting after that are refused by the last check of the
  // method.
  while (peek() >= '0' && peek() <= '9' && size < sizeof buf)
    buf[size++] = static_cast<char>(take());
  const std::string_view digits(buf, size);
  int64_t v = 0;
  const size_t first = size > 0 && buf[0] == '-' ? 1 : 0;
  // 18 digits stay below 10^18, and an int64_t reaches about 9.2 * 10^18, so this loop cannot
  // overflow. Longer numbers, and a missing number or a lone "-", go to from_chars.
  if (size > first && size - first <= 18) {
    // Too few digits to leave the range.
    for (size_t i = first; i < size; ++i) v = v * 10 + (buf[i] - '0');
    if (first == 1) v = -v;
  } else {
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (digits.empty() || digits == "-") return unexpected();
    if (ec != std::errc() || end != digits.data() + digits.size()) {
      return fail("number out of range");
    }
  }
  // Refuses fractions and exponents, so 1.5 and 1e3 fail here instead of being read as 1 with the
  // rest left over.
  if (peek() == '.' || peek() == 'e' || peek() == 'E' || (peek() >= '0' && peek() <= '9')) {
    return fail("not a whole number in range");
  }
  return v;
}

bool Reader::null() {
  if (next() != 'n') return false;
  take();
  for (const char c : std::string_view("ull")) {
    if (peek() != c) return false;
    take();
  }
  return true;
}

// The first letter picks the word and the rest must match it. What may follow is left to object(),
// which accepts a comma or a closing brace.
std::expected<bool, std::string> Reader::boolean() {
  const int c = next();
  const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "";
  if (word.empty()) return unexpected();
  for (const char w : word) {
    if (peek() != w) return unexpected();
    take();
  }
  return c == 't';
}

// The callback must read the whole value, since the cursor is expected at a comma or brace
// afterwards. A comma before the closing brace fails, because text() then finds no quote.
template <typename F>
Reader::Status Reader::object(F&& field) {
  if (auto s = expect('{'); !s) return s;
  if (next() == '}') {
    take();
    return {};
  }
  while (true) {
    auto key = text();
    if (!key) return std::unexpected(key.error());
    if (auto s = expect(':'); !s) return s;
    if (auto s = field(*key); !s) return s;
    if (next() == ',') {
      take();
      continue;
    }
    return expect('}');
  }
}

// Works like object(), with element() reading one whole element. The nesting is fixed by the
// callbacks, so deeply nested input cannot drive the recursion deeper.
template <typename F>
Reader::Status Reader::array(F&& element) {
  if (auto s = expect('['); !s) return s;
  if (next() == ']') {
    take();
    return {};
  }
  while (true) {
    if (auto s = element(); !s) return s;
    if (next() == ',') {
      take();
      continue;
    }
    return expect(']');
  }
}

// A text field that may come with its bytes in hex ("name" and
// "name_bytes"): the stored text.
struct TextField {
  std::optional<std::string> text;
  std::optional<std::string> hex;
  bool isNull = false;
};

// Three results are possible: an error, no value (absent or null), or the stored bytes. Hex
// without its text, or beside a null, is an error. The text is moved out of f, so f is not to be
// used afterwards.
std::expected<std::optional<std::string>, std::string> resolveText(TextField& f,
                                                                   std::string_view field) {
  if (f.isNull) {
    if (f.hex) return Fail(fmt::format("\"{}_bytes\" with a null \"{}\"", field, field));
    return std::nullopt;
  }
  if (!f.text) {
    if (f.hex) return Fail(fmt::format("\"{}_bytes\" without \"{}\"", field, field));
    return std::nullopt;
  }
  if (!f.hex) return std::move(f.text);
  const std::string& hex = *f.hex;
  if (hex.size() % 2 != 0) return Fail(fmt::format("\"{}_bytes\" is not hex", field));
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hexValue(hex[i]);
    const int lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return Fail(fmt::format("\"{}_bytes\" is not hex", field));
    bytes += static_cast<char>(hi * 16 + lo);
  }
  // With hex given, its bytes are the result and the text is just a check. "61ff" decodes to an
  // "a" and a byte that is not UTF-8, so the text must be "a" followed by U+FFFD.
  if (replaced(bytes) != *f.text) {
    return Fail(fmt::format("\"{}_bytes\" does not hold the bytes of \"{}\"", field, field));
  }
  return bytes;
}

Reader::Status Reader::node() {
  if (doc_.ids.size() >= JsonDocument::kMaxNodes) {
    return fail(fmt::format("document too large: more than {} nodes", JsonDocument::kMaxNodes));
  }
  // Skips the white space first, so that at is the line of the opening brace.
  next();
  const uint32_t at = line_;
  std::optional<int64_t> id;
  TextField name, alias;
  std::optional<std::string> created;
  std::optional<std::string> completed;
  bool completedSeen = false;
  std::optional<bool> day;
  // A null is let through for the alias alone; for the name it reaches text() and is refused as an
  // unexpected byte.
  auto textOrNull = [&](TextField& f, bool nullable) -> Status {
    if (nullable && null()) {
      f.isNull = true;
      return {};
    }
    auto t = text();
    if (!t) return std::unexpected(t.error());
    f.text = std::move(*t);
    return {};
  };
  auto status = object([&](const std::string& key) -> Status {
    if (key == "id") {
      auto v = integer();
      if (!v) return std::unexpected(v.error());
      id = *v;
    } else if (key == "name") {
      return textOrNull(name, false);
    } else if (key == "alias") {
      return textOrNull(alias, true);
    } else if (key == "name_bytes" || key == "alias_bytes") {
      auto t = text();
      if (!t) return std::unexpected(t.error());
      (key == "name_bytes" ? name : alias).hex = std::move(*t);
    } else if (key == "created") {
      auto t = text();
      if (!t) return std::unexpected(t.error());
      created = std::move(*t);
    } else if (key == "completed") {
      // Noted before the value is read, because null (not completed) and a missing field both
      // leave completed empty, yet a missing one is refused in a document with a version.
      completedSeen = true;
      if (null()) return {};
      auto t = text();
      if (!t) return std::unexpected(t.error());
      completed = std::move(*t);
    } else if (key == "day") {
      auto b = boolean();
      if (!b) return std::unexpected(b.error());
      day = *b;
    } else {
      return fail(fmt::format("unknown field \"{}\" in a node", key));
    }
    return {};
  });
  if (!status) return status;

  auto failAt = [&](std::string_view what) { return Fail(fmt::format("line {}: {}", at, what)); };
  // The fields may come in any order, so what is required is checked once the object has closed.
  // As soon as the identifier is known, failNode adds it to the message.
  if (!id) return failAt("node without \"id\"");
  auto failNode = [&](std::string_view what) {
    return Fail(fmt::format("line {}: node {}: {}", at, *id, what));
  };
  if (*id <= 0) return failNode("identifier not positive");
  auto nameText = resolveText(name, "name");
  if (!nameText) return failNode(nameText.error());
  if (!*nameText) return failNode("no \"name\"");
  auto aliasText = resolveText(alias, "alias");
  if (!aliasText) return failNode(aliasText.error());
  if (!created) return failNode("no \"created\"");
  if (!completedSeen && doc_.version > 0) return failNode("no \"completed\"");

  multitree::NodeRecord r;
  r.ID = *id;
  // A document without a version may leave out "day"; its name then decides whether the node is a
  // day. With a version, a missing "day" means false.
  const bool isDay = day.value_or(doc_.version == 0 && multitree::IsDateName(**nameText));
  if (isDay) {
    if (auto v = multitree::ValidateDateNodeName(**nameText); !v) {
      return failNode(v.error().Message());
    }
  } else if (auto v = multitree::ValidateNodeName(**nameText); !v) {
    return failNode(v.error().Message());
  }
  r.Name = **nameText;
  if (*aliasText) {
    if (auto v = multitree::ValidateAlias(**aliasText); !v) return failNode(v.error().Message());
    r.Alias = **aliasText;
  }
  auto c = ParseRfc3339(*created);
  if (!c) return failNode(fmt::format("invalid time \"{}\"", *created));
  r.Created = *c;
  if (completed) {
    auto t = ParseRfc3339(*completed);
    if (!t) return failNode(fmt::format("invalid time \"{}\"", *completed));
    r.Completed = *t;
  }
  const auto pos = static_cast<uint32_t>(doc_.ids.size());
  // Equal identifiers come here too, so a repeat is noticed while the order still ascends. For 3,
  // 7, 5 the index takes 3 at 0 and 7 at 1, and then 5 at 2 below; for 3, 3 the second emplace
  // fails.
  if (ascending_ && pos > 0 && *id <= doc_.ids.back()) {
    ascending_ = false;
    index_.reserve(doc_.ids.size() * 2);
    for (uint32_t i = 0; i < pos; ++i) index_.emplace(doc_.ids[i], i);
  }
  if (!ascending_ && !index_.emplace(*id, pos).second) {
    return failNode("identifier given twice");
  }
  doc_.ids.push_back(*id);
  doc_.days.push_back(isDay);
  if (!r.Alias.empty() && !aliases_.insert(std::string(r.Alias.view())).second) {
    return failNode(fmt::format("alias {} given twice", r.Alias.view()));
  }
  // The sink gets each node as soon as it is read, before any link is judged: a caller must be
  // ready for a failure after nodes were handed over. The identifiers and days stay in doc_ either
  // way, as the links need them.
  if (sink_) {
    if (auto taken = sink_(std::move(r)); !taken) return Fail(taken.error());
  } else {
    doc_.nodes.push_back(std::move(r));
  }
  return {};
}

Reader::Status Reader::link() {
  if (doc_.links.size() >= JsonDocument::kMaxLinks) {
    return fail(fmt::format("document too large: more than {} links", JsonDocument::kMaxLinks));
  }
  next();
  const uint32_t at = line_;
  std::optional<int64_t> id, origin, dest;
  auto status = object([&](const std::string& key) -> Status {
    std::optional<int64_t>* slot = key == "id"            ? &id
                                   : key == "origin"      ? &origin
                                   : key == "destination" ? &dest
                                                          : nullptr;
    if (slot == nullptr) return fail(fmt::format("unknown field \"{}\" in a link", key));
    auto v = integer();
    if (!v) return std::unexpected(v.error());
    *slot = *v;
    return {};
  });
  if (!status) return status;
  auto failAt = [&](std::string_view what) { return Fail(fmt::format("line {}: {}", at, what)); };
  if (!origin || !dest) return failAt("link without \"origin\" or \"destination\"");
  if (id && *id <= 0) return failAt("link identifier not positive");
  JsonDocument::Link l;
  // 0 stands for a link without an identifier; a given one was just checked to be positive.
  l.id = id.value_or(0);
  for (auto [end, pos] : {std::pair{*origin, &l.origin}, std::pair{*dest, &l.dest}}) {
    const std::optional<uint32_t> found = position(end);
    if (!found) {
      return failAt(
          fmt::format("link {} -> {}: node {} is not in the document", *origin, *dest, end));
    }
    *pos = *found;
  }
  doc_.links.push_back(l);
  linkLines_.push_back(at);
  return {};
}

// Gives the index into doc_.ids, or nothing for an identifier the document lacks.
std::optional<uint32_t> Reader::position(int64_t id) const {
  if (!ascending_) {
    const auto found = index_.find(id);
    if (found == index_.end()) return std::nullopt;
    return found->second;
  }
  const auto& ids = doc_.ids;
  // Identifiers without gaps (a file never removed from) put each one at
  // its distance from the first.
  if (!ids.empty() && id >= ids.front()) {
    // For 5, 6, 7 the distance 7 - 5 = 2 is the position. For 5, 6, 9 the distance 4 lies outside
    // the list, and the binary search below finds 9 at 2.
    const uint64_t guess = static_cast<uint64_t>(id) - static_cast<uint64_t>(ids.front());
    if (guess < ids.size() && ids[guess] == id) return static_cast<uint32_t>(guess);
  }
  const auto at = std::lower_bound(ids.begin(), ids.end(), id);
  if (at == ids.end() || *at != id) return std::nullopt;
  return static_cast<uint32_t>(at - ids.begin());
}

// The links as LinkNodes would judge them, one by one, on the document's
// nodes alone. A diamond is two paths from one node to another: the walk
// from each root meets a node twice. In a graph without cycles every node
// lies below a root, so walking from the roots finds every diamond.
Reader::Status Reader::check() {
  const size_t n = doc_.ids.size();
  const auto& links = doc_.links;
  auto refuse = [&](size_t li, std::string_view why) {
    const JsonDocument::Link& l = links[li];
    return Fail(fmt::format("line {}: link {} -> {}: {}", linkLines_[li], doc_.ids[l.origin],
                            doc_.ids[l.dest], why));
  };
  // The children of each node (its links' positions), in link order.
  std::vector<uint32_t> start(n + 1, 0);
  // Counts the links per origin, one place further on, and the running sum turns the counts into
  // ranges: node v has the slots start[v] up to start[v + 1]. With three nodes and links from 0,
  // 2, 0, start becomes 0, 2, 2, 3 and out becomes 0, 2, 1.
  for (const auto& l : links) ++start[l.origin + 1];
  for (size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<uint32_t> out(links.size());
  {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < links.size(); ++i)
      out[fill[links[i].origin]++] = static_cast<uint32_t>(i);
  }
  // The first link, in document order, refused on its own: one under a
  // day, one from a node to itself, one given before (met again among its
  // origin's links).
  {
    size_t first = links.size();
    std::string_view why;
    for (size_t i = 0; i < links.size(); ++i) {
      const auto& l = links[i];
      if (doc_.days[l.dest] || l.origin == l.dest) {
        first = i;
        why = doc_.days[l.dest] ? "cannot unroot date node" : "cycles are not allowed";
        break;
      }
    }
    std::vector<uint32_t> from(n, UINT32_MAX);  // per node: the last origin that reached it
    for (uint32_t v = 0; v < n; ++v) {
      // Slots hold links in document order, so the walk of a node can stop at the first link not
      // before the refusal already found. Each repeat found lowers first, which leaves the
      // earliest refused link at the end.
      for (uint32_t slot = start[v]; slot < start[v + 1] && out[slot] < first; ++slot) {
        const uint32_t d = links[out[slot]].dest;
        if (from[d] == v) {
          first = out[slot];
          why = "link already exists";
          break;
        }
        from[d] = v;
      }
    }
    // Must come before the walks: a link given twice would otherwise be met there as a diamond and
    // get the wrong reason.
    if (first < links.size()) return refuse(first, why);
  }
  std::vector<bool> hasParent(n, false);
  for (const auto& l : links) hasParent[l.dest] = true;

  // Cycles: a walk that meets a node still on its way.
  {
    std::vector<uint8_t> state(n, 0);                  // 0 new, 1 on the way, 2 done
    // Kept as a vector instead of recursion, so a long chain of nodes cannot exhaust the call
    // stack.
    std::vector<std::pair<uint32_t, uint32_t>> stack;  // node, next child slot
    for (uint32_t s = 0; s < n; ++s) {
      if (state[s] != 0) continue;
      stack.push_back({s, start[s]});
      state[s] = 1;
      while (!stack.empty()) {
        auto& [v, slot] = stack.back();
        if (slot == start[v + 1]) {
          state[v] = 2;
          stack.pop_back();
          continue;
        }
        // The slot is advanced before the push below, which may move the vector's elements and
        // leave v and slot dangling; neither is used after it.
        const uint32_t li = out[slot++];
        const uint32_t d = links[li].dest;
        if (state[d] == 1) return refuse(li, "cycles are not allowed");
        if (state[d] == 0) {
          state[d] = 1;
          stack.push_back({d, start[d]});
        }
      }
    }
  }
  // Diamonds: each walk from a root meets every node below it once.
  std::vector<uint32_t> stamp(n, UINT32_MAX);
  std::vector<uint32_t> todo;
  for (uint32_t r = 0; r < n; ++r) {
    if (hasParent[r]) continue;
    stamp[r] = r;
    todo.push_back(r);
    while (!todo.empty()) {
      const uint32_t v = todo.back();
      todo.pop_back();
      for (uint32_t slot = start[v]; slot < start[v + 1]; ++slot) {
        const uint32_t li = out[slot];
        const uint32_t d = links[li].dest;
        // The stamp is the root's own number, so nothing is cleared between roots, and a node
        // below two roots is fine. With 1 -> 2, 1 -> 3, 2 -> 4 and 3 -> 4, the walk from 1 takes 3
        // first and then refuses 2 -> 4.
        if (stamp[d] == r) return refuse(li, "diamonds are not allowed");
        stamp[d] = r;
        todo.push_back(d);
      }
    }
  }
  return {};
}

// May be called once per Reader, as it moves the document out.
std::expected<JsonDocument, std::string> Reader::Read() {
  bool sawNodes = false, sawLinks = false, sawFormat = false;
  std::optional<int64_t> version;
  auto status = object([&](const std::string& key) -> Status {
    if (key == "format") {
      // node() depends on the version, so both header fields must be known before the first node
      // is read.
      if (sawNodes) return fail("\"format\" after \"nodes\"");
      auto t = text();
      if (!t) return std::unexpected(t.error());
      if (*t != "arbo") return fail(fmt::format("not an arbo document (format \"{}\")", *t));
      sawFormat = true;
    } else if (key == "version") {
      if (sawNodes) return fail("\"version\" after \"nodes\"");
      auto v = integer();
      if (!v) return std::unexpected(v.error());
      if (*v != 1) return fail(fmt::format("version {} is not known to this arbo", *v));
      version = *v;
      doc_.version = 1;
    } else if (key == "nodes") {
      if (sawNodes) return fail("\"nodes\" given twice");
      // Either both header fields are present or neither is; without them the version stays 0 and
      // the looser rules in node() apply.
      if (sawFormat != version.has_value()) return fail("\"format\" and \"version\" go together");
      sawNodes = true;
      return array([&] { return node(); });
    } else if (key == "links") {
      if (!sawNodes) return fail("\"links\" before \"nodes\"");
      if (sawLinks) return fail("\"links\" given twice");
      sawLinks = true;
      return array([&] { return link(); });
    } else {
      return fail(fmt::format("unknown field \"{}\"", key));
    }
    return {};
  });
  if (!status) return std::unexpected(status.error());
  if (!sawNodes) return fail("no \"nodes\"");
  if (!sawLinks) return fail("no \"links\"");
  if (next() != std::char_traits<char>::eof()) return fail("more after the end of the document");
  // What only the reading needed goes before the links are judged.
  index_ = {};
  aliases_ = {};
  if (auto checked = check(); !checked) return std::unexpected(checked.error());
  return std::move(doc_);
}

}  // namespace

// Looks at the first key alone and reads nothing further. The head must hold that key whole: an
// empty or cut-off one gives false.
bool LooksLikeJsonDocument(std::string_view head) {
  size_t i = 0;
  auto skip = [&] {
    while (i < head.size() && isSpace(static_cast<unsigned char>(head[i]))) ++i;
  };
  skip();
  if (i >= head.size() || head[i] != '{') return false;
  ++i;
  skip();
  const std::string_view rest = head.substr(i);
  return rest.starts_with("\"format\"") || rest.starts_with("\"nodes\"");
}

std::expected<JsonDocument, std::string> ReadJsonDocument(std::istream& in, const NodeSink& sink) {
  Reader reader(in, sink);
  return reader.Read();
}

// Returns seconds since 1970-01-01 UTC, or nothing if the text is malformed or the result does not
// fit.
std::optional<int64_t> ParseRfc3339(std::string_view s) {
  auto number = [](std::string_view d) -> std::optional<int64_t> {
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), v);
    if (ec != std::errc() || end != d.data() + d.size() || d.empty()) return std::nullopt;
    return v;
  };
  // The seconds themselves, written for a year out of range.
  if (s.find('T') == std::string_view::npos) return number(s);
  // [-]YYYY...-MM-DDTHH:MM:SSZ: the year runs to the hyphen before the
  // last 15 bytes.
  if (s.size() < 20 || s.back() != 'Z') return std::nullopt;
  // Splitting from the back leaves the year free to have more digits or a minus sign:
  // "12024-02-29T00:00:00Z" gives the year "12024".
  const std::string_view tail = s.substr(s.size() - 16);  // -MM-DDTHH:MM:SSZ
  const std::string_view year = s.substr(0, s.size() - 16);
  if (tail[0] != '-' || tail[3] != '-' || tail[6] != 'T' || tail[9] != ':' || tail[12] != ':') {
    return std::nullopt;
  }
  auto two = [&](size_t at) -> std::optional<int64_t> {
    const char a = tail[at], b = tail[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
    return (a - '0') * 10 + (b - '0');
  };
  const auto y = number(year);
  const auto mo = two(1), d = two(4), h = two(7), mi = two(10), se = two(13);
  if (!y || !mo || !d || !h || !mi || !se) return std::nullopt;
  if (year.size() < 4 || (year[0] == '+')) return std::nullopt;
  // The month is tested before monthDays uses it as an index, so the order of these conditions
  // matters. A second of 60 is refused.
  if (*mo < 1 || *mo > 12 || *d < 1 || *d > monthDays(*y, *mo) || *h > 23 || *mi > 59 || *se > 59) {
    return std::nullopt;
  }
  // Years far out would overflow the seconds: the export writes those as
  // seconds, so a year this large is not one it wrote.
  if (*y > 292'000'000'000 || *y < -292'000'000'000) return std::nullopt;
  const int64_t days = daysFromCivil(*y, *mo, *d);
  // Computed in 128 bits so that the range check can see an excess instead of overflowing itself.
  // 1970-01-02T00:00:01Z is day 1, thus 86401.
  const __int128 secs = static_cast<__int128>(days) * 86400 + *h * 3600 + *mi * 60 + *se;
  if (secs > INT64_MAX || secs < INT64_MIN) return std::nullopt;
  return static_cast<int64_t>(secs);
}

}  // namespace cli

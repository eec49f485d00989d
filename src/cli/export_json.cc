#include "cli/export_json.h"

#include <charconv>
#include <climits>
#include <utility>

#include "alnumcmp/utf8.h"
#include "multitree/sort.h"

namespace cli {

namespace {

constexpr size_t kChunkBytes = 64 * 1024;

constexpr char kHexDigits[] = "0123456789abcdef";

void appendInt(std::string& out, int64_t v) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

// n as exactly `width` decimal digits (n is not negative and fits).
void appendDigits(std::string& out, int64_t n, int width) {
  char buf[20];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  out.append(buf, static_cast<size_t>(width));
}

// \u and four lower-case hex digits.
void appendU16(std::string& out, uint32_t unit) {
  const char esc[6] = {'\\',
                       'u',
                       kHexDigits[(unit >> 12) & 0xF],
                       kHexDigits[(unit >> 8) & 0xF],
                       kHexDigits[(unit >> 4) & 0xF],
                       kHexDigits[unit & 0xF]};
  out.append(esc, sizeof esc);
}

// A character beyond ASCII as the \u escape of ascii output: one unit, or a
// surrogate pair above U+FFFF.
void appendEscapedRune(std::string& out, char32_t cp) {
  if (cp <= 0xFFFF) {
    appendU16(out, cp);
    return;
  }
  const uint32_t v = cp - 0x10000;
  appendU16(out, 0xD800 + (v >> 10));
  appendU16(out, 0xDC00 + (v & 0x3FF));
}

// Whether an ASCII byte stands as itself inside a JSON string: not a quote,
// a backslash or a control character; DEL only when the output is not
// ascii.
bool plain(unsigned char b, bool ascii) {
  return b >= 0x20 && b != '"' && b != '\\' && (b < 0x7F || (b == 0x7F && !ascii));
}

// Appends the inside of a JSON string holding s, each byte outside
// well-formed UTF-8 replaced by U+FFFD; returns whether s was well-formed.
// Short escapes for the quote, the backslash, \b \f \n \r \t; \u00xx for
// the other control characters; with ascii, \u escapes for DEL and for
// every character beyond ASCII.
bool appendEscaped(std::string& out, std::string_view s, bool ascii) {
  bool wellFormed = true;
  size_t i = 0;
  while (i < s.size()) {
    size_t run = i;
    while (run < s.size() && plain(static_cast<unsigned char>(s[run]), ascii)) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;

    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          appendU16(out, b);
          break;
      }
      ++i;
      continue;
    }
    const alnumcmp::Rune r = alnumcmp::DecodeRune(s.substr(i));
    wellFormed = wellFormed && r.valid;
    if (ascii) {
      appendEscapedRune(out, r.cp);
    } else if (r.valid) {
      out.append(s.data() + i, r.len);
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += r.len;
  }
  return wellFormed;
}

void appendHex(std::string& out, std::string_view s) {
  const size_t at = out.size();
  out.resize(at + s.size() * 2);
  char* p = out.data() + at;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    *p++ = kHexDigits[b >> 4];
    *p++ = kHexDigits[b & 0xF];
  }
}

// A text field, and the field with "_bytes" after its name as well when the
// text is not well-formed UTF-8.
void appendText(std::string& out, std::string_view field, std::string_view text, bool ascii) {
  out += '"';
  out += field;
  out += "\":\"";
  if (appendEscaped(out, text, ascii)) {
    out += '"';
    return;
  }
  out += "\",\"";
  out += field;
  out += "_bytes\":\"";
  appendHex(out, text);
  out += '"';
}

int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The time as the calendar (proleptic Gregorian, UTC) gives it. A year
// whose distance from 1900 does not fit an int is out of range, as for
// gmtime_r: then the seconds themselves are written.
void appendTime(std::string& out, int64_t seconds) {
  const int64_t days = floorDiv(seconds, 86400);
  const int64_t secs = (seconds % 86400 + 86400) % 86400;

  // Days since 1970-01-01 to year, month and day, by 400-year eras
  // starting on 0000-03-01.
  const int64_t z = days + 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;                                       // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                     // March is 0
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  if (year - 1900 < INT_MIN || year - 1900 > INT_MAX) {
    appendInt(out, seconds);
    return;
  }
  // At least four digits, a minus sign counting as one of them.
  if (year < 0) {
    out += '-';
    if (year > -100) {
      appendDigits(out, -year, 3);
    } else {
      appendInt(out, -year);
    }
  } else if (year < 10000) {
    appendDigits(out, year, 4);
  } else {
    appendInt(out, year);
  }
  char rest[16] = {'-', 0, 0, '-', 0, 0, 'T', 0, 0, ':', 0, 0, ':', 0, 0, 'Z'};
  const auto two = [&rest](int at, int64_t n) {
    rest[at] = static_cast<char>('0' + n / 10);
    rest[at + 1] = static_cast<char>('0' + n % 10);
  };
  two(1, month);
  two(4, day);
  two(7, secs / 3600);
  two(10, secs / 60 % 60);
  two(13, secs % 60);
  out.append(rest, sizeof rest);
}

void appendQuotedTime(std::string& out, int64_t seconds) {
  out += '"';
  appendTime(out, seconds);
  out += '"';
}

// "id" and "name", then "alias" (null when none).
void appendLabelFields(std::string& out, const multitree::Node& node, bool ascii) {
  out += "\"id\":";
  appendInt(out, node.ID);
  out += ',';
  appendText(out, "name", node.Name, ascii);
  if (node.Alias.empty()) {
    out += ",\"alias\":null";
  } else {
    out += ',';
    appendText(out, "alias", node.Alias, ascii);
  }
}

// The fields of a node of the export, in order.
void appendNodeFields(std::string& out, const multitree::Node& node, bool ascii) {
  appendLabelFields(out, node, ascii);
  out += ",\"created\":";
  appendQuotedTime(out, node.Created);
  out += ",\"completed\":";
  if (node.Completed) {
    appendQuotedTime(out, *node.Completed);
  } else {
    out += "null";
  }
}

}  // namespace

void AppendJsonText(std::string& out, std::string_view field, std::string_view text, bool ascii) {
  appendText(out, field, text, ascii);
}

void AppendJsonTime(std::string& out, int64_t seconds) { appendQuotedTime(out, seconds); }

std::string Rfc3339(int64_t seconds) {
  std::string out;
  appendTime(out, seconds);
  return out;
}

JsonExport::JsonExport(bool ascii, std::function<void(std::string&)> spill)
    : ascii_(ascii), spill_(std::move(spill)) {
  out_.reserve(kChunkBytes + 1024);
  out_ = "{\"format\":\"arbo\",\"version\":1,\"nodes\":[";
}

void JsonExport::begin(bool links) {
  if (links && !inLinks_) {
    out_ += first_ ? "],\n\"links\":[" : "\n],\n\"links\":[";
    inLinks_ = true;
    first_ = true;
  }
}

void JsonExport::startLine() {
  out_ += first_ ? "\n" : ",\n";
  first_ = false;
}

void JsonExport::endLine() {
  if (out_.size() >= kChunkBytes) spill_(out_);
}

void JsonExport::Node(const multitree::Node& node) {
  startLine();
  out_ += '{';
  appendNodeFields(out_, node, ascii_);
  out_ += node.IsDateNode() ? ",\"day\":true}" : "}";
  endLine();
}

void JsonExport::Link(int64_t origin, int64_t destination, int64_t id) {
  begin(true);
  startLine();
  if (id != 0) {
    out_ += "{\"id\":";
    appendInt(out_, id);
    out_ += ",\"origin\":";
  } else {
    out_ += "{\"origin\":";
  }
  appendInt(out_, origin);
  out_ += ",\"destination\":";
  appendInt(out_, destination);
  out_ += '}';
  endLine();
}

void JsonExport::Finish() {
  begin(true);
  out_ += first_ ? "]}\n" : "\n]}\n";
  spill_(out_);
}

std::string FoundJson(const std::vector<multitree::NodeRef>& found, bool ascii) {
  const std::vector<multitree::TaskStatus> statuses = multitree::Statuses(found);
  std::string out = "{\"nodes\":[";
  for (size_t i = 0; i < found.size(); ++i) {
    const multitree::Node& n = *found[i];
    out += i == 0 ? "\n{" : ",\n{";
    appendNodeFields(out, n, ascii);
    out += ",\"status\":\"";
    out += multitree::String(statuses[i]);
    out += "\",\"parents\":[";
    bool first = true;
    for (const multitree::Node* p : multitree::SortedParents(n)) {
      out += first ? "{" : ",{";
      first = false;
      appendLabelFields(out, *p, ascii);
      out += p->IsDateNode() ? ",\"day\":true}" : ",\"day\":false}";
    }
    out += "]}";
  }
  out += found.empty() ? "]}\n" : "\n]}\n";
  return out;
}

}  // namespace cli

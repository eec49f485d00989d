#include "cli/utils.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "alnumcmp/utf8.h"
#include "base/clock.h"

namespace cli {

void writeErrLine(std::string_view text) {
  // Whatever standard output still holds goes first, so that the two streams
  // reach a shared terminal in program order.
  std::fflush(stdout);
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  // A message that cannot be written has nowhere else to go.
  (void)writeAll(STDERR_FILENO, line);
}

Status writeAll(int fd, std::string_view text) {
  // One write call for the whole text; the loop only continues a write that
  // the system cut short.
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::strerror(errno));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

std::string capitalize(std::string_view text) {
  std::string out(text);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

std::string JoinWords(const std::vector<std::string>& words) {
  std::string joined;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += words[i];
  }
  return joined;
}

std::string today() { return base::TodayDateName(); }

// strftime's %Y would write the year 987 as "987".
std::string localTime(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::to_string(seconds);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", int64_t{tm.tm_year} + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

namespace {

// Bytes that no shell splits at or expands. Bytes of other UTF-8
// characters are letters to a shell.
bool plain(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80) {
    return true;
  }
  return std::string_view("_@%+=:,./-").find(static_cast<char>(c)) != std::string_view::npos;
}

// The length of the character at the start of text (not empty), and
// whether it may stand raw in a line shown on a terminal: well-formed UTF-8
// and no control character, C0 (tab included: a terminal shows it as
// blanks), DEL or C1. A terminal obeys controls or drops them, and
// malformed bytes come back from it as something else (U+FFFD, or a C1
// control in an 8-bit mode): none would come back the same when the line
// is copied from the terminal.
struct Piece {
  size_t len;
  bool raw;
};
Piece piece(std::string_view text) {
  const alnumcmp::Rune r = alnumcmp::DecodeRune(text);
  const bool control = r.cp < 0x20 || r.cp == 0x7F || (r.cp >= 0x80 && r.cp <= 0x9F);
  return {r.len, r.valid && !control};
}

// The escape of the byte within $'...', for those with a letter of their
// own; nullptr for the others.
const char* ansiEscape(unsigned char c) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    case '\\':
      return "\\\\";
    case '\'':
      return "\\'";
    default:
      return nullptr;
  }
}

// The bytes of a character that may not stand raw, as escapes within
// $'...'.
void appendEscapes(std::string& out, std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (const char* escape = ansiEscape(c)) {
      out += escape;
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
}

std::string quoted(std::string_view word) {
  bool allPlain = !word.empty();
  bool allRaw = true;
  for (size_t i = 0; i < word.size();) {
    const Piece p = piece(word.substr(i));
    allRaw = allRaw && p.raw;
    for (size_t k = 0; k < p.len; ++k) allPlain = allPlain && plain(word[i + k]);
    i += p.len;
  }
  if (allPlain && allRaw) return std::string(word);
  if (allRaw) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  std::string out = "$'";
  for (size_t i = 0; i < word.size();) {
    const Piece p = piece(word.substr(i));
    const std::string_view bytes = word.substr(i, p.len);
    if (p.raw && bytes != "\\" && bytes != "'") {
      out += bytes;
    } else {
      appendEscapes(out, bytes);
    }
    i += p.len;
  }
  return out + "'";
}

}  // namespace

std::string shellQuoted(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) {
    if (!line.empty()) line += ' ';
    line += quoted(w);
  }
  return line;
}

std::string quotedForTerminal(std::string_view line) {
  // Where the scan stands in the line's quoting: a character that may not
  // stand raw is written as an escape in the form that fits there.
  enum class In { Bare, Single, Double, Ansi };
  In in = In::Bare;
  // Whether the character before was a backslash that takes this one as it
  // is (outside single quotes).
  bool escaped = false;
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size();) {
    const Piece p = piece(line.substr(i));
    const std::string_view bytes = line.substr(i, p.len);
    i += p.len;
    if (!p.raw) {
      std::string esc;
      if (escaped) {
        // Bare, the backslash only quoted the character, which the escape
        // now does; in double quotes and in $'...' it stood for itself.
        out.pop_back();
        if (in != In::Bare) esc = "\\\\";
      }
      appendEscapes(esc, bytes);
      switch (in) {
        case In::Bare:
          out += "$'" + esc + "'";
          break;
        case In::Single:
          out += "'$'" + esc + "''";
          break;
        case In::Double:
          out += "\"$'" + esc + "'\"";
          break;
        case In::Ansi:
          out += esc;
          break;
      }
      escaped = false;
      continue;
    }
    out += bytes;
    const char c = bytes.size() == 1 ? bytes[0] : '\0';
    if (escaped) {
      escaped = false;
      continue;
    }
    switch (in) {
      case In::Bare:
        if (c == '\'') in = In::Single;
        if (c == '"') in = In::Double;
        if (c == '$' && i < line.size() && line[i] == '\'') {
          out += '\'';
          ++i;
          in = In::Ansi;
        }
        break;
      case In::Single:
        if (c == '\'') in = In::Bare;
        break;
      case In::Double:
        if (c == '"') in = In::Bare;
        break;
      case In::Ansi:
        if (c == '\'') in = In::Bare;
        break;
    }
    escaped = c == '\\' && in != In::Single;
  }
  return out;
}

}  // namespace cli

#include "cli/utils.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "multitree/utils.h"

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

void die(std::string_view text) {
  writeErrLine(text);
  std::exit(1);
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

std::string today() { return multitree::TodayDateName(); }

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

bool control(unsigned char c) { return c < 0x20 || c == 0x7f; }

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

std::string quoted(std::string_view word) {
  bool allPlain = !word.empty();
  bool anyControl = false;
  for (unsigned char c : word) {
    allPlain = allPlain && plain(c);
    anyControl = anyControl || control(c);
  }
  if (allPlain) return std::string(word);
  if (!anyControl) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  std::string out = "$'";
  for (unsigned char c : word) {
    if (const char* escape = ansiEscape(c)) {
      out += escape;
    } else if (control(c)) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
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

}  // namespace cli

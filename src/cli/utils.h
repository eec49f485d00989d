// Messages on standard error and small helpers of the front end; the
// failures that end a run are in exit_status.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cli/error.h"

namespace cli {

// Writes the formatted text to standard error, adding a newline only when it
// does not end in one. The process goes on.
template <typename... Args>
void errf(fmt::format_string<Args...> format, Args&&... args);

// The text with its first character upper-cased; empty stays empty.
[[nodiscard]] std::string capitalize(std::string_view text);

// The words joined with single spaces, untrimmed: an empty word still adds
// its separator.
[[nodiscard]] std::string JoinWords(const std::vector<std::string>& words);

// The current local date as a date name (YYYY-MM-DD).
[[nodiscard]] std::string today();

// Unix seconds as local "YYYY-MM-DD HH:MM:SS", the year in at least four
// digits.
[[nodiscard]] std::string localTime(int64_t seconds);

// The words as one shell command line: each word that a shell would split
// or expand is quoted, in single quotes, or as $'...' with escapes when it
// holds a character that a terminal would not show as itself (a control
// character, tab, DEL, a C1 control, a byte outside well-formed UTF-8), so
// that the line holds none raw: copied from a terminal into bash (or zsh,
// ksh), it gives back the same words.
[[nodiscard]] std::string shellQuoted(const std::vector<std::string>& words);

// A command line quoted as shellQuoted quotes (or as a shell reads it) with
// every character that shellQuoted would not leave raw rewritten as an
// escape that means the same bytes where it stands: "$'\x9b'" outside
// quotes, "'$'\x9b''" inside single quotes, "\x9b" inside $'...'. A line
// that shellQuoted made comes back unchanged; one recorded before it
// quoted those characters comes back as the same command, safe to show.
[[nodiscard]] std::string quotedForTerminal(std::string_view line);

// Writes text to standard error as one write, adding a newline when missing.
void writeErrLine(std::string_view text);

// Writes all of text to the file descriptor, continuing a write that the
// system cut short; a failed write drops the rest, and the failure's message
// is the system's text for it ("No space left on device").
[[nodiscard]] Status writeAll(int fd, std::string_view text);

template <typename... Args>
void errf(fmt::format_string<Args...> format, Args&&... args) {
  writeErrLine(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace cli

// What the environment decides once at start-up, before the command line is
// parsed: whether output is coloured, and whether the run only answers a
// shell completion.
//
// Colour is on only when standard output is a terminal, TERM is not "dumb"
// and NO_COLOR is unset or empty (any non-empty value switches it off, as the
// no-color.org convention has it).
//
// The completion scripts run arbo with ARBO_COMPLETE=nodes to learn the words
// that name a node besides its number. The command line is then not looked
// at: arbo prints the names of the existing date nodes, the day words and
// the aliases, one per line, and exits 0 (app/selector_words.h). It only
// reads: no configuration folder or database is created. Without a database
// it prints the day words alone; with one it cannot read, nothing. An environment variable was
// chosen over an argument so that no command line changes meaning; any other value of it is
// ignored.
#pragma once

namespace cli {

inline constexpr const char* kCompleteVariable = "ARBO_COMPLETE";

// term and noColor are the variables' values, nullptr when unset.
[[nodiscard]] bool ColorWanted(const char* term, const char* noColor, bool stdoutIsTerminal);

// value is that of ARBO_COMPLETE, nullptr when unset.
[[nodiscard]] bool CompletionRequested(const char* value);

// Prints the completion words; the exit status, 0 unless the write fails.
[[nodiscard]] int PrintCompletionWords();

}  // namespace cli
